// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What opening a document leads to: start at the top, ask to continue or restart, or ask to
// restart a finished document.
enum class ResumeOption
{
    none,
    continueOrRestart,
    completedRestart
};

inline QString toString(ResumeOption option)
{
    switch (option) {
    case ResumeOption::none:
        return QStringLiteral("ResumeOption.none");
    case ResumeOption::continueOrRestart:
        return QStringLiteral("ResumeOption.continueOrRestart");
    case ResumeOption::completedRestart:
        return QStringLiteral("ResumeOption.completedRestart");
    }
    return {};
}
