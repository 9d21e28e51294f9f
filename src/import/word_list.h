// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

// Whether a string is a word of the language, by the system's Hunspell dictionaries (Debian's
// hunspell-* packages under /usr/share/hunspell): a maintained word list, not a home-made one.
// English (en_US) is asked; the dictionary is loaded on the first question only, so a document
// that never asks pays nothing. Safe on any thread (questions are answered one at a time).
class WordList
{
public:
    WordList() = delete;

    // False as well when no dictionary is installed: a caller then keeps what it was given.
    static bool contains(QStringView word);
    static bool available();
};
