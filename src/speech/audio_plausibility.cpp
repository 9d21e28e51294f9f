// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_plausibility.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace {

// Fast speech runs near 20 sounds a second; no voice of ours says one in under 12 ms at normal
// speed, so audio shorter than that per sound is broken, not quick.
constexpr double FastestMsPerPhoneme = 12.0;
// Letters per sound, at the least, in English spelling.
constexpr double PhonemesPerLetter = 0.6;

} // namespace

namespace AudioPlausibility {

int minimumPhonemes(const QString &text)
{
    // Only Latin letters and digits: the voices read English, and may pass over other scripts.
    int letters = 0;
    for (const QChar c : text) {
        if (c.isDigit() || (c.isLetter() && c.script() == QChar::Script_Latin))
            ++letters;
    }
    return int(letters * PhonemesPerLetter);
}

qint64 minimumDurationMs(const QString &text, double speed)
{
    const double safeSpeed = std::clamp(speed, 0.25, 4.0);
    return qint64(minimumPhonemes(text) * FastestMsPerPhoneme / safeSpeed);
}

std::optional<qint64> wavDurationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return std::nullopt;
    const quint32 sampleRate = qFromLittleEndian<quint32>(header.constData() + 24);
    const quint16 channels = qFromLittleEndian<quint16>(header.constData() + 22);
    const quint16 bitsPerSample = qFromLittleEndian<quint16>(header.constData() + 34);
    if (sampleRate == 0 || channels == 0 || bitsPerSample == 0)
        return std::nullopt;
    const qint64 bytesPerSecond = qint64(sampleRate) * channels * (bitsPerSample / 8);
    if (bytesPerSecond == 0)
        return std::nullopt;
    // The file's size, not the header's data length: a file cut short counts for what it holds.
    const qint64 dataBytes = std::max<qint64>(0, file.size() - 44);
    return dataBytes * 1000 / bytesPerSecond;
}

std::optional<QString> problemWith(const QString &text, const QString &wavPath, double speed)
{
    const std::optional<qint64> duration = wavDurationMs(wavPath);
    if (!duration)
        return QStringLiteral("the audio file %1 cannot be read").arg(wavPath);
    const qint64 minimum = minimumDurationMs(text, speed);
    if (*duration < minimum)
        return QStringLiteral("%1 ms of audio for %2 characters at speed %3, at least %4 ms expected")
            .arg(*duration)
            .arg(text.size())
            .arg(speed)
            .arg(minimum);
    return std::nullopt;
}

} // namespace AudioPlausibility
