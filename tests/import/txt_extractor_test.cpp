// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/txt_extractor.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TxtExtractor, DecodesUtf8ElseLatin1)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        { "UTF-8 with accents and curly quotes", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D",
          QString::fromUtf8("café “quoted”") },
        { "Windows-1252 falls back to Latin-1", "caf\xE9 \x93quoted\x94 \x80",
          QStringLiteral("caf") + QChar(0xE9) + " " + QChar(0x93) + "quoted" + QChar(0x94) + " " + QChar(0x80) },
        { "BOM kept as U+FEFF", "\xEF\xBB\xBFhello", QChar(0xFEFF) + QStringLiteral("hello") },
        { "a sequence cut off at the end is malformed", "end \xE2\x80",
          QStringLiteral("end ") + QChar(0xE2) + QChar(0x80) },
        { "line ends are left alone", "a\r\nb\rc\n", "a\r\nb\rc\n" },
        { "an empty file", "", "" },
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("file.txt");
        fixtures::writeFile(path, c.bytes);
        TxtExtractor extractor;
        EXPECT_EQ(await(extractor.extract(path)), c.expected) << c.name;
    }
}

TEST(TxtExtractor, FailsWhenTheFileCannotBeRead)
{
    TxtExtractor extractor;
    EXPECT_TRUE(awaitFailure(extractor.extract("/nonexistent/file.txt")).startsWith("Exception: Cannot open the file"));
}
