// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>

// Writes a mono 16-bit PCM WAV file (44-byte header) of the given length: a quiet tone, or
// silence when toneHz is 0. Creates the folder. Returns false when the file cannot be written.
bool writeWavFile(const QString &path, std::chrono::milliseconds length, int sampleRate = 22050, double toneHz = 440.0);

// Whether the file is a whole WAV as the synthesis worker writes it (44-byte header): the data
// size in the header matches the bytes that follow. A file cut short fails.
bool isWholeWavFile(const QString &path);
