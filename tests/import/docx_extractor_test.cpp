// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/docx_extractor.h"
#include "import/extraction_failure.h"
#include "import/text_sanitizer.h"
#include "support/document_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every Word paragraph is a paragraph of the text, so headings and list items never run into the
// sentence after them.
TEST(DocxExtractor, KeepsEveryParagraphApart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.docx");
    // Five paragraphs go in and four come out: the one without runs leaves no extra blank line.
    // Three runs join to "Second paragraph." with nothing put between them, since Word may split a
    // word over runs. The outer spaces of " spaced " go, and &amp; comes out as a plain ampersand.
    fixtures::writeDocx(path,
                        { fixtures::docxParagraph({ "Results" }), fixtures::docxParagraph({}),
                          fixtures::docxParagraph({ "Sec", "ond", " paragraph." }),
                          fixtures::docxParagraph({ " spaced " }), fixtures::docxParagraph({ "Third &amp; last." }) });
    DocxExtractor extractor;
    const QString text = extractor.extract(path).text;
    EXPECT_EQ(text, "Results\n\nSecond paragraph.\n\nspaced\n\nThird & last.");
    // The extractor's output has to be a fixed point of the sanitizer: if sanitizing changed the
    // blank lines or the spacing here, the paragraphs checked above would not survive that step.
    EXPECT_EQ(TextSanitizer::sanitize(text), text);
}

// Calls the static _extractTextFromXml on bare markup, so no archive is involved. The fragments
// declare no namespaces, some have two top-level elements and one is cut off, so a strict XML
// parser would reject them; the extraction has to work from the tags as written.
TEST(DocxExtractor, CollectsOnlyTextElements)
{
    struct Case
    {
        // Printed when a case fails; it takes no part in the comparison.
        const char *name;
        QString xml;
        QString expected;
    };
    // Spacing is the subtle part. In "H 2 O is water" the subscript gets a space on both sides,
    // while the baseline run joins "wa" and "ter". In "100 0.75 units" the last run brings its own
    // space and no second one appears. The text box comes first because its inner paragraph closes
    // before the outer one, which then yields "Before after."; reading mc:Fallback too would give
    // "Boxed text." twice. A self-closing w:t must not count as an opening tag, or the markup
    // after it would be taken for its text.
    const Case cases[] = {
        { "a tab between runs is a word break",
          "<w:p><w:r><w:t>Notes:</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>This</w:t></w:r></w:p>", "Notes: This" },
        { "line and carriage breaks are word breaks",
          "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:t>c</w:t></w:r></w:p>", "a b c" },
        { "attributes on w:t", "<w:p><w:r><w:t xml:space=\"preserve\">  kept  </w:t></w:r></w:p>", "kept" },
        { "self-closing w:t holds nothing", "<w:p><w:r><w:t/><w:t xml:space=\"preserve\"/><w:t>x</w:t></w:r></w:p>",
          "x" },
        { "tables: w:tbl, w:tr, w:tc are not text",
          "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "cell" },
        { "curly quotes in UTF-8", QString::fromUtf8("<w:p><w:r><w:t>\xE2\x80\x9Chi\xE2\x80\x9D</w:t></w:r></w:p>"),
          QString::fromUtf8("\xE2\x80\x9Chi\xE2\x80\x9D") },
        { "paragraph properties end at the nearest </w:p>",
          "<w:p><w:pPr/><w:r><w:t>one</w:t></w:r></w:p>\n<w:p><w:r><w:t>two</w:t></w:r></w:p>", "one\n\ntwo" },
        { "a superscript is its own word",
          "<w:p><w:r><w:t>100</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>0.75</w:t></w:r>"
          "<w:r><w:t> units</w:t></w:r></w:p>",
          "100 0.75 units" },
        { "so is a subscript, and baseline runs stay joined",
          "<w:p><w:r><w:t>H</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr><w:t>2</w:t></w:r>"
          "<w:r><w:t>O is wa</w:t></w:r><w:r><w:rPr><w:vertAlign "
          "w:val=\"baseline\"/></w:rPr><w:t>ter</w:t></w:r></w:p>",
          "H 2 O is water" },
        { "a text box is read once, from its first form",
          "<w:p><w:r><w:t>Before </w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
          "<w:txbxContent><w:p><w:r><w:t>Boxed text.</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice>"
          "<mc:Fallback><w:pict><v:textbox><w:txbxContent><w:p><w:r><w:t>Boxed text.</w:t></w:r></w:p>"
          "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after.</w:t></"
          "w:r></w:p>",
          "Boxed text.\n\nBefore after." },
        { "equations are not read",
          "<w:p><m:oMathPara><m:oMath><m:r><m:t>x=1</m:t></m:r></m:oMath></m:oMathPara></w:p>", "" },
        { "deleted text of tracked changes is not read",
          "<w:p><w:r><w:t>kept</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>", "kept" },
        { "text of a paragraph the markup never closes is kept",
          "<w:p><w:r><w:t>whole</w:t></w:r></w:p><w:p><w:r><w:t>cut off", "whole\n\ncut off" },
        { "no paragraphs", "<w:document/>", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DocxExtractor::_extractTextFromXml(c.xml), c.expected) << c.name;
}

// An archive that opens but lacks the main part gives empty text, not a failure. Entry names are
// compared with case, so "Word/Document.xml" does not stand in for "word/document.xml".
TEST(DocxExtractor, GivesNothingWithoutTheMainPart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.docx");
    fixtures::writeZip(path, { { "Word/Document.xml", "<w:p><w:t>wrong case</w:t></w:p>" }, { "other.xml", "<x/>" } });
    DocxExtractor extractor;
    EXPECT_EQ(extractor.extract(path).text, "");
}

// Automatic list numbers are read as printed; bullets are not read; nested levels count on their
// own and restart under a new parent item.
TEST(DocxExtractor, SpeaksListNumbersAsPrinted)
{
    // Builds one list paragraph. The markers are filled in ascending order, so the level goes in
    // before numId although the parameters come the other way round. The text goes in last, so a
    // percent sign in it could not be taken for a marker.
    const auto item = [](int numId, int level, const QString &text) {
        return QStringLiteral("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr></w:pPr>"
                              "<w:r><w:t>%3</w:t></w:r></w:p>")
            .arg(level)
            .arg(numId)
            .arg(text);
    };
    // A paragraph's numId leads to a w:num, which names the w:abstractNum that holds the levels: 1
    // to 10, 2 to 11, 3 to 12. The two sets of ids differ, so skipping the middle step would find
    // no level. In w:lvlText, %1 stands for the counter of level 0 and %2 for that of level 1, so
    // "%2)" with lowerLetter prints "a)". List 2 starts at 4 in upperRoman, hence "IV.".
    const QByteArray numbering
        = "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:abstractNum w:abstractNumId=\"10\">"
          "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
          "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText "
          "w:val=\"%2)\"/></w:lvl>"
          "</w:abstractNum>"
          "<w:abstractNum w:abstractNumId=\"11\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4\"/>"
          "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
          "<w:abstractNum w:abstractNumId=\"12\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
          "<w:lvlText w:val=\"&#61623;\"/></w:lvl></w:abstractNum>"
          "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
          "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"11\"/></w:num>"
          "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"12\"/></w:num>"
          "</w:numbering>";
    QTemporaryDir dir;
    const QString path = dir.filePath("lists.docx");
    // The order of the items matters because the counters run through the document. "Second step."
    // resets level 1, so "Its detail." gets "a)"; without the reset it would be "c)". List 2
    // counts apart from list 1. A numId of 0 has no w:num and means no number.
    fixtures::writeDocx(path,
                        { item(1, 0, "First step."), item(1, 1, "Detail."), item(1, 1, "Another detail."),
                          item(1, 0, "Second step."), item(1, 1, "Its detail."), item(2, 0, "Part four."),
                          item(2, 0, "Part five."), item(3, 0, "A bullet."), item(0, 0, "Numbering switched off.") },
                        { { "word/numbering.xml", numbering } });
    DocxExtractor extractor;
    // Splitting at blank lines also checks that each number shares a paragraph with its item. The
    // parentheses around the QStringList are needed: the macro would otherwise split its arguments
    // at the commas inside the braces.
    EXPECT_EQ(extractor.extract(path).text.split("\n\n"),
              (QStringList { "1. First step.", "a) Detail.", "b) Another detail.", "2. Second step.", "a) Its detail.",
                             "IV. Part four.", "V. Part five.", "A bullet.", "Numbering switched off." }));
}

// Footnotes and endnotes are kept, after the body under a spoken heading, numbered in the order
// the body cites them; Word's separator notes are not notes.
TEST(DocxExtractor, ReadsFootnotesAndEndnotesAfterTheBody)
{
    // Note 2 is stored before note 1, so reading in file order would give the wrong sequence. The
    // continuation separator holds "--", which would show in the result if it were read as a note.
    // The two paragraphs of note 1 become one, joined by a space, so the number covers the whole
    // note.
    const QByteArray footnotes
        = "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
          "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:t>--</w:t></w:r></w:p></w:footnote>"
          "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> The second "
          "source.</w:t></w:r></w:p></w:footnote>"
          "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>The first source,</w:t></w:r></w:p>"
          "<w:p><w:r><w:t>over two paragraphs.</w:t></w:r></w:p></w:footnote>"
          "</w:footnotes>";
    // This endnote has the same id as a footnote. The two kinds must be looked up separately, and
    // the endnote numbers begin again at 1.
    const QByteArray endnotes
        = "<w:endnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:endnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:endnote>"
          "<w:endnote w:id=\"1\"><w:p><w:r><w:t>An endnote.</w:t></w:r></w:p></w:endnote></w:endnotes>";
    // A citation is a superscript run without text. It must leave no mark or extra space in the
    // body: "A claim." and " Another." meet with the single space of the second run.
    const QString cite = QStringLiteral("<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                                        "<w:footnoteReference w:id=\"%1\"/></w:r>");
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.docx");
    fixtures::writeDocx(path,
                        { "<w:p><w:r><w:t>A claim.</w:t></w:r>" + cite.arg(1)
                              + "<w:r><w:t xml:space=\"preserve\"> Another.</w:t></w:r>" + cite.arg(2) + "</w:p>",
                          "<w:p><w:r><w:t>The end.</w:t></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>" },
                        { { "word/footnotes.xml", footnotes }, { "word/endnotes.xml", endnotes } });
    DocxExtractor extractor;
    EXPECT_EQ(extractor.extract(path).text.split("\n\n"),
              (QStringList { "A claim. Another.", "The end.", "Notes", "1. The first source, over two paragraphs.",
                             "2. The second source.", "Endnotes", "1. An endnote." }));
}
