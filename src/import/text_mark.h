// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Structure that travels with a document's text from its extractor to its chunks: a range of the
// text with a kind, a level and a value. An extractor sets `start` and `end` as positions in the
// text it returns (UTF-16 units, `end` exclusive, `start == end` for a point). The import keeps the
// marks through the sanitizer (MarkAnchors) and the chunker (MarkedPieces), so that each one ends
// as a chunk index and a character offset in that chunk; nothing is ever found again later from
// the flat text.
//
// Kinds:
//  - Heading: a heading or the start of a chapter. `level` is its nesting (1 for the top), `value`
//    its title as the table of contents gives it (empty: the heading's own text, the range). A
//    heading always starts a chunk, and a heading with a range is a chunk of its own, so that it is
//    spoken as a sentence of its own.
// A new kind (a declared language span, say, whose value is the language tag) needs no change to
// the way marks are carried: only to what the import makes of them at the end.
struct TextMark
{
    enum class Kind
    {
        Heading,
    };

    Kind kind = Kind::Heading;
    int level = 1;
    QString value;
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const TextMark &) const = default;
};

using TextMarks = QList<TextMark>;
