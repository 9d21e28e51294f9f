// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_chunker.h"

#include "utils/ecma_whitespace.h"
#include "utils/unicode_trim.h"

namespace {

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// The end of the maximal run of white space that starts at `from`.
qsizetype endOfSpaceRun(QStringView text, qsizetype from)
{
    while (from < text.size() && isEcmaSpace(text[from]))
        ++from;
    return from;
}

} // namespace

QList<TextChunk> TextChunker::chunk(const QString &text) const
{
    const QStringView all(text);
    const Pieces paragraphs = _splitByParagraphs(all);

    Pieces candidates;
    if (paragraphs.size() < MinimumPieces) {
        candidates = _splitBySentences(all);
    } else if (!_isOverSplit(paragraphs)) {
        candidates = paragraphs;
    } else {
        Pieces sentences = _splitBySentences(all);
        if (sentences.size() < MinimumPieces)
            sentences = paragraphs;
        candidates = _isOverSplit(sentences) ? _splitByWordBoundary(all, WordPackLength) : sentences;
    }
    if (candidates.size() < MinimumPieces)
        candidates = _splitByWordBoundary(all, WordPackLength);

    const Pieces pieces = _enforceHardLimit(candidates);

    QList<TextChunk> chunks;
    chunks.reserve(pieces.size());
    qint64 index = 0;
    for (const QStringView piece : pieces) {
        if (unicodeTrimmed(piece).isEmpty())
            continue;
        TextChunk chunk;
        chunk.documentId = 0;
        chunk.chunkIndex = index++;
        chunk.text = piece.toString();
        chunks.append(std::move(chunk));
    }
    return chunks;
}

// Splits at "\n\s*\n". Within a run of white space the leftmost match starts at the run's first
// line feed and, \s* being greedy, ends at its last one; a run with fewer than two line feeds
// holds no match.
TextChunker::Pieces TextChunker::_splitByParagraphs(QStringView text)
{
    Pieces pieces;
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isEcmaSpace(text[i])) {
            ++i;
            continue;
        }
        const qsizetype runEnd = endOfSpaceRun(text, i);
        qsizetype firstLineFeed = -1, lastLineFeed = -1;
        for (qsizetype j = i; j < runEnd; ++j) {
            if (text[j] == u'\n') {
                if (firstLineFeed < 0)
                    firstLineFeed = j;
                lastLineFeed = j;
            }
        }
        if (firstLineFeed >= 0 && lastLineFeed > firstLineFeed) {
            pieces.append(text.sliced(pieceStart, firstLineFeed - pieceStart));
            pieceStart = lastLineFeed + 1;
        }
        i = runEnd;
    }
    pieces.append(text.sliced(pieceStart));
    return pieces;
}

// Splits at "(?<=[.!?])\s+": a match can only begin where a run of white space begins (the
// character before it is not white space) and then takes the whole run.
TextChunker::Pieces TextChunker::_splitBySentences(QStringView text)
{
    Pieces pieces;
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isEcmaSpace(text[i])) {
            ++i;
            continue;
        }
        const qsizetype runEnd = endOfSpaceRun(text, i);
        if (i > 0 && isSentenceEnd(text[i - 1])) {
            pieces.append(text.sliced(pieceStart, i - pieceStart));
            pieceStart = runEnd;
        }
        i = runEnd;
    }
    pieces.append(text.sliced(pieceStart));
    return pieces;
}

bool TextChunker::_isOverSplit(const Pieces &pieces)
{
    qsizetype count = 0, shortCount = 0;
    qint64 totalLength = 0;
    for (const QStringView piece : pieces) {
        const qsizetype length = unicodeTrimmed(piece).size();
        if (length == 0)
            continue;
        ++count;
        totalLength += length;
        if (length < ShortPieceLength)
            ++shortCount;
    }
    if (count < OverSplitMinimumPieces)
        return false;
    const double average = double(totalLength) / double(count);
    const double shortShare = double(shortCount) / double(count);
    return average < OverSplitAverageLength && shortShare >= OverSplitShortShare;
}

// Packs the tokens of "\S+|\s+" (alternating maximal runs of non-white space and white space)
// into pieces of at most maxLength. Adjacent tokens are adjacent in the text, so the buffer is a
// range of the text rather than a copy.
TextChunker::Pieces TextChunker::_splitByWordBoundary(QStringView text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return { text };

    Pieces out;
    qsizetype bufferStart = 0, bufferLength = 0;
    auto flush = [&] {
        if (bufferLength > 0)
            out.append(text.sliced(bufferStart, bufferLength));
        bufferLength = 0;
    };

    qsizetype tokenStart = 0;
    while (tokenStart < text.size()) {
        const bool space = isEcmaSpace(text[tokenStart]);
        qsizetype tokenEnd = tokenStart + 1;
        while (tokenEnd < text.size() && isEcmaSpace(text[tokenEnd]) == space)
            ++tokenEnd;
        const qsizetype tokenLength = tokenEnd - tokenStart;
        const QStringView token = text.sliced(tokenStart, tokenLength);

        if (tokenLength > maxLength && bufferLength == 0) {
            _hardSplit(token, maxLength, out);
        } else if (bufferLength + tokenLength <= maxLength) {
            if (bufferLength == 0)
                bufferStart = tokenStart;
            bufferLength += tokenLength;
        } else {
            flush();
            if (tokenLength > maxLength) {
                _hardSplit(token, maxLength, out);
            } else {
                bufferStart = tokenStart;
                bufferLength = tokenLength;
            }
        }
        tokenStart = tokenEnd;
    }
    flush();
    return out;
}

// Fixed-size slices, except that a cut never falls between the two halves of a surrogate pair:
// that slice ends one unit early, so no chunk carries half a character.
void TextChunker::_hardSplit(QStringView text, qsizetype size, Pieces &out)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype length = std::min(size, text.size() - start);
        const qsizetype end = start + length;
        if (length > 1 && end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
            --length;
        out.append(text.sliced(start, length));
        start += length;
    }
}

TextChunker::Pieces TextChunker::_enforceHardLimit(const Pieces &pieces)
{
    Pieces out;
    out.reserve(pieces.size());
    for (const QStringView piece : pieces) {
        if (piece.size() <= MaximumChunkLength)
            out.append(piece);
        else
            out.append(_splitByWordBoundary(piece, MaximumChunkLength));
    }
    return out;
}
