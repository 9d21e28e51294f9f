// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The line the library's strip shows while a book is exported: "Chapter 3 of 20 · 42% · about 5 min
// left". Pure.
namespace ExportProgressText {

QString line(int chapterNumber, int chapterCount, double fraction, qint64 remainingMs);
// "about 5 min left", "less than a minute left", or "estimating time left" before an estimate.
QString timeLeft(qint64 remainingMs);

} // namespace ExportProgressText
