// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// ECMAScript's white-space class (\s and String.trim): tab, line feed, vertical tab, form feed,
// carriage return, space, no-break space, ogham space, U+2000…U+200A, line and paragraph
// separators, narrow no-break space, medium mathematical space, ideographic space and the byte
// order mark. QRegularExpression's \s is not this set, so text code tests characters with this.
constexpr bool isEcmaSpace(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

inline bool isEcmaSpace(QChar c)
{
    return isEcmaSpace(c.unicode());
}

// String.prototype.trim.
QString ecmaTrim(const QString &text);
