// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// Tells audio that cannot be the reading of its text: far shorter than the fewest sounds the text
// needs, spoken at the fastest a voice speaks, at the given speed. A voice whose speech data went
// missing under a running worker produces a few seconds of near-silence for a long passage; such
// a file must never enter the cache. Pure functions; any thread.
namespace AudioPlausibility {

// A lower bound on the sounds (phonemes) the text is spoken with: most Latin letters and digits
// make at least one, and a few spellings (double letters, "th", silent "e") fewer, which the
// factor allows.
int minimumPhonemes(const QString &text);
// The shortest audio the text can plausibly have at that speed (1.0 = normal).
qint64 minimumDurationMs(const QString &text, double speed);
// The length of a WAV file (WavReader), from its header and size; absent when the file cannot be
// read or is not such a file.
std::optional<qint64> wavDurationMs(const QString &path);
// Absent when the file can be the reading of the text; else what is wrong, for the log. A file that
// holds less than its header promises is never the reading of its text.
std::optional<QString> problemWith(const QString &text, const QString &wavPath, double speed);

} // namespace AudioPlausibility
