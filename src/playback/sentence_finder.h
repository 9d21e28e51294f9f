// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Where the sentences of a chunk's text start (UTF-16 offsets), for reading from a word, resuming
// and stepping by sentence. A sentence ends at ".", "!", "?" or "…" (closing quotes and brackets
// after it belong to it) followed by white space and a word that does not start in lower case,
// or at a blank line (a heading is a line of its own). Abbreviations followed by a capital
// ("Mr. Smith") do start a new "sentence": a step lands a word early, never inside a word.
class SentenceFinder
{
public:
    // Ascending; the first is the first word of the text (empty for a text of white space only).
    static QList<qsizetype> starts(const QString &text);
    // The start of the sentence holding offset (an offset past the text gives the last sentence);
    // 0 for a text without sentences.
    static qsizetype startOf(const QString &text, qsizetype offset);
};
