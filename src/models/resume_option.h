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

// "ResumeOption.continueOrRestart" (made from the screens' names in reading_state.cpp).
QString toString(ResumeOption option);
