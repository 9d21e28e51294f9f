// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_rule.h"

#include <QString>
#include <QStringList>

// Reading and writing pronunciation lists. Our own format is plain text, one entry per line (the
// README describes it); reading it back gives exactly the list that was written. The text-mode rule
// files of other programs are read too: comma-separated lines of the form
// "search",mode,ignore-case,"pronunciation",type, and substitution files of a search (a literal,
// or "*regex") and its replacement per line. Pure. Any thread.
namespace PronunciationList {

enum class Format
{
    own,
    commaSeparated, // "search",mode,ignore-case,"pronunciation",type
    substitution, // search and replacement per line; a "*…" search is a regular expression
};

struct Parsed
{
    PronunciationRules rules; // every entry that can be used, in file order
    QStringList problems; // one per refused line: "Line 3: …"
};

// Reads a list; a line that cannot be read is left out and named in problems, the others are kept.
Parsed parse(const QString &text, Format format = Format::own);
// Guesses the format from the text: our header line, a comma-separated first entry, or else a
// substitution file.
Format detect(const QString &text);

// Our own format, with its header line; parse() of the result gives back the same rules.
QString write(const PronunciationRules &rules);
// One entry as a line of our own format (without line break).
QString line(const PronunciationRule &rule);

} // namespace PronunciationList
