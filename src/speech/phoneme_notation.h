// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The two ways a pronunciation entry may spell sounds: the International Phonetic Alphabet (what
// espeak-ng and the Piper voices speak from) and the CMU phones of the built-in voices' lexicon
// ("t ow1 l k iy0 n"). English IPA is turned into CMU phones so that one IPA entry serves every
// voice. Pure. Any thread.
namespace PhonemeNotation {

// Why the IPA cannot be read (a symbol we do not know), or nothing.
std::optional<QString> ipaProblem(const QString &ipa);
// Why the CMU phones cannot be read (an unknown phone, a vowel without its stress digit), or nothing.
std::optional<QString> cmuProblem(const QString &cmu);

// The CMU phones for English IPA, stress marks carried over to the following vowel (a word with no
// stress mark stresses its first vowel); empty when ipaProblem() has something to say.
QStringList cmuFromIpa(const QString &ipa);
// The CMU phones of an entry written in CMU, normalised: lower case, secondary stress as none (the
// built-in lexicon knows stressed and unstressed vowels only).
QStringList cmuPhones(const QString &cmu);

} // namespace PhonemeNotation
