// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ecma_whitespace.h"

#include <QStringView>

// The trim set of the text pipeline: Unicode White_Space plus the byte-order mark, which is
// ECMAScript's white space plus U+0085 (next line). Paragraphs and chunks are trimmed with this,
// while the splitting expressions use ECMAScript's \s, which lacks U+0085.
constexpr bool isUnicodeTrimSpace(char16_t c)
{
    return c == 0x0085 || isEcmaSpace(c);
}

inline QStringView unicodeTrimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isUnicodeTrimSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isUnicodeTrimSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}
