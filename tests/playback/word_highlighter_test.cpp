// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/coro_helpers.h"
#include "playback/word_highlighter.h"

#include <gtest/gtest.h>

using Range = WordHighlighter::Range;

TEST(WordHighlighter, MovesThroughWeightedWords)
{
    const QString text = "Hello world. Bye"; // weights 5, 10, 3: sum 18
    struct Case
    {
        qint64 positionMs;
        Range expected;
    };
    const Case cases[] = {
        { 0, { 0, 5 } },    { 270, { 0, 5 } },   { 300, { 6, 6 } },
        { 900, { 13, 3 } }, { 1000, { 13, 3 } }, { 5000, { 13, 3 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WordHighlighter::highlightedWord(text, c.positionMs, 1000), c.expected) << c.positionMs;
}

TEST(WordHighlighter, KeepsSurroundingWhitespaceOutOfTheWordAndNeedsADuration)
{
    const QString text = u"\n  \u2014Stop!\u00A0go\t"_qs;
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 0, 100), Range({ 3, 6 })); // "—Stop!"
    EXPECT_EQ(WordHighlighter::highlightedWord(text, 100, 100), Range({ 10, 2 }));
    EXPECT_FALSE(WordHighlighter::highlightedWord(text, 10, 0).has_value());
    EXPECT_FALSE(WordHighlighter::highlightedWord(" \n ", 10, 100).has_value());
}
