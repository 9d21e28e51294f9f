// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_settings.h"

// Converts the settings between a database row and a typed record, and makes changed copies of
// that record. fromMap and toMap use the same column names, so a row written by one reads back
// through the other, and a column renamed in one must be renamed in both. Reading throws TypeError
// when a required column is missing or of the wrong kind, while the later columns fall back to
// defaults when they are absent.
AppSettings AppSettings::fromMap(const SqlRow &row)
{
    AppSettings s;
    s.selectedVoice = row.requireText(QStringLiteral("selected_voice"));
    s.speechRate = row.requireNumber(QStringLiteral("speech_rate"));
    s.theme = row.requireText(QStringLiteral("theme"));
    // Only the integer 1 reads as on; 0 or 2 read as off, but a missing column or a non-integer
    // throws.
    s.cacheEnabled = row.requireInteger(QStringLiteral("cache_enabled")) == 1;
    // The fallback repeats the member default in the struct, so change both together. A null falls
    // back too, but a text throws.
    s.fontSize = row.optionalNumber(QStringLiteral("font_size")).value_or(18.0);
    // Older rows may lack the last three columns; any value but 1 reads as off.
    const SqlValue *sleep = row.find(QStringLiteral("sleep_timer_enabled"));
    s.sleepTimerEnabled = sleep && std::holds_alternative<qint64>(*sleep) && std::get<qint64>(*sleep) == 1;
    s.sleepTimerMinutes = row.optionalInteger(QStringLiteral("sleep_timer_minutes")).value_or(15);
    return s;
}

SqlRow AppSettings::toMap() const
{
    return SqlRow {
        { QStringLiteral("selected_voice"), selectedVoice },
        { QStringLiteral("speech_rate"), speechRate },
        { QStringLiteral("theme"), theme },
        { QStringLiteral("cache_enabled"), qint64(cacheEnabled ? 1 : 0) },
        { QStringLiteral("font_size"), fontSize },
        { QStringLiteral("sleep_timer_enabled"), qint64(sleepTimerEnabled ? 1 : 0) },
        { QStringLiteral("sleep_timer_minutes"), sleepTimerMinutes },
    };
}

AppSettings AppSettings::copyWith(const Changes &changes) const
{
    AppSettings copy = *this;
    // The tests ask whether an optional is set, not what it holds, so an empty text, 0 or false is
    // still applied.
    if (changes.selectedVoice)
        copy.selectedVoice = *changes.selectedVoice;
    if (changes.speechRate)
        copy.speechRate = *changes.speechRate;
    if (changes.theme)
        copy.theme = *changes.theme;
    if (changes.fontSize)
        copy.fontSize = *changes.fontSize;
    if (changes.sleepTimerEnabled)
        copy.sleepTimerEnabled = *changes.sleepTimerEnabled;
    if (changes.sleepTimerMinutes)
        copy.sleepTimerMinutes = *changes.sleepTimerMinutes;
    return copy;
}
