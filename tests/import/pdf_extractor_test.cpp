// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/extraction_failure.h"
#include "import/pdf_extractor.h"
#include "import/text_sanitizer.h"
#include "support/document_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PdfExtractor, JoinsNonEmptyPagesWithOneLineFeed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("three.pdf");
    fixtures::writePdf(path, { "First page line one\nFirst page line two", "", "Third page text" });
    PdfExtractor extractor;
    const QString text = extractor.extract(path).text;
    // The empty page adds nothing, and a page break is no paragraph break.
    EXPECT_EQ(text, "First page line one\nFirst page line two\nThird page text");
    EXPECT_EQ(TextSanitizer::sanitize(text), "First page line one First page line two Third page text");
}

TEST(PdfExtractor, GivesNothingForAPageOfOnlyAnImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.pdf");
    fixtures::writePdf(path, {}, true);
    PdfExtractor extractor;
    EXPECT_TRUE(TextSanitizer::sanitize(extractor.extract(path).text).isEmpty());
}

TEST(PdfExtractor, FailsOnDataThatIsNoPdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pdf");
    fixtures::writeFile(path, "%PDF-1.4 this is not really a PDF");
    PdfExtractor extractor;
    EXPECT_EQ(failureOf([&] { extractor.extract(path); }),
              "Exception: The PDF file could not be opened; it may be damaged.");
}

// What a reader's eye skips on a printed page is not read aloud: running heads that differ on odd
// and even pages and carry the page number, a journal footer, page numbers in several dresses,
// a contents page with dot leaders and its heading. A sentence broken by the page break is one sentence again.
TEST(PdfExtractor, LeavesOutPageFurnitureAndJoinsSentencesAcrossPages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("novel.pdf");
    const QString footer = QStringLiteral("Journal of Small Tests, Vol. 3, 2024");
    fixtures::writeLaidOutPdf(
        path,
        {
            { { "THE QUIET HOUSE" },
              { "Contents", "1 Arrival . . . . . . . . . . . . 2", "2 The Garden .................. 3",
                "The story starts here." },
              { footer, "- 1 -" } },
            { { "CHAPTER TWO 2" },
              { "She walked up the hill in 1999, counting 13 windows,", "wondering what was going" },
              { footer, "Page 2" } },
            { { "THE QUIET HOUSE" }, { "to happen next.", "42", "The door was open." }, { footer, "3" } },
            { { "CHAPTER TWO 4" }, { "Nobody answered." }, { footer, "[4]" } },
        });
    PdfExtractor extractor;
    EXPECT_EQ(TextSanitizer::sanitize(extractor.extract(path).text),
              "The story starts here. She walked up the hill in 1999, counting 13 windows, wondering "
              "what was going to happen next. 42 The door was open. Nobody answered.");
}

// A line that repeats only in the middle of pages is text, and two pages are enough to tell a
// running head; a single page keeps its first and last lines unless they are page numbers.
TEST(PdfExtractor, KeepsRepeatedBodyLinesAndLoneEdgeLines)
{
    QTemporaryDir dir;
    const QString two = dir.filePath("two.pdf");
    fixtures::writeLaidOutPdf(two,
                              {
                                  { { "Annual Report" }, { "First line.", "Chorus.", "Second line." }, { "1" } },
                                  { { "Annual Report" }, { "Third line.", "Chorus.", "Fourth line." }, { "2" } },
                              });
    PdfExtractor extractor;
    EXPECT_EQ(TextSanitizer::sanitize(extractor.extract(two).text),
              "First line. Chorus. Second line. Third line. Chorus. Fourth line.");

    const QString one = dir.filePath("one.pdf");
    fixtures::writeLaidOutPdf(one, { { { "A Title" }, { "Body text." }, { "Closing words", "7" } } });
    EXPECT_EQ(TextSanitizer::sanitize(extractor.extract(one).text), "A Title\n\nBody text.\n\nClosing words");
}
