// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_progress_text.h"

#include <algorithm>

namespace ExportProgressText {

// Turns export progress into short English text; a negative remaining time stands for no estimate
// yet.
QString timeLeft(qint64 remainingMs)
{
    if (remainingMs < 0)
        return QStringLiteral("estimating time left");
    // Half a minute is added to round to the nearest: 89'999 ms gives 1, 90'000 gives 2, and less
    // than 30'000 gives 0.
    const qint64 minutes = (remainingMs + 30'000) / 60'000;
    if (minutes < 1)
        return QStringLiteral("less than a minute left");
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

QString line(int chapterNumber, int chapterCount, double fraction, qint64 remainingMs)
{
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100);
    // The count is raised to at least 1 first, as clamp needs its upper bound not below its lower.
    return QStringLiteral("Chapter %1 of %2 \u00b7 %3% \u00b7 %4")
        .arg(std::clamp(chapterNumber, 1, std::max(1, chapterCount)))
        .arg(std::max(1, chapterCount))
        .arg(percent)
        .arg(timeLeft(remainingMs));
}

} // namespace ExportProgressText
