// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <optional>

// How fast each voice reads, learned from the audio it has made: characters per second at 1.0×,
// from the chunks heard to their end. Before a voice has been heard for long enough, a first
// estimate stands in (an ordinary reading pace). Turns a number of characters into the time they
// take at a speed, and that time into the words the reader shows. UI thread.
class SpeechRate
{
public:
    // An ordinary reading voice: about 160 words a minute of about 6 characters with their space.
    static constexpr double FirstEstimate = 16.0;
    // Below this much audio heard, the first estimate counts as much as what was heard.
    static constexpr qint64 SettledAfterMs = 60000;

    // A chunk of that many characters took that long to play at that speed.
    void record(const QString &voiceId, qint64 characters, qint64 milliseconds, double speed);
    // Characters per second at 1.0× for the voice.
    double charactersPerSecond(const QString &voiceId) const;
    // How long that many characters take with the voice at the speed.
    qint64 millisecondsFor(const QString &voiceId, qint64 characters, double speed) const;
    // "4 min", "1 h 05 min", "under a minute".
    static QString durationText(qint64 milliseconds);

private:
    struct Heard
    {
        qint64 characters = 0;
        double milliseconds = 0; // at 1.0×
    };
    QHash<QString, Heard> _heard;
};
