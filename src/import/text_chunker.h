// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/text_chunk.h"

#include <QList>
#include <QString>
#include <QStringView>

// Cuts sanitized text into the ordered chunks that are stored and read aloud: one paragraph per
// chunk where the text allows it, else sentences, else pieces cut at the best place that fits (the
// last sentence end or paragraph break, Latin or CJK, else a clause mark, else white space); no
// chunk is longer than 2000 UTF-16 code units. A chunk cut anywhere but at a sentence end ends in
// the white space of the cut, so the voice does not close it as a sentence. The full stop of a
// list number ("2.", "iv.") at an item's start is no sentence end: the number stays with its
// item. A chunk without a letter is merged into a neighbour, a lone list number into the chunk
// after it. Stateless; one instance serves every import on any thread. Every step is a linear scan
// (no regular-expression engine), so whole books are cut in one go.
class TextChunker
{
public:
    static constexpr qsizetype MinimumPieces = 2;
    static constexpr qsizetype OverSplitMinimumPieces = 12;
    static constexpr qsizetype ShortPieceLength = 80;
    static constexpr double OverSplitAverageLength = 120.0;
    static constexpr double OverSplitShortShare = 0.65;
    static constexpr qsizetype WordPackLength = 500;
    static constexpr qsizetype MaximumChunkLength = 2000;

    // The chunks in text order, documentId 0, chunkIndex 0, 1, 2, ... without gaps; pieces that
    // are blank after trimming are left out. Empty for a text without any non-blank piece.
    QList<TextChunk> chunk(const QString &text) const;
    // What chunk() stores, as ranges of the text (which must outlive them): for a book too big to
    // hold twice, whose chunks are made from them a few at a time.
    QList<QStringView> pieces(QStringView text) const;
    // The chunks of pieces[first, first + count), with those indexes and documentId 0.
    static QList<TextChunk> chunksOf(const QList<QStringView> &pieces, qsizetype first, qsizetype count);

private:
    using Pieces = QList<QStringView>;

    // The pieces are views into the text passed in, which must outlive them.
    static Pieces _splitByParagraphs(QStringView text);
    static Pieces _splitBySentences(QStringView text);
    static bool _isOverSplit(const Pieces &pieces);
    static Pieces _splitByWordBoundary(QStringView text, qsizetype maxLength);
    static qsizetype _bestCut(QStringView text, qsizetype start, qsizetype maxLength);
    static void _hardSplit(QStringView text, qsizetype size, Pieces &out);
    static Pieces _enforceHardLimit(const Pieces &pieces);
    static Pieces _mergeWordlessPieces(QStringView text, const Pieces &pieces);
};
