// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_speeds.h"

#include "utils/speed_validator.h"

// Passes SpeedValidator's list on to QML without keeping a copy. Labels and indexes follow that
// list's order, so an index from indexOf() fits labels() and at().
QList<double> SpeechSpeeds::speeds() const
{
    return SpeedValidator::validSpeeds();
}

QStringList SpeechSpeeds::labels() const
{
    QStringList result;
    for (double speed : SpeedValidator::validSpeeds())
        result << SpeedValidator::label(speed);
    return result;
}

QString SpeechSpeeds::label(double speed) const
{
    return SpeedValidator::label(speed);
}

int SpeechSpeeds::indexOf(double speed) const
{
    const QList<double> &all = SpeedValidator::validSpeeds();
    // Doubles are compared exactly, so even a slightly different speed falls back to the 1.0
    // entry.
    const qsizetype index = all.indexOf(speed);
    return int(index >= 0 ? index : all.indexOf(1.0));
}

double SpeechSpeeds::at(int index) const
{
    const QList<double> &all = SpeedValidator::validSpeeds();
    return index >= 0 && index < all.size() ? all.at(index) : 1.0;
}
