// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace {

// Makes small mono PCM WAV files for tests and tells whether a WAV on disk is complete.
// writeWavFile gathers header and samples in one byte array through the two little-endian helpers,
// then writes it in a single call. isWholeWavFile reads only the first 44 bytes back, so it
// accepts just the layout with the data chunk at offset 36.
void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

bool writeWavFile(const QString &path, std::chrono::milliseconds length, int sampleRate, double toneHz)
{
    // Whole-number division drops a partial sample: 1 ms at 22050 Hz gives 22 samples, not 22.05.
    const qint64 samples = qint64(sampleRate) * length.count() / 1000;
    const quint32 dataSize = quint32(samples * 2);

    QByteArray out;
    out.reserve(44 + dataSize);
    out.append("RIFF", 4);
    // The RIFF size leaves out its own tag and size field, so it is 44 - 8 = 36 more than the
    // data.
    appendLe32(out, dataSize + 36);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    appendLe32(out, 16);
    appendLe16(out, 1); // PCM
    appendLe16(out, 1); // mono
    appendLe32(out, quint32(sampleRate));
    appendLe32(out, quint32(sampleRate * 2)); // bytes per second
    appendLe16(out, 2); // block align
    appendLe16(out, 16); // bits per sample
    out.append("data", 4);
    appendLe32(out, dataSize);
    for (qint64 i = 0; i < samples; ++i) {
        const double value
            = toneHz > 0 ? 3000.0 * std::sin(2.0 * std::numbers::pi * toneHz * double(i) / sampleRate) : 0.0;
        appendLe16(out, quint16(qint16(std::lround(value))));
    }

    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(out) == out.size();
}

bool isWholeWavFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF") || header.mid(36, 4) != "data")
        return false;
    // The data size sits at offset 40, right after the "data" tag. A header with size 0 and
    // nothing after it passes.
    return qFromLittleEndian<quint32>(header.constData() + 40) + 44 == file.size();
}
