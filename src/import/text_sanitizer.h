// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Turns extracted raw text into the one form the chunker works on: paragraphs separated by exactly
// "\n\n", each paragraph one line of words separated by single spaces, invisible and unprintable
// characters removed. Stateless and pure; safe on any thread. Linear in the length of the text.
class TextSanitizer
{
public:
    // Taken by value: a caller that moves its text in lets the raw form go as soon as it is read.
    static QString sanitize(QString text);
};
