// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_plausibility.h"

#include "worker_protocol/wav_reader.h"

#include <QFile>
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
    // The bytes the file holds, not its header's promise: a file cut short counts for what it holds.
    const auto duration = WavReader::duration(QFile::encodeName(path).toStdString());
    if (!duration)
        return std::nullopt;
    return qint64(duration->count());
}

std::optional<QString> problemWith(const QString &text, const QString &wavPath, double speed)
{
    const auto format = WavReader::readFormat(QFile::encodeName(wavPath).toStdString());
    if (!format)
        return QStringLiteral("the audio file %1 cannot be read").arg(wavPath);
    // A file that holds less than its header promises was cut short (a full disk, a crash of the
    // machine before it reached the disk): it would be heard as part of its passage.
    if (!format->complete)
        return QStringLiteral("the audio file %1 holds %2 bytes of audio, its header promises more")
            .arg(wavPath)
            .arg(format->dataBytes);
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
