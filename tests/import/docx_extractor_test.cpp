// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/docx_extractor.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "import/text_sanitizer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DocxExtractor, JoinsParagraphsWithSingleLineFeeds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.docx");
    fixtures::writeDocx(path,
                        { fixtures::docxParagraph({ "First paragraph." }), fixtures::docxParagraph({}),
                          fixtures::docxParagraph({ "Sec", "ond", " paragraph." }),
                          fixtures::docxParagraph({ " spaced " }), fixtures::docxParagraph({ "Third &amp; last." }) });
    DocxExtractor extractor;
    const QString text = await(extractor.extract(path));
    EXPECT_EQ(text, "First paragraph.\nSecond paragraph.\n spaced \nThird & last.");
    EXPECT_EQ(TextSanitizer::sanitize(text), "First paragraph. Second paragraph. spaced Third & last.");
}

TEST(DocxExtractor, CollectsOnlyTextElements)
{
    struct Case
    {
        const char *name;
        QString xml;
        QString expected;
    };
    const Case cases[] = {
        { "a tab between runs joins them directly",
          "<w:p><w:r><w:t>left</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>right</w:t></w:r></w:p>", "leftright" },
        { "breaks add nothing", "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r></w:p>", "ab" },
        { "attributes on w:t", "<w:p><w:r><w:t xml:space=\"preserve\">  kept  </w:t></w:r></w:p>", "  kept  " },
        { "self-closing w:t holds nothing", "<w:p><w:r><w:t/><w:t xml:space=\"preserve\"/><w:t>x</w:t></w:r></w:p>",
          "x" },
        { "tables: w:tbl, w:tr, w:tc are not text",
          "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "cell" },
        { "curly quotes in UTF-8", QString::fromUtf8("<w:p><w:r><w:t>\xE2\x80\x9Chi\xE2\x80\x9D</w:t></w:r></w:p>"),
          QString::fromUtf8("\xE2\x80\x9Chi\xE2\x80\x9D") },
        { "paragraph properties end at the nearest </w:p>",
          "<w:p><w:pPr/><w:r><w:t>one</w:t></w:r></w:p>\n<w:p><w:r><w:t>two</w:t></w:r></w:p>", "one\ntwo" },
        { "no paragraphs", "<w:document/>", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DocxExtractor::_extractTextFromXml(c.xml), c.expected) << c.name;
}

TEST(DocxExtractor, GivesNothingWithoutTheMainPart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.docx");
    fixtures::writeZip(path, { { "Word/Document.xml", "<w:p><w:t>wrong case</w:t></w:p>" }, { "other.xml", "<x/>" } });
    DocxExtractor extractor;
    EXPECT_EQ(await(extractor.extract(path)), "");
}
