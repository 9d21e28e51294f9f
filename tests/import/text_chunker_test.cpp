// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/text_chunker.h"
#include "import/text_sanitizer.h"
#include "speech/tts_text_preprocessor.h"
#include "support/coro_helpers.h"
#include "support/random_text.h"
#include "utils/unicode_trim.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList textsOf(const QList<TextChunk> &chunks)
{
    QStringList texts;
    for (const TextChunk &chunk : chunks)
        texts.append(chunk.text);
    return texts;
}

void expectWellFormed(const QList<TextChunk> &chunks)
{
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].chunkIndex, i);
        EXPECT_EQ(chunks[i].documentId, 0);
        EXPECT_FALSE(chunks[i].id.has_value());
        EXPECT_FALSE(chunks[i].audioCachePath.has_value());
        EXPECT_LE(chunks[i].text.size(), TextChunker::MaximumChunkLength);
        EXPECT_FALSE(chunks[i].text.trimmed().isEmpty());
    }
}

// A word-packed text: "wNNN " repeated, no sentence ends.
QString words(int count, const QString &prefix = QStringLiteral("w"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i % 1000));
    return list.join(u' ');
}

QString paragraphsOf(const QStringList &paragraphs)
{
    return paragraphs.join(QStringLiteral("\n\n"));
}

QStringList repeat(int count, const std::function<QString(int)> &make)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(make(i));
    return list;
}

} // namespace

TEST(TextChunker, ChoosesParagraphsSentencesOrWords)
{
    const TextChunker chunker;
    const QString shortLine = QStringLiteral("A short line of about forty characters"); // no final mark
    struct Case
    {
        const char *name;
        QString text;
        QStringList expected;
    };
    const QStringList ten = repeat(10, [](int i) { return QStringLiteral("Item %1 is short.").arg(i); });
    const QStringList longParagraphs = repeat(12, [](int i) {
        // 11 short ones and one very long one: average above 120, so never over-split.
        return i == 0 ? QString(1500, u'x') : QStringLiteral("Short %1").arg(i);
    });
    const Case cases[] = {
        { "one sentence of one paragraph is one chunk", "Just one sentence here.", { "Just one sentence here." } },
        { "two sentences of one paragraph are two chunks", "First one. Second one!", { "First one.", "Second one!" } },
        { "ten short paragraphs stay ten chunks", paragraphsOf(ten), ten },
        { "twelve paragraphs averaging 120 or more are never over-split", paragraphsOf(longParagraphs),
          QStringList(longParagraphs) },
        { "two paragraphs are two chunks",
          "Chapter One\n\nIt was a dark night. The end came.",
          { "Chapter One", "It was a dark night. The end came." } },
        { "paragraph separators may hold other white space", "One para\n \t\nTwo para", { "One para", "Two para" } },
        { "an empty text gives nothing", "", {} },
        { "a blank text gives nothing", "   ", {} },
    };
    for (const Case &c : cases) {
        const QList<TextChunk> chunks = chunker.chunk(c.text);
        EXPECT_EQ(textsOf(chunks), c.expected) << c.name;
        expectWellFormed(chunks);
    }
}

TEST(TextChunker, OverSplitListsFallBackToSentencesOrWords)
{
    const TextChunker chunker;

    // Thirty one-line paragraphs of about 40 characters, no final marks: over-split, and the
    // sentence split finds nothing either, so the text is packed from words up to 500.
    const QStringList lines = repeat(
        30, [](int i) { return QStringLiteral("Line number %1 of a list of items").arg(i, 2, 10, QChar(u'0')); });
    const QString text = lines.join(u'\n').replace(u'\n', QStringLiteral("\n\n"));
    const QList<TextChunk> packed = chunker.chunk(text);
    expectWellFormed(packed);
    ASSERT_GT(packed.size(), 1);
    EXPECT_LT(packed.size(), 30);
    for (const TextChunk &chunk : packed)
        EXPECT_LE(chunk.text.size(), 500);
    EXPECT_EQ(textsOf(packed).join(QString()), text) << "word packing keeps every character";

    // Thirty short paragraphs again, but they form three long sentences: the sentences are used.
    // A heading without a final mark stays with the first sentence after it.
    QStringList sentenceLines { QStringLiteral("Chapter One") };
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 10; ++i)
            sentenceLines.append(QStringLiteral("part %1 of sentence %2 runs on and on").arg(i).arg(s)
                                 + (i == 9 ? QStringLiteral(".") : QString()));
    const QList<TextChunk> sentences = chunker.chunk(paragraphsOf(sentenceLines));
    expectWellFormed(sentences);
    ASSERT_EQ(sentences.size(), 3);
    EXPECT_TRUE(sentences[0].text.startsWith("Chapter One\n\npart 0 of sentence 0"));
    EXPECT_TRUE(sentences[0].text.endsWith("part 9 of sentence 0 runs on and on."));
    EXPECT_TRUE(sentences[2].text.startsWith("part 0 of sentence 2"));

    // Twelve short pieces are the threshold: eleven are never over-split, twelve are.
    const QStringList eleven = repeat(11, [](int i) { return QStringLiteral("Entry %1").arg(i); });
    EXPECT_EQ(chunker.chunk(paragraphsOf(eleven)).size(), 11);
    const QStringList twelve = repeat(12, [](int i) { return QStringLiteral("Entry %1").arg(i); });
    EXPECT_EQ(chunker.chunk(paragraphsOf(twelve)).size(), 1) << "over-split, no sentences, short enough for one piece";
}

TEST(TextChunker, PacksWordsUpTo500AndCutsLongRuns)
{
    const TextChunker chunker;

    // 1,500 characters without a sentence end: word-packed pieces of at most 500, words whole.
    const QString paragraph = words(400).left(1500).trimmed();
    const QList<TextChunk> packed = chunker.chunk(paragraph);
    expectWellFormed(packed);
    ASSERT_GE(packed.size(), 3);
    EXPECT_EQ(textsOf(packed).join(QString()), paragraph);
    for (const TextChunk &chunk : packed) {
        EXPECT_LE(chunk.text.size(), 500);
        EXPECT_FALSE(chunk.text.front() != u'w' && chunk.text.front() != u' ') << "a word was cut";
    }

    // A 1,200-character web address after some words: the words first, then 500, 500, 200.
    const QString url = QStringLiteral("https://example.org/") + QString(1180, u'a');
    ASSERT_EQ(url.size(), 1200);
    const QList<TextChunk> cut = chunker.chunk(QStringLiteral("see this ") + url);
    expectWellFormed(cut);
    ASSERT_EQ(cut.size(), 4);
    EXPECT_EQ(cut[0].text, "see this ");
    EXPECT_EQ(cut[1].text, url.left(500));
    EXPECT_EQ(cut[2].text, url.mid(500, 500));
    EXPECT_EQ(cut[3].text, url.mid(1000));

    // A white-space token that starts a new piece right before an overlong word gives a blank
    // piece: it is dropped without a gap in the indexes.
    const QString blankPiece = QString(499, u'b') + QStringLiteral("  ") + QString(600, u'c');
    const QList<TextChunk> withBlank = chunker.chunk(blankPiece);
    expectWellFormed(withBlank);
    EXPECT_EQ(textsOf(withBlank), (QStringList { QString(499, u'b') + u' ', QString(500, u'c'), QString(100, u'c') }));
}

TEST(TextChunker, KeepsEveryChunkWithin2000WithGaplessIndexes)
{
    const TextChunker chunker;
    const QString before = QStringLiteral("A normal paragraph before it.");
    const QString huge = words(1000, QStringLiteral("long")).left(5000);
    const QString after = QStringLiteral("A normal paragraph after it.");
    const QList<TextChunk> chunks = chunker.chunk(paragraphsOf({ before, huge, after }));
    expectWellFormed(chunks);
    ASSERT_GE(chunks.size(), 5);
    EXPECT_EQ(chunks.first().text, before);
    EXPECT_EQ(chunks.last().text, after);
    QString middle;
    for (qsizetype i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].text.size(), 2000);
        middle += chunks[i].text;
    }
    EXPECT_EQ(middle, huge) << "the long paragraph is replaced in place, in order";
}

// A page-sized paragraph is cut where a reader would pause: after the last sentence that fits,
// else after a clause mark, else between words; a cut inside a sentence ends in its white space.
TEST(TextChunker, CutsAnOverlongParagraphAtTheBestPlaceThatFits)
{
    const TextChunker chunker;
    const QString sentence = QStringLiteral("She tried to bow as she spoke, fancy curtseying as you are falling. ");
    struct Case
    {
        const char *name;
        QString paragraph;
        QString firstEndsWith;
    };
    QString sentences;
    while (sentences.size() < 2600)
        sentences += sentence;
    QString clauses;
    while (clauses.size() < 2600)
        clauses += QStringLiteral("one more clause goes on; ");
    QString quoted;
    while (quoted.size() < 2600)
        quoted += QStringLiteral("\u201CShe tried to bow!\u201D she said, and went on ");
    const Case cases[] = {
        { "sentence ends", sentences.trimmed(), "falling. " },
        { "clause marks without a sentence end", clauses.trimmed(), "goes on; " },
        { "a sentence end inside closing quotes", quoted.trimmed(), u"bow!\u201D "_qs },
    };
    for (const Case &c : cases) {
        const QList<TextChunk> chunks = chunker.chunk(paragraphsOf({ "Before.", c.paragraph, "After." }));
        expectWellFormed(chunks);
        ASSERT_GE(chunks.size(), 4) << c.name;
        EXPECT_TRUE(chunks[1].text.endsWith(c.firstEndsWith))
            << c.name << ": " << chunks[1].text.right(40).toStdString();
        EXPECT_GT(chunks[1].text.size(), 1500) << c.name << ": the cut is the last good one, not the first";
        QString middle;
        for (qsizetype i = 1; i + 1 < chunks.size(); ++i)
            middle += chunks[i].text;
        EXPECT_EQ(middle, c.paragraph) << c.name;
    }

    // No punctuation is invented at a cut between words: the voice gets the piece without a full stop.
    const QString plain = words(600);
    const QList<TextChunk> packed = chunker.chunk(paragraphsOf({ "Before.", plain }));
    ASSERT_GE(packed.size(), 3);
    EXPECT_TRUE(packed[1].text.endsWith(u' '));
    EXPECT_FALSE(TtsTextPreprocessor::process(packed[1].text).endsWith(u'.'));
    EXPECT_TRUE(TtsTextPreprocessor::process(packed.last().text).endsWith(u'.')) << "a real paragraph end";
}

// Chunks of only a number or punctuation would be spoken alone; they join a neighbour.
TEST(TextChunker, MergesPiecesWithoutALetterIntoANeighbour)
{
    const TextChunker chunker;
    struct Case
    {
        const char *name;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        { "a stray page number joins the paragraph before",
          "First paragraph.\n\n13\n\nSecond paragraph.",
          { "First paragraph.\n\n13", "Second paragraph." } },
        { "a leading one joins the paragraph after",
          "* * *\n\nThe story begins.\n\nIt goes on.",
          { "* * *\n\nThe story begins.", "It goes on." } },
        { "several in a row join together, and list numbers open the item after them",
          "Heading\n\n1.\n\n2.\n\nText.",
          { "Heading", "1.\n\n2.\n\nText." } },
        { "a letter of any script counts",
          u"\u00C9t\u00E9.\n\n\u65E5\u672C.\n\n3"_qs,
          { u"\u00C9t\u00E9."_qs, u"\u65E5\u672C.\n\n3"_qs } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(textsOf(chunker.chunk(c.text)), c.expected) << c.name;

    // Without room on either side the piece stays alone rather than passing the limit.
    const QString full = QString(1999, u'a');
    EXPECT_EQ(textsOf(chunker.chunk(paragraphsOf({ full, "42", full }))), (QStringList { full, "42", full }));
}

TEST(TextChunker, NeverCutsASurrogatePairInTwo)
{
    const TextChunker chunker;
    // 499 ASCII letters then emoji: the 500th unit would be the first half of a pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString run = QString(499, u'a');
    for (int i = 0; i < 400; ++i)
        run += emoji;
    const QList<TextChunk> chunks = chunker.chunk(run);
    expectWellFormed(chunks);
    QString joined;
    for (const TextChunk &chunk : chunks) {
        EXPECT_FALSE(chunk.text.back().isHighSurrogate());
        EXPECT_FALSE(chunk.text.front().isLowSurrogate());
        joined += chunk.text;
    }
    EXPECT_EQ(joined, run);
}

TEST(TextChunker, SplitsOnlyAtEcmaScriptWhiteSpace)
{
    const TextChunker chunker;
    // U+0085 is not white space for the splitting, U+FEFF is.
    const QString nel = QStringLiteral("One.") + QChar(0x85) + QStringLiteral("Two.");
    EXPECT_EQ(chunker.chunk(nel).size(), 1);
    const QString bom = QStringLiteral("One.") + QChar(0xFEFF) + QStringLiteral("Two.");
    EXPECT_EQ(textsOf(chunker.chunk(bom)), (QStringList { "One.", "Two." }));
}

namespace {

// The chunker written the slow, obvious way, with regular expressions over ECMAScript's \\s.
#define ECMA_S                                                                                                         \
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define ECMA_NOT_S                                                                                                     \
    "[^\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"

bool referenceOverSplit(const QStringList &pieces)
{
    QList<qsizetype> lengths;
    for (const QString &piece : pieces)
        if (const qsizetype length = unicodeTrimmed(piece).size(); length > 0)
            lengths.append(length);
    if (lengths.size() < 12)
        return false;
    double sum = 0;
    int shortCount = 0;
    for (qsizetype length : lengths) {
        sum += double(length);
        shortCount += length < 80;
    }
    return sum / double(lengths.size()) < 120 && double(shortCount) / double(lengths.size()) >= 0.65;
}

QStringList referenceHardSplit(const QString &text, qsizetype size)
{
    QStringList out;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype length = std::min(size, text.size() - start);
        if (start + length < text.size() && text[start + length - 1].isHighSurrogate()
            && text[start + length].isLowSurrogate())
            --length;
        out.append(text.mid(start, length));
        start += length;
    }
    return out;
}

#define SENTENCE_END "[.!?\\x{3002}\\x{FF01}\\x{FF1F}]"
#define CLOSERS "[\"')\\]\\x{201D}\\x{2019}\\x{BB}\\x{300D}\\x{300F}\\x{FF09}]"

// Whether the full stop at `dot` closes a list marker: a number, a letter or a Roman numeral at
// the start of the text, after a paragraph break or after another sentence end.
bool referenceMarkerStop(const QString &text, qsizetype dot)
{
    if (text[dot] != u'.')
        return false;
    static const QRegularExpression tokenAtEnd(QStringLiteral(ECMA_NOT_S "*$"));
    const QString before = text.left(dot);
    const qsizetype tokenStart = tokenAtEnd.match(before).capturedStart();
    static const QRegularExpression marker(QStringLiteral("^(?:[0-9][0-9.]{0,7}|\\p{L}|[ivxlc]{1,5}|[IVXLC]{1,5})$"));
    if (!marker.match(before.mid(tokenStart)).hasMatch())
        return false;
    static const QRegularExpression opening(
        QStringLiteral("(?:^" ECMA_S "*|\\n" ECMA_S "*\\n" ECMA_S "*|" SENTENCE_END CLOSERS "*" ECMA_S "+)$"));
    return opening.match(before.left(tokenStart)).hasMatch();
}

// Pieces of at most `limit`, each ending after the last sentence end (a paragraph break is one,
// and a CJK one needs no white space after it), else clause mark, else white space of its window
// (a run reaching past the window is cut at its end, and the cut keeps a unit of it); a window
// without any is a word too long for it, sliced, its last slice going on with what follows.
QStringList referenceWordSplit(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return { text };
    static const QRegularExpression sentence(QStringLiteral("(" SENTENCE_END ")" CLOSERS "*" ECMA_S "+"));
    static const QRegularExpression paragraph(QStringLiteral(ECMA_NOT_S ECMA_S "*\\n" ECMA_S "*\\n" ECMA_S "*"));
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3002}\\x{FF01}\\x{FF1F}]" CLOSERS "*(?!" CLOSERS ")(?=[\\s\\S])"));
    static const QRegularExpression clause(QStringLiteral("[;:,\\x{2014}\\x{2013}]" ECMA_S "+"));
    static const QRegularExpression space(QStringLiteral(ECMA_NOT_S ECMA_S "+"));
    const auto lastEnd = [](const QRegularExpression &expression, const QString &window) -> qsizetype {
        qsizetype end = -1;
        for (const QRegularExpressionMatch &match : expression.globalMatch(window))
            end = match.capturedEnd();
        return end;
    };
    QStringList out;
    qsizetype start = 0;
    while (text.size() - start > limit) {
        // A window that ends inside a surrogate pair would be no valid UTF-16 for the expressions:
        // the half is left out (it is no white space) or stands in as a letter (to look ahead at).
        QString window = text.mid(start, limit);
        if (window.back().isHighSurrogate())
            window.chop(1);
        QString ahead = text.mid(start, limit + 1);
        if (ahead.back().isHighSurrogate())
            ahead.back() = u'x';
        qsizetype cut = -1;
        for (const QRegularExpressionMatch &match : sentence.globalMatch(window))
            if (!referenceMarkerStop(text, start + match.capturedStart(1)))
                cut = std::max(cut, match.capturedEnd());
        cut = std::max(cut, lastEnd(paragraph, window));
        for (const QRegularExpressionMatch &match : cjk.globalMatch(ahead))
            if (match.capturedEnd() > 1)
                cut = std::max(cut, match.capturedEnd());
        if (cut < 0)
            cut = lastEnd(clause, window);
        if (cut < 0)
            cut = lastEnd(space, window);
        if (cut > 0) {
            out.append(text.mid(start, cut));
            start += cut;
            continue;
        }
        static const QRegularExpression leadingSpace(QStringLiteral("^" ECMA_S "+"));
        const QRegularExpressionMatch lead = leadingSpace.match(text.mid(start));
        if (lead.hasMatch()) {
            out.append(lead.captured());
            start += lead.capturedLength();
        }
        static const QRegularExpression word(QStringLiteral("^" ECMA_NOT_S "+"));
        const QString whole = word.match(text.mid(start)).captured();
        const QStringList slices = referenceHardSplit(whole, limit);
        if (slices.size() == 1) {
            out.append(whole);
            start += whole.size();
            continue;
        }
        for (qsizetype i = 0; i + 1 < slices.size(); ++i) {
            out.append(slices[i]);
            start += slices[i].size();
        }
    }
    out.append(text.mid(start));
    return out;
}

// Split after each sentence end directly followed by white space, the white space dropped; the
// full stop of a list marker does not count.
QStringList referenceSentenceSplit(const QString &text)
{
    static const QRegularExpression sentenceBreak(QStringLiteral("(?<=" SENTENCE_END ")" ECMA_S "+"));
    QStringList out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : sentenceBreak.globalMatch(text)) {
        if (referenceMarkerStop(text, match.capturedStart() - 1))
            continue;
        out.append(text.mid(from, match.capturedStart() - from));
        from = match.capturedEnd();
    }
    out.append(text.mid(from));
    return out;
}

// Pieces without a letter joined with the piece before (or else after) them, the text between
// included, as long as the result stays within 2000.
QStringList referenceMerge(const QString &text, const QStringList &pieces)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    QList<std::pair<qsizetype, qsizetype>> spans; // start, end
    QList<bool> wordless;
    qsizetype from = 0;
    for (const QString &piece : pieces) {
        const qsizetype at = text.indexOf(piece, from);
        from = at + piece.size();
        if (unicodeTrimmed(piece).isEmpty())
            continue;
        spans.append({ at, from });
        wordless.append(!letter.match(piece).hasMatch());
    }
    QList<std::pair<qsizetype, qsizetype>> out;
    bool carried = false;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (!out.isEmpty() && (wordless[i] || carried) && spans[i].second - out.last().first <= 2000) {
            out.last().second = spans[i].second;
            carried = carried && wordless[i];
            continue;
        }
        out.append(spans[i]);
        carried = wordless[i];
    }
    QStringList texts;
    for (const auto &[start, end] : out)
        texts.append(text.mid(start, end - start));
    return texts;
}

QStringList referenceChunk(const QString &text)
{
    static const QRegularExpression paragraphBreak(QStringLiteral("\\n" ECMA_S "*\\n"));
    const QStringList paragraphs = text.split(paragraphBreak);
    QStringList candidates;
    if (paragraphs.size() < 2) {
        candidates = referenceSentenceSplit(text);
    } else if (!referenceOverSplit(paragraphs)) {
        candidates = paragraphs;
    } else {
        QStringList sentences = referenceSentenceSplit(text);
        if (sentences.size() < 2)
            sentences = paragraphs;
        candidates = referenceOverSplit(sentences) ? referenceWordSplit(text, 500) : sentences;
    }
    if (candidates.size() < 2)
        candidates = referenceWordSplit(text, 500);
    QStringList limited;
    for (const QString &piece : candidates)
        limited += piece.size() <= 2000 ? QStringList { piece } : referenceWordSplit(piece, 2000);
    return referenceMerge(text, limited);
}

} // namespace

TEST(TextChunker, AgreesWithTheRegularExpressionFormOnRandomText)
{
    const TextChunker chunker;
    std::mt19937 random(1214);
    for (int round = 0; round < 2000; ++round) {
        const QString raw = randomTroublesomeText(random, 1 + round % 120);
        // Sanitized text is what the chunker gets in the program; the raw text tests the splits harder.
        for (const QString &input : { raw, TextSanitizer::sanitize(raw) }) {
            const QList<TextChunk> chunks = chunker.chunk(input);
            ASSERT_EQ(textsOf(chunks), referenceChunk(input)) << "round " << round;
            expectWellFormed(chunks);
        }
    }
}

// A paragraph too long for one chunk is cut after its last sentence end in the window, CJK ones
// too; a list number is no sentence end; a cut between words ends in their white space, so the
// voice never hears a full stop the text does not have.
TEST(TextChunker, CutsAtRealSentenceEndsOnly)
{
    const TextChunker chunker;
    struct Case
    {
        const char *name;
        QString paragraph;
        QString firstEndsWith;
        QString voiceEndsWith; // what the voice is given for the first chunk ends so
    };
    // Spaces fall at 10, 20, … 2000: one lies just past the window.
    QString spacedAtLimit = QStringLiteral("x");
    while (spacedAtLimit.size() < 2600)
        spacedAtLimit += QStringLiteral("abcdefghi ");
    QString japanese;
    while (japanese.size() < 2600)
        japanese += u"\u3053\u308C\u306F\u6587\u3067\u3059\u3002\u6B21\u306F\uFF1A"_qs;
    QString marker;
    while (marker.size() < 1960)
        marker += QStringLiteral("Old branches are kept, ");
    marker += u"not \u201Clost.\u201D 2. Support for tracking them comes next, "_qs;
    while (marker.size() < 2600)
        marker += QStringLiteral("and more words follow ");
    const Case cases[] = {
        { "white space just past the window", spacedAtLimit.trimmed(), "abcdefghi ", "abcdefghi" },
        { "Japanese sentence ends without spaces", japanese, u"\u3067\u3059\u3002"_qs, u"\u3067\u3059\u3002"_qs },
        { "a list number after the last sentence end", marker, u"\u201Clost.\u201D "_qs, u"\u201Clost.\u201D"_qs },
    };
    for (const Case &c : cases) {
        const QList<TextChunk> chunks = chunker.chunk(paragraphsOf({ "Before.", c.paragraph, "After." }));
        expectWellFormed(chunks);
        ASSERT_GE(chunks.size(), 4) << c.name;
        EXPECT_TRUE(chunks[1].text.endsWith(c.firstEndsWith))
            << c.name << ": " << chunks[1].text.right(30).toStdString();
        EXPECT_GT(chunks[1].text.size(), 1500) << c.name;
        EXPECT_TRUE(TtsTextPreprocessor::process(chunks[1].text).endsWith(c.voiceEndsWith))
            << c.name << ": " << TtsTextPreprocessor::process(chunks[1].text).right(30).toStdString();
        QString middle;
        for (qsizetype i = 1; i + 1 < chunks.size(); ++i)
            middle += chunks[i].text;
        EXPECT_EQ(middle, c.paragraph) << c.name;
    }
}
