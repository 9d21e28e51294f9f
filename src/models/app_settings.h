// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sql_row.h"

#include <optional>

// The one settings row. A settings record built without arguments holds the defaults.
struct AppSettings
{
    QString selectedVoice = QStringLiteral("en_US-amy-medium");
    double speechRate = 1.0;
    QString theme = themeName(false);
    bool cacheEnabled = true;
    double fontSize = 18.0;
    bool sleepTimerEnabled = false;
    qint64 sleepTimerMinutes = 15;

    // What copyWith may change; cacheEnabled is always carried over.
    struct Changes
    {
        std::optional<QString> selectedVoice;
        std::optional<double> speechRate;
        std::optional<QString> theme;
        std::optional<double> fontSize;
        std::optional<bool> sleepTimerEnabled;
        std::optional<qint64> sleepTimerMinutes;
    };

    // The stored text of the two themes: the screens choose light or dark, never the text.
    static QString themeName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }
    bool isDarkTheme() const { return theme == themeName(true); }

    static AppSettings fromMap(const SqlRow &row);
    SqlRow toMap() const;
    AppSettings copyWith(const Changes &changes = {}) const;
};
