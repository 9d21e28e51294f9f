// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/import_stage.h"
#include "models/local_date_time.h"

#include <QString>
#include <chrono>
#include <optional>

// Texts the screens show, computed here so the QML stays layout.
namespace DisplayFormat {

// "Today", "Yesterday", "3 days ago", or "5/3/2025" (day/month/year without leading zeros),
// by whole 24-hour periods from the date to now.
QString relativeDate(const LocalDateTime &date, const LocalDateTime &now);

// A percentage rounded to the nearest whole number, halves away from zero.
qint64 roundedPercent(double percent);

// The label of an import's stage while it runs ("Preparing..." before the first stage).
QString importStageLabel(std::optional<ImportStage> stage);

// The reader's sleep-timer line: "Sleep in 4:05" while it counts down (whole seconds, rounded up),
// "Paused by sleep timer" after it paused, empty otherwise.
QString sleepTimerText(std::optional<std::chrono::milliseconds> remaining, bool pausedBySleepTimer);

// A language's English name from its ISO 639 code ("de" → "German"); the code itself for a
// language Qt does not name; empty for an empty code.
QString languageName(const QString &code);

} // namespace DisplayFormat
