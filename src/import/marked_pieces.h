// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_mark.h"

#include <QList>
#include <QStringView>

// Where marks land in the chunks: the chunker's pieces (ranges of the sanitized text) cut so that
// every heading starts a chunk and a heading with a range is a chunk of its own, and each mark's
// start told as a chunk index and a character offset in that chunk. Stateless; any thread.
class MarkedPieces
{
public:
    struct Place
    {
        qsizetype chunkIndex = 0;
        qsizetype charOffset = 0;
        bool operator==(const Place &) const = default;
    };

    // The pieces (ranges of `text`, in order) cut at the headings' starts and ends; each part
    // trimmed, blank parts left out.
    static QList<QStringView> cutAtHeadings(QStringView text, const QList<QStringView> &pieces, const TextMarks &marks);
    // Where a position of the text lies: the piece that holds it, or the start of the next piece
    // when it falls between two (in the white space of a cut); the last piece's end past the text.
    static Place placeOf(QStringView text, const QList<QStringView> &pieces, qsizetype position);
};
