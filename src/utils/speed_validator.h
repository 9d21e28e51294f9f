// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The eleven speech speeds, 0.5 to 3.0 in steps of 0.25, and their one written form.
class SpeedValidator
{
public:
    static const QList<double> &validSpeeds();

    // Finite, within 0.5 … 3.0 and on a 0.25 step (to 1e-9 after scaling by 100).
    static bool isValid(double speed);

    // The shortest decimal form with at least one digit after the point: "0.5", "1.0", "2.75".
    // Used in cache file names, cache keys and (with an "x") the speed labels.
    static QString format(double speed);

    // "0.75x".
    static QString label(double speed) { return format(speed) + QLatin1Char('x'); }
};
