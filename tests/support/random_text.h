// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <random>

// Random text built from the pieces that trouble text processing: every kind of white space and
// line end, controls, marks, surrogate pairs, sentence ends and words of many lengths.
inline QString randomTroublesomeText(std::mt19937 &random, int pieces)
{
    // The pieces are joined without separators, so neighbours can form new cases: "\r" followed by
    // "\n" becomes one line end, and two words in a row become a longer word. The two long runs of
    // one letter give words of 90 and 700 characters without a place to break. The list is static
    // and so built only once.
    static const QStringList parts { "word",
                                     "a",
                                     "longerword",
                                     QString(90, u'x'),
                                     QString(700, u'y'),
                                     " ",
                                     "  ",
                                     "\t",
                                     "\n",
                                     "\n\n",
                                     "\r\n",
                                     "\r",
                                     ".",
                                     "!",
                                     "?",
                                     ". ",
                                     ".\n\n",
                                     QString(QChar(0xA0)),
                                     QString(QChar(0x2003)),
                                     QString(QChar(0x2028)),
                                     QString(QChar(0x2029)),
                                     QString(QChar(0x85)),
                                     QString(QChar(0xFEFF)),
                                     QString(QChar(0xAD)),
                                     QString(QChar(0x0B)),
                                     QString(QChar(0x0C)),
                                     QString(QChar(0x01)),
                                     QString(QChar(0xE000)),
                                     QString::fromUtf8("\xF0\x9F\x98\x80"),
                                     QStringLiteral("Short line"),
                                     QStringLiteral("Heading\n\n") };
    // Both bounds are inclusive, hence the minus one; each piece is equally likely.
    std::uniform_int_distribution<qsizetype> pick(0, parts.size() - 1);
    QString text;
    // The count is of pieces and not of characters: three pieces may give 3 characters or 2100.
    // Zero or less gives an empty text, and the same generator state gives the same text again
    // with the same standard library.
    for (int i = 0; i < pieces; ++i)
        text += parts[pick(random)];
    return text;
}
