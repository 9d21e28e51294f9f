// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A title is 1 to 255 UTF-16 code units long; white space counts (the screen trims before renaming).
class TitleValidator
{
public:
    static constexpr qsizetype MaxLength = 255;
    bool isValid(const QString &title) const { return title.size() >= 1 && title.size() <= MaxLength; }
};
