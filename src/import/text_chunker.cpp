// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_chunker.h"

#include "utils/ecma_whitespace.h"
#include "utils/unicode_trim.h"

#include <optional>

namespace {

// Latin and CJK sentence ends: the full stop, exclamation and question marks, and their wide forms
// ("。", "！", "？"), which a Japanese or Chinese text puts before the next sentence without a space.
bool isSentenceEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'.' || u == u'!' || u == u'?' || u == 0x3002 || u == 0xFF01 || u == 0xFF1F;
}

bool isCjkSentenceEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x3002 || u == 0xFF01 || u == 0xFF1F;
}

// Closing quotes and brackets may stand between a sentence end and the space after it.
bool isClosingMark(QChar c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == QChar(0x00BB) || c == QChar(0x201D)
        || c == QChar(0x2019) || c == QChar(0x300D) || c == QChar(0x300F) || c == QChar(0xFF09);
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

// Whether the white-space run [from, to) holds a paragraph break (two line feeds or more).
bool isParagraphBreak(QStringView text, qsizetype from, qsizetype to)
{
    int lineFeeds = 0;
    for (qsizetype i = from; i < to; ++i)
        if (text[i] == u'\n' && ++lineFeeds == 2)
            return true;
    return false;
}

bool isRomanLetters(QStringView token)
{
    if (token.isEmpty() || token.size() > 5)
        return false;
    const bool upper = token[0].isUpper();
    for (const QChar c : token) {
        const char16_t lower = c.toLower().unicode();
        if (c.isUpper() != upper
            || !(lower == u'i' || lower == u'v' || lower == u'x' || lower == u'l' || lower == u'c'))
            return false;
    }
    return true;
}

// "2.", "1.2.", "b.", "iv." — the number of a list item or a numbered heading, as a token that
// ends in its full stop.
bool isDottedMarker(QStringView token)
{
    if (token.size() < 2 || token.back() != u'.')
        return false;
    const QStringView body = token.chopped(1);
    if (body.size() == 1 && body[0].isLetter())
        return true;
    if (isRomanLetters(body))
        return true;
    bool digit = false;
    for (const QChar c : body) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'.' || !digit)
            return false;
    }
    return digit && body.size() <= 8;
}

// A token that stands for the start of an item rather than for words: a bullet, a dotted number
// ("2.", "1.2."), a number closed by a bracket ("3)", "(4)").
bool isListMarker(QStringView token)
{
    if (token.size() == 1) {
        const char16_t u = token[0].unicode();
        return u == 0x2022 || u == 0x25E6 || u == 0x25AA || u == 0x25CF || u == 0x2023 || u == 0x2043 || u == 0x00B7
            || u == u'*' || u == u'-' || u == 0x2013;
    }
    if (isDottedMarker(token))
        return true;
    QStringView body = token;
    if (body.startsWith(u'(') && body.endsWith(u')'))
        body = body.sliced(1, body.size() - 2);
    else if (body.endsWith(u')'))
        body.chop(1);
    else
        return false;
    if (body.isEmpty() || body.size() > 3)
        return false;
    for (const QChar c : body)
        if (!(c >= u'0' && c <= u'9') && !(body.size() == 1 && c.isLetter()))
            return false;
    return true;
}

// Whether the text's sentence ends just before position `at` (a white-space run starts there, or
// a cut without one). A full stop that closes a list marker ("2." at the start of a paragraph or
// after a sentence end) is not a sentence end: the marker belongs to the item after it.
bool endsSentenceBefore(QStringView text, qsizetype at, qsizetype floor)
{
    qsizetype mark = at - 1;
    while (mark > floor && isClosingMark(text[mark]))
        --mark;
    if (mark < floor || !isSentenceEnd(text[mark]))
        return false;
    if (text[mark] != u'.')
        return true;
    qsizetype tokenStart = mark;
    while (tokenStart > 0 && !isSpace(text[tokenStart - 1]))
        --tokenStart;
    if (!isDottedMarker(text.sliced(tokenStart, mark + 1 - tokenStart)))
        return true;
    if (tokenStart == 0)
        return false;
    qsizetype before = tokenStart;
    while (before > 0 && isSpace(text[before - 1]))
        --before;
    if (before == 0 || isParagraphBreak(text, before, tokenStart))
        return false;
    // After another sentence end ("…lost.” 2. Support"), the number opens the next item.
    qsizetype previous = before - 1;
    while (previous > 0 && isClosingMark(text[previous]))
        --previous;
    return !isSentenceEnd(text[previous]);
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

// Splits at the white space right after a sentence end (a full stop, "!" or "?", Latin or CJK),
// taking the whole run; the full stop of a list marker ("2.", "iv.") is no sentence end.
TextChunker::Pieces TextChunker::_splitBySentences(QStringView text)
{
    return splitAtSpaceRuns(text, [text](qsizetype runStart, qsizetype runEnd) -> std::optional<Cut> {
        if (runStart > 0 && isSentenceEnd(text[runStart - 1]) && endsSentenceBefore(text, runStart, runStart - 1))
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
            if (slices.size() == 1) {
                // A word that fills the window to its last unit: it is a piece of its own.
                out.append(slices.first());
                start = wordEnd;
                continue;
            }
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
// when the window holds no white space after its first word. One backward scan of the window:
// the last sentence end wins (a paragraph break is one, and a CJK sentence end needs no white
// space after it), else the last clause mark, else the last white space. A cut after white space
// keeps at least one unit of it in the piece: a piece cut inside a sentence must end in white
// space, so that the voice hears it go on instead of a full stop.
qsizetype TextChunker::_bestCut(QStringView text, qsizetype start, qsizetype maxLength)
{
    const qsizetype limit = start + maxLength;
    qsizetype clauseCut = -1, wordCut = -1;
    // The scan looks at every white-space run that begins inside the window (before its last
    // unit); a cut lies after the run, or at the window's end when the run reaches past it.
    qsizetype i = std::min(limit - 1, text.size() - 1);
    while (i > start) {
        if (!isSpace(text[i])) {
            // "。" followed by the next sentence without a space; the mark and the closing
            // quotes after it stay with the sentence.
            if (i + 1 < text.size() && !isSpace(text[i + 1]) && !isClosingMark(text[i + 1])) {
                qsizetype mark = i;
                while (mark > start && isClosingMark(text[mark]))
                    --mark;
                if (isCjkSentenceEnd(text[mark]))
                    return i + 1;
            }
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
        if (endsSentenceBefore(text, runStart, start) || isParagraphBreak(text, runStart, runEnd))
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
// (or there is none) into the piece after it; it stays alone only when both would. A list marker
// alone ("2.", "•") goes the other way: it opens the item after it. The merged piece spans both and
// the text between them.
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
        const QStringView trimmed = unicodeTrimmed(piece);
        if (trimmed.isEmpty())
            continue;
        const bool wordless = !hasLetter(piece);
        const bool marker = wordless && isListMarker(trimmed);
        if (!out.isEmpty() && ((wordless && !marker) || carried)) {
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
    // A marker with nothing after it is read with what came before.
    if (carried && out.size() >= 2) {
        const QStringView merged = span(out[out.size() - 2], out.last());
        if (merged.size() <= MaximumChunkLength) {
            out.removeLast();
            out.last() = merged;
        }
    }
    return out;
}
