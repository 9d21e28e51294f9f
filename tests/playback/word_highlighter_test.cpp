// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/sentence_finder.h"
#include "playback/word_highlighter.h"
#include "support/coro_helpers.h"
#include "worker_protocol/word_times.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Range = WordHighlighter::Range;

// Without reported times, each word gets a share of the duration in proportion to its weight. Over
// 1,000 ms the first word ends at 5/18, about 278 ms, and the second at 15/18, about 833 ms. So
// 270 is still on the first word, 300 is on the second and 900 on the third.
TEST(WordHighlighter, MovesThroughWeightedWords)
{
    const QString text = "Hello world. Bye"; // weights 5, 10, 3: sum 18
    struct Case
    {
        qint64 positionMs;
        Range expected;
    };
    // Ranges are start and length in the text, and punctuation belongs to its word: "world." is {
    // 6, 6 }. A position at or after the duration stays on the last word instead of giving no
    // range.
    const Case cases[] = {
        { 0, { 0, 5 } },    { 270, { 0, 5 } },   { 300, { 6, 6 } },
        { 900, { 13, 3 } }, { 1000, { 13, 3 } }, { 5000, { 13, 3 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WordHighlighter::highlightedWord(text, c.positionMs, 1000), c.expected) << c.positionMs;
}

TEST(WordHighlighter, KeepsSurroundingWhitespaceOutOfTheWordAndNeedsADuration)
{
    // Three whitespace characters lead, so the dash is at index 3 and the first word takes six
    // characters. The no-break space at index 9 separates words like an ordinary space, which puts
    // "go" at 10.
    const QString text = u"\n  \u2014Stop!\u00A0go\t"_qs;
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 0, 100), Range({ 3, 6 })); // "—Stop!"
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 100, 100), Range({ 10, 2 }));
    // A duration of zero leaves nothing to share out among the words, so the result is empty even
    // though the text has words.
    EXPECT_FALSE(WordHighlighter::highlightedWord(text, 10, 0).has_value());
    EXPECT_FALSE(WordHighlighter::highlightedWord(" \n ", 10, 100).has_value());
}

namespace {

// The file name is fixed, so a second call with the same directory writes to the same path. The
// write is checked with EXPECT because ASSERT needs a function that returns void.
QString writeWordTimes(const QTemporaryDir &dir, const std::vector<WordTimes::Word> &words)
{
    const QString path = dir.filePath(QStringLiteral("chunk_0_1.0x_v.words"));
    EXPECT_TRUE(WordTimes::write(path.toStdString(), words));
    return path;
}

} // namespace

TEST(WordHighlighter, FollowsTheReportedWordEndsExactly)
{
    const QString text = "One two, three."; // words end at 300, 700 and 1200 ms
    // An end is exclusive: 299 ms is still on the first word and 300 ms is already on the second.
    // Positions before zero hold the first word, and those past 1,200 ms hold the last.
    const QList<qint64> ends { 300, 700, 1200 };
    struct Case
    {
        qint64 positionMs;
        Range expected;
    };
    const Case cases[] = {
        { -5, { 0, 3 } },  { 0, { 0, 3 } },   { 299, { 0, 3 } },  { 300, { 4, 4 } },
        { 699, { 4, 4 } }, { 700, { 9, 6 } }, { 1199, { 9, 6 } }, { 5000, { 9, 6 } },
    };
    for (const Case &c : cases) {
        // The duration plays no part: an estimate over 10 s would still be on the first word.
        EXPECT_EQ(WordHighlighter::highlightedWord(text, c.positionMs, 10'000, ends), c.expected) << c.positionMs;
    }
    // Ends that do not belong to this text (another count of words) fall back to the estimate.
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 9'000, 10'000, { 300, 700 }), Range({ 9, 6 }));
    // Both of the given ends have passed by 1,000 ms, so the first word can only come from the
    // estimate over 10 s.
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 1'000, 10'000, { 300, 700 }), Range({ 0, 3 }));
}

TEST(WordHighlighter, MatchesTheEngineTokensToTheWordsOfTheText)
{
    QTemporaryDir dir;
    // The text as shown, and the tokens as the engine saw its speech form: the dash split off by
    // the speech text, punctuation stripped, a token the engine did not speak (end as before).
    const QString text = u"\u201CDon't\u201D stop\u2014now, 1,000 times \u2014 Dr. Smith; done"_qs;
    const std::vector<WordTimes::Word> tokens {
        { "Don't", 400 },  { "stop", 700 }, { "—", 700 },   { "now", 900 },    { "1,000", 1500 },
        { "times", 1800 }, { "—", 1800 },   { "Dr", 2100 }, { "Smith", 2500 }, { "done", 2900 },
    };
    // One end comes back for each word between spaces, eight for these ten tokens. A word made of
    // several tokens takes the end of its last one: "stop—now," uses up 700, 700 and 900 and ends
    // at 900. The dash standing alone is a word too and repeats the 1,800 of the word before it.
    EXPECT_EQ(WordHighlighter::wordEnds(text, writeWordTimes(dir, tokens)),
              (QList<qint64> { 400, 900, 1500, 1800, 1800, 2100, 2500, 2900 }));
}

TEST(WordHighlighter, WordTimesThatCannotBeUsedGiveNone)
{
    QTemporaryDir dir;
    const QString text = "alpha beta";
    // An empty path and a path with no file both give an empty list, which a caller can treat as
    // having no times.
    EXPECT_TRUE(WordHighlighter::wordEnds(text, {}).isEmpty());
    EXPECT_TRUE(WordHighlighter::wordEnds(text, dir.filePath("missing.words")).isEmpty());
    // Times of another text (a stale file, another chunk).
    EXPECT_TRUE(WordHighlighter::wordEnds(text, writeWordTimes(dir, { { "alpha", 100 }, { "gamma", 200 } })).isEmpty());

    // Each content breaks one rule of the format: a tab must separate time and word, ends must not
    // go backwards (100, then 50), and the time must be a number. One bad line rejects the whole
    // file, even when the other line could be read.
    const QString garbled = dir.filePath("garbled.words");
    for (const QByteArray &bytes : { QByteArray("100 alpha\n200 beta\n"), QByteArray("100\talpha\n50\tbeta\n"),
                                     QByteArray("x\talpha\n200\tbeta\n") }) {
        QFile file(garbled);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing writes out the buffered bytes, so wordEnds reads the full content from disk.
        file.close();
        EXPECT_TRUE(WordHighlighter::wordEnds(text, garbled).isEmpty()) << bytes.toStdString();
    }
}

// A start is the index of the first character after the whitespace, and a closing quote stays with
// the sentence it ends. Abbreviations get no special treatment: "Mr." ends a sentence because a
// capital follows, hence the start at 4. A single line break does not split, but a blank line
// does.
TEST(SentenceFinderTest, SentencesStartAfterTheirEndAndAtBlankLines)
{
    struct Case
    {
        const char *text;
        QList<qsizetype> starts;
    };
    for (const Case &c : {
             Case { "One. Two! Three? Four", { 0, 5, 10, 17 } },
             Case { "  Lead. \"Quoted.\" Next", { 2, 8, 18 } },
             Case { "He said \"Go.\" Then left.", { 0, 14 } },
             Case { "Mr. Smith came. e.g. this", { 0, 4 } }, // lower case goes on with the sentence
             Case { "CHAPTER I\n\nIt began", { 0, 11 } }, // a heading is a line of its own
             Case { "a line\nwrapped on", { 0 } },
             Case { "Wait\u2026 Then", { 0, 6 } },
             Case { "   ", {} },
         })
        EXPECT_EQ(SentenceFinder::starts(QString::fromUtf8(c.text)), c.starts) << c.text;

    // The sentences start at 0, 16 and 41. Offset 15 is the space after the first full stop and
    // still counts as the first sentence. Offsets outside the text go to the nearest sentence, so
    // 999 gives 41 and -3 gives 0.
    const QString text = QStringLiteral("First one here. Second sentence is this. Third one.");
    struct At
    {
        qsizetype offset, start;
    };
    for (const At at :
         { At { 0, 0 }, At { 15, 0 }, At { 16, 16 }, At { 25, 16 }, At { 41, 41 }, At { 999, 41 }, At { -3, 0 } })
        EXPECT_EQ(SentenceFinder::startOf(text, at.offset), at.start) << at.offset;
    EXPECT_EQ(SentenceFinder::startOf({}, 5), 0);
}

// The estimate can be had as a list of ends or directly as a highlighted range, and both ways must
// pick the same word.
TEST(WordHighlighterTest, EstimatedEndsAgreeWithTheEstimatedHighlight)
{
    const QString text = QStringLiteral("Short words, then a sentence. And more!");
    const QList<qint64> ends = WordHighlighter::estimatedEnds(text, 9000);
    const auto words = WordHighlighter::words(text);
    // This has to stop the test on a mismatch, since last() must not be called on an empty list.
    ASSERT_EQ(ends.size(), words.size());
    EXPECT_EQ(ends.last(), 9000);
    // Samples every 250 ms from 0 to 8,750. The left side looks the word up in the ends, the right
    // side works it out from the duration.
    for (qint64 at = 0; at < 9000; at += 250)
        EXPECT_EQ(WordHighlighter::highlightedWord(text, at, 9000, ends),
                  WordHighlighter::highlightedWord(text, at, 9000))
            << at;
    EXPECT_TRUE(WordHighlighter::estimatedEnds(text, 0).isEmpty());
}
