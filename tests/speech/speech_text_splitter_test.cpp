// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/speech_text_splitter.h"

#include <gtest/gtest.h>

namespace {

QString sentences(int count)
{
    static const QStringList pool {
        "The old lighthouse keeper climbed the spiral stairs every evening.",
        "Beyond the harbour, fishing boats rocked gently on the grey water.",
        "She had read the letter three times before she understood it.",
        "Nobody remembered a winter as long!",
        "Was it really over?",
    };
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked << pool[i % pool.size()];
    return picked.join(' ');
}

bool hasWords(const QString &part)
{
    return std::any_of(part.begin(), part.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

TEST(SpeechTextSplitterTest, PartsGiveBackTheTextAndEachHasWords)
{
    const QString cases[] = {
        "Hello world.",
        "   Leading spaces and a short line",
        sentences(3),
        sentences(25),
        // One endless sentence: cut at clause marks, then at spaces.
        QString("a clause, and another clause; ").repeated(60),
        QString("word ").repeated(400),
        // No space anywhere: cut at the limit.
        QString(700, QChar(u'x')),
        // Marks and spaces alone must not become a part of their own.
        QStringLiteral("… — … ") + sentences(6) + QStringLiteral(" — … —"),
    };
    for (const QString &text : cases) {
        const QStringList parts = SpeechTextSplitter::split(text);
        EXPECT_EQ(parts.join(QString()), text) << text.left(40).toStdString();
        for (const QString &part : parts)
            EXPECT_TRUE(hasWords(part)) << "part \"" << part.toStdString() << "\"";
    }
}

TEST(SpeechTextSplitterTest, TheFirstPartIsShortAndLaterPartsGrowWithinTheLimit)
{
    const QStringList parts = SpeechTextSplitter::split(sentences(30));
    ASSERT_GT(parts.size(), 4);
    // Short first: the first sound waits for it alone.
    EXPECT_LE(parts[0].size(), SpeechTextSplitter::FirstPartLimit);
    qsizetype before = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        // Each later part is at most about as long as all before it (it is made while they play),
        // and none is longer than the limit a listener may have to wait for.
        if (i > 0)
            EXPECT_LE(parts[i].size(), std::max<qsizetype>(before, SpeechTextSplitter::FirstPartLimit)) << i;
        EXPECT_LE(parts[i].size(), SpeechTextSplitter::PartLimit) << i;
        before += parts[i].size();
    }
}

TEST(SpeechTextSplitterTest, PartsEndAtSentenceEndsWhereThereAreSome)
{
    // The first parts are shorter than a sentence; once the limit has grown, each ends at one.
    const QStringList parts = SpeechTextSplitter::split(sentences(30));
    ASSERT_GT(parts.size(), 5);
    for (qsizetype i = 3; i + 1 < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        EXPECT_TRUE(part.endsWith('.') || part.endsWith('!') || part.endsWith('?')) << part.toStdString();
    }
}

TEST(SpeechTextSplitterTest, AShortTextOrAShortTailStaysWhole)
{
    EXPECT_EQ(SpeechTextSplitter::split("Hello world. This is a test of the speech engine."),
              QStringList { "Hello world. This is a test of the speech engine." });
    EXPECT_TRUE(SpeechTextSplitter::split(QString()).isEmpty());
}
