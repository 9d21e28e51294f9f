// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How well speech can be understood: Debian's pocketsphinx (en-us model) transcribes a WAV file,
// and the word error rate compares the transcript with the text that was read.
namespace WordErrorRate {

// Lower-case words of letters, digits and apostrophes; everything else separates words.
QStringList words(const QString &text);

// (substitutions + deletions + insertions) / words of the reference, by word-level edit distance.
double between(const QString &reference, const QString &hypothesis);

// The transcript of a WAV file, resampled with sox to 16 kHz mono first; nothing when sox or
// pocketsphinx_continuous cannot be run.
std::optional<QString> transcribe(const QString &wavPath, const QString &workFolder);

} // namespace WordErrorRate
