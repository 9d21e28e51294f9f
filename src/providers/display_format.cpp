// SPDX-License-Identifier: GPL-3.0-or-later
#include "display_format.h"

#include <QLocale>
#include <cmath>

// Turns dates, percentages, import stages, remaining time and language codes into display texts,
// through independent functions that keep no state.
QString DisplayFormat::relativeDate(const LocalDateTime &date, const LocalDateTime &now)
{
    // Division drops the part day: 47 hours gives 1, "Yesterday", even if two midnights have
    // passed.
    const qint64 days = date.microsecondsTo(now) / 86'400'000'000LL;
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    // The lower bound keeps negative counts out, so a date days ahead is written in full.
    if (days < 7 && days > 1)
        return QStringLiteral("%1 days ago").arg(days);
    return QStringLiteral("%1/%2/%3").arg(date.date().day()).arg(date.date().month()).arg(date.date().year());
}

qint64 DisplayFormat::roundedPercent(double percent)
{
    return qint64(std::round(percent));
}

QString DisplayFormat::importStageLabel(std::optional<ImportStage> stage)
{
    if (!stage)
        return QStringLiteral("Preparing...");
    switch (*stage) {
    case ImportStage::picking:
        return QStringLiteral("Selecting file...");
    case ImportStage::validating:
        return QStringLiteral("Validating file...");
    case ImportStage::copying:
        return QStringLiteral("Copying file...");
    case ImportStage::extracting:
        return QStringLiteral("Extracting text...");
    case ImportStage::chunking:
        return QStringLiteral("Processing text...");
    case ImportStage::saving:
        return QStringLiteral("Saving to library...");
    case ImportStage::complete:
        return QStringLiteral("Import complete!");
    case ImportStage::error:
        return QStringLiteral("Import failed");
    }
    // Reached only by a value outside the listed stages; without a default case, compilers can
    // warn about a stage left out.
    return {};
}

QString DisplayFormat::sleepTimerText(std::optional<std::chrono::milliseconds> remaining, bool pausedBySleepTimer)
{
    if (pausedBySleepTimer)
        return QStringLiteral("Paused by sleep timer");
    if (!remaining)
        return QString();
    // Adding 999 before dividing rounds up: 244001 ms becomes 245 seconds, shown as 4:05. Negative
    // time counts as zero.
    const qint64 seconds = (std::max<qint64>(0, remaining->count()) + 999) / 1000;
    return QStringLiteral("Sleep in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DisplayFormat::languageName(const QString &code)
{
    if (code.isEmpty())
        return QString();
    const QLocale::Language language = QLocale::codeToLanguage(code);
    // AnyLanguage is Qt's answer for a code it does not know.
    return language == QLocale::AnyLanguage ? code : QLocale::languageToString(language);
}
