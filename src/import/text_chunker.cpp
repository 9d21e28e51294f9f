// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_chunker.h"

#include "utils/ecma_whitespace.h"
#include "utils/unicode_trim.h"

#include <optional>

namespace {

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// Closing quotes and brackets may stand between a sentence end and the space after it.
bool isClosingMark(QChar c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == QChar(0x201D) || c == QChar(0x2019)
        || c == QChar(0x00BB);
}

bool isClauseMark(QChar c)
{
    return c == u';' || c == u':' || c == u',' || c == QChar(0x2014) || c == QChar(0x2013);
}

// Whether a piece has anything a voice would read as words: a stray page number, a table cell
// "3" or a row of asterisks has not.
bool hasLetter(QStringView piece)
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        char32_t c = piece[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < piece.size() && piece[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(piece[i].unicode(), piece[i + 1].unicode());
            ++i;
        }
        if (QChar::isLetter(c))
            return true;
    }
    return false;
}

// isEcmaSpace with the answer for the printable ASCII characters, nearly all of a text, first.
inline bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u > u' ' && u < 0x7F)
        return false;
    return isEcmaSpace(u);
}

// The end of the maximal run of white space that starts at `from`.
qsizetype endOfSpaceRun(QStringView text, qsizetype from)
{
    while (from < text.size() && isSpace(text[from]))
        ++from;
    return from;
}

// The part of a white-space run that a split removes: the text before it ends one piece, the
// text after it begins the next.
struct Cut
{
    qsizetype begin;
    qsizetype end;
};

// Splits a text at the white-space runs that `cutOf` picks: it is given each maximal run as
// [runStart, runEnd) and answers the part of the run to cut out, or nothing to leave it. The
// pieces are ranges of the text, in order; the last one runs to its end.
template<typename CutOf> QList<QStringView> splitAtSpaceRuns(QStringView text, CutOf cutOf)
{
    QList<QStringView> pieces;
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        if (!isSpace(text[i])) {
            ++i;
            continue;
        }
        const qsizetype runEnd = endOfSpaceRun(text, i);
        if (const std::optional<Cut> cut = cutOf(i, runEnd)) {
            pieces.append(text.sliced(pieceStart, cut->begin - pieceStart));
            pieceStart = cut->end;
        }
        i = runEnd;
    }
    pieces.append(text.sliced(pieceStart));
    return pieces;
}

} // namespace

QList<TextChunk> TextChunker::chunk(const QString &text) const
{
    const QList<QStringView> all = pieces(text);
    return chunksOf(all, 0, all.size());
}

QList<TextChunk> TextChunker::chunksOf(const QList<QStringView> &pieces, qsizetype first, qsizetype count)
{
    QList<TextChunk> chunks;
    chunks.reserve(count);
    for (qsizetype index = first; index < first + count; ++index) {
        TextChunk chunk;
        chunk.chunkIndex = index;
        chunk.text = pieces[index].toString();
        chunks.append(std::move(chunk));
    }
    return chunks;
}

QList<QStringView> TextChunker::pieces(QStringView all) const
{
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

    // Blank pieces are left out there.
    return _mergeWordlessPieces(all, _enforceHardLimit(candidates));
}

// Splits at "\n\s*\n". Within a run of white space the leftmost match starts at the run's first
// line feed and, \s* being greedy, ends at its last one; a run with fewer than two line feeds
// holds no match.
TextChunker::Pieces TextChunker::_splitByParagraphs(QStringView text)
{
    return splitAtSpaceRuns(text, [text](qsizetype runStart, qsizetype runEnd) -> std::optional<Cut> {
        qsizetype first = -1, last = -1;
        for (qsizetype j = runStart; j < runEnd; ++j) {
            if (text[j] == u'\n') {
                if (first < 0)
                    first = j;
                last = j;
            }
        }
        if (first < 0 || last == first)
            return std::nullopt;
        return Cut { first, last + 1 };
    });
}

// Splits at "(?<=[.!?])\s+": a match can only begin where a run of white space begins (the
// character before it is not white space) and then takes the whole run.
TextChunker::Pieces TextChunker::_splitBySentences(QStringView text)
{
    return splitAtSpaceRuns(text, [text](qsizetype runStart, qsizetype runEnd) -> std::optional<Cut> {
        if (runStart > 0 && isSentenceEnd(text[runStart - 1]))
            return Cut { runStart, runEnd };
        return std::nullopt;
    });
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

// Cuts a text longer than maxLength into pieces of at most maxLength, each cut at the best place
// the window allows: after the last sentence end that fits, else after the last clause mark
// (; : , and the dashes when white space follows them), else at the last white space, and only
// inside a word when a word alone is longer than the window. The white space at a cut stays with
// the piece before it: a piece that ends in white space goes on in the next one, which tells the
// voice not to close it with a full stop. Pieces are ranges of the text, in order, and together
// they are the whole text.
TextChunker::Pieces TextChunker::_splitByWordBoundary(QStringView text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return { text };

    Pieces out;
    qsizetype start = 0;
    while (text.size() - start > maxLength) {
        const qsizetype cut = _bestCut(text, start, maxLength);
        if (cut <= start) {
            // One word fills the window: it is sliced, and its last slice goes on with the words
            // after it. White space in front of it makes a blank piece, which is dropped.
            qsizetype wordStart = start;
            while (isSpace(text[wordStart]))
                ++wordStart;
            if (wordStart > start)
                out.append(text.sliced(start, wordStart - start));
            qsizetype wordEnd = wordStart;
            while (wordEnd < text.size() && !isSpace(text[wordEnd]))
                ++wordEnd;
            Pieces slices;
            _hardSplit(text.sliced(wordStart, wordEnd - wordStart), maxLength, slices);
            for (qsizetype i = 0; i + 1 < slices.size(); ++i)
                out.append(slices[i]);
            start = slices.last().data() - text.data();
            continue;
        }
        out.append(text.sliced(start, cut - start));
        start = cut;
    }
    if (start < text.size())
        out.append(text.sliced(start));
    return out;
}

// The end of the best piece that starts at `start` and holds at most maxLength units, or `start`
// when the window holds no white space after its first word. One backward scan of the window.
qsizetype TextChunker::_bestCut(QStringView text, qsizetype start, qsizetype maxLength)
{
    const qsizetype limit = start + maxLength;
    qsizetype clauseCut = -1, wordCut = -1;
    // The scan looks at every white-space run that begins inside the window; a cut lies after the
    // run, or at the window's end when the run reaches past it.
    qsizetype i = std::min(limit, text.size() - 1);
    while (i > start) {
        if (!isSpace(text[i])) {
            --i;
            continue;
        }
        qsizetype runStart = i;
        while (runStart > start && isSpace(text[runStart - 1]))
            --runStart;
        if (runStart == start) // leading white space is not a place between words
            break;
        qsizetype runEnd = i + 1;
        while (runEnd < text.size() && runEnd < limit && isSpace(text[runEnd]))
            ++runEnd;
        const qsizetype cut = std::min(runEnd, limit);
        qsizetype mark = runStart - 1;
        while (mark > start && isClosingMark(text[mark]))
            --mark;
        if (isSentenceEnd(text[mark]))
            return cut;
        if (clauseCut < 0 && isClauseMark(text[runStart - 1]))
            clauseCut = cut;
        if (wordCut < 0)
            wordCut = cut;
        i = runStart - 1;
    }
    if (clauseCut >= 0)
        return clauseCut;
    return wordCut >= 0 ? wordCut : start;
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

// A piece without a letter is merged into the piece before it, or when that would pass the limit
// (or there is none) into the piece after it; it stays alone only when both would. The merged
// piece spans both and the text between them.
TextChunker::Pieces TextChunker::_mergeWordlessPieces(QStringView text, const Pieces &pieces)
{
    const auto startOf = [&](QStringView piece) { return qsizetype(piece.data() - text.data()); };
    const auto span = [&](QStringView first, QStringView last) {
        return text.sliced(startOf(first), startOf(last) + last.size() - startOf(first));
    };
    Pieces out;
    out.reserve(pieces.size());
    bool carried = false; // the last piece of `out` waits to be merged into the next one
    for (const QStringView piece : pieces) {
        if (unicodeTrimmed(piece).isEmpty())
            continue;
        const bool wordless = !hasLetter(piece);
        if (!out.isEmpty() && (wordless || carried)) {
            const QStringView merged = span(out.last(), piece);
            if (merged.size() <= MaximumChunkLength) {
                out.last() = merged;
                carried = carried && wordless;
                continue;
            }
        }
        out.append(piece);
        carried = wordless;
    }
    return out;
}
