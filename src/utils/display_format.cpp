// SPDX-License-Identifier: GPL-3.0-or-later
#include "display_format.h"

#include <cmath>

// Turns a date into short relative wording or day/month/year, and a percentage into a whole
// number.
QString DisplayFormat::relativeDate(const LocalDateTime &date, const LocalDateTime &now)
{
    // Whole 24-hour spans, not calendar days: 47 hours truncate to 1, hence "Yesterday".
    const qint64 days = date.microsecondsTo(now) / 86'400'000'000LL;
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7 && days > 1)
        return QStringLiteral("%1 days ago").arg(days);
    return QStringLiteral("%1/%2/%3").arg(date.date().day()).arg(date.date().month()).arg(date.date().year());
}

qint64 DisplayFormat::roundedPercent(double percent)
{
    return qint64(std::round(percent));
}
