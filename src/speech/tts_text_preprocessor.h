// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Prepares a chunk's text for the voice just before synthesis: closes each paragraph inside the
// chunk (a heading, a list item, a table row) with a full stop unless it ends in a mark the voice
// pauses at, so it never runs into the next one; collapses white space, turns dashes
// into comma pauses, normalises spacing around closing quotes, semicolons and colons, reduces
// doubled punctuation, and ends the text with punctuation unless it ends in white space (a chunk the
// chunker cut inside a sentence, which goes on in the next chunk). Pure; the result is never stored.
class TtsTextPreprocessor
{
public:
    TtsTextPreprocessor() = delete;
    static QString process(const QString &text);
};
