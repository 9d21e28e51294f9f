// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed_validator.h"

#include <QLocale>
#include <cmath>

const QList<double> &SpeedValidator::validSpeeds()
{
    static const QList<double> speeds { 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0 };
    return speeds;
}

bool SpeedValidator::isValid(double speed)
{
    if (!std::isfinite(speed))
        return false;
    const double scaled = speed * 100.0;
    const double a = std::round(scaled);
    return std::fabs(scaled - a) <= 1e-9 && a >= 50 && a <= 300 && std::fmod(a, 25.0) == 0.0;
}

QString SpeedValidator::format(double speed)
{
    // Shortest round-trip form, then make sure there is a decimal point and a digit after it.
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(speed))
        text += QStringLiteral(".0");
    return text;
}
