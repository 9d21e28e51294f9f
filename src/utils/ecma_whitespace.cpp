// SPDX-License-Identifier: GPL-3.0-or-later
#include "ecma_whitespace.h"

// Narrows two indices from both ends; text of white space alone makes them meet, giving an empty
// string.
QString ecmaTrim(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isEcmaSpace(text.at(begin)))
        ++begin;
    while (end > begin && isEcmaSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
