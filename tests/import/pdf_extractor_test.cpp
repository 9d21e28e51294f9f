// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/pdf_extractor.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "import/text_sanitizer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PdfExtractor, JoinsNonEmptyPagesWithOneLineFeed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("three.pdf");
    fixtures::writePdf(path, { "First page line one\nFirst page line two", "", "Third page text" });
    PdfExtractor extractor;
    const QString text = await(extractor.extract(path));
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
    EXPECT_TRUE(TextSanitizer::sanitize(await(extractor.extract(path))).isEmpty());
}

TEST(PdfExtractor, FailsOnDataThatIsNoPdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pdf");
    fixtures::writeFile(path, "%PDF-1.4 this is not really a PDF");
    PdfExtractor extractor;
    EXPECT_EQ(awaitFailure(extractor.extract(path)), "Exception: The PDF file could not be opened; it may be damaged.");
}
