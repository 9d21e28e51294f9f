// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_rate.h"

#include <algorithm>
#include <cmath>

// Keeps running totals of characters and playing time per voice, the time converted to 1.0×, and
// derives estimates from them. record() feeds the totals; charactersPerSecond() mixes them with
// the first estimate, and millisecondsFor() divides by that rate.
void SpeechRate::record(const QString &voiceId, qint64 characters, qint64 milliseconds, double speed)
{
    if (characters <= 0 || milliseconds <= 0 || speed <= 0)
        return;
    Heard &heard = _heard[voiceId];
    heard.characters += characters;
    // Ten seconds heard at 2.0× count as twenty at 1.0×, so chunks of different speeds add up.
    heard.milliseconds += double(milliseconds) * speed;
}

double SpeechRate::charactersPerSecond(const QString &voiceId) const
{
    const Heard heard = _heard.value(voiceId);
    if (heard.milliseconds <= 0)
        return FirstEstimate;
    // The first estimate weighs as a minute of audio, so a first short chunk does not swing it.
    const double priorMs = heard.milliseconds >= SettledAfterMs ? 0.0 : double(SettledAfterMs) - heard.milliseconds;
    // 600 characters in 30 s leave 30 s of prior: (600 + 480) / 60 s gives 18 per second.
    const double characters = double(heard.characters) + FirstEstimate * priorMs / 1000.0;
    return characters / ((heard.milliseconds + priorMs) / 1000.0);
}

qint64 SpeechRate::millisecondsFor(const QString &voiceId, qint64 characters, double speed) const
{
    if (characters <= 0)
        return 0;
    // The floor of 0.1 keeps a zero or negative speed from dividing by zero.
    const double perSecond = charactersPerSecond(voiceId) * std::max(0.1, speed);
    return qint64(std::llround(double(characters) / perSecond * 1000.0));
}

QString SpeechRate::durationText(qint64 milliseconds)
{
    // Rounds to the nearest minute: 29,999 ms gives 0, 30,000 ms gives 1.
    const qint64 minutes = (milliseconds + 30000) / 60000;
    if (minutes < 1)
        return QStringLiteral("under a minute");
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
