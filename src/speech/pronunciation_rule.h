// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

// One entry of a pronunciation list: what to find in the text (a whole word, text anywhere, or a
// regular expression), whether case matters, and what the voice is given instead: a respelling,
// phonemes (IPA, or CMU phones for the built-in voices), or nothing. A value: copy it freely; the
// compiled pattern travels with it. Any thread.
struct PronunciationRule
{
    enum class Match
    {
        word, // the whole word (letters, digits or underscore on neither side)
        text, // the text wherever it occurs
        regex, // a Perl-style regular expression
    };
    enum class Action
    {
        say, // a respelling, read as ordinary text
        ipa, // phonemes in the International Phonetic Alphabet
        cmu, // CMU (ARPAbet) phones with stress digits, as the built-in voices' lexicon spells them
        skip, // nothing is said
    };

    Match match = Match::word;
    QString find;
    bool caseSensitive = false;
    Action action = Action::say;
    QString replacement; // empty for skip

    friend bool operator==(const PronunciationRule &a, const PronunciationRule &b)
    {
        return a.match == b.match && a.find == b.find && a.caseSensitive == b.caseSensitive && a.action == b.action
            && a.replacement == b.replacement;
    }

    // What is wrong with the entry, in a sentence for its author; nothing when it can be used.
    std::optional<QString> problem() const;
    // The pattern that finds the entry in a text (invalid when problem() says so).
    QRegularExpression pattern() const;
};

using PronunciationRules = QList<PronunciationRule>;
