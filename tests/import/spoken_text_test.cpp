// SPDX-License-Identifier: GPL-3.0-or-later
// What the voice is given for small documents of each format, through the real extractors, the
// sanitizer, the chunker and the speech text preprocessor: pauses where the page has them, list
// numbers with their items, no contents pages, tables a listener can follow, whole words.
#include "import/pdf_extractor.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "import/text_sanitizer.h"
#include "import/word_list.h"
#include "speech/tts_text_preprocessor.h"
#include "support/document_fixtures.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString Boundary = QStringLiteral(" \u2016 ");

// The chunks as the voice hears them, " ‖ " between chunks.
QString spokenText(const QString &raw)
{
    // The steps run in this order: the whole raw text is sanitized once, then cut into chunks, and
    // only then is each chunk preprocessed on its own. The preprocessor therefore never sees
    // across a chunk boundary, and what it adds or removes cannot move one.
    const TextChunker chunker;
    QStringList spoken;
    for (const TextChunk &chunk : chunker.chunk(TextSanitizer::sanitize(raw)))
        spoken.append(TtsTextPreprocessor::process(chunk.text));
    return spoken.join(Boundary);
}

ExtractedDocument extracted(const QString &path, FileType type)
{
    // The factory is a temporary that lives until the end of this statement, so the extraction is
    // finished before the factory goes away. The document comes back by value and depends on
    // neither.
    return TextExtractorFactory().getExtractor(type)->extract(path);
}

// Enough short paragraphs that the chunker packs several into one chunk, as it does with a
// manual's or a slide deck's many short lines; `lead` comes first.
QStringList manyShortParagraphs(const QStringList &lead)
{
    QStringList paragraphs = lead;
    for (int i = 0; i < 14; ++i)
        paragraphs.append(QStringLiteral("Short line %1 here").arg(i));
    return paragraphs;
}

QString htmlParagraphs(const QStringList &paragraphs)
{
    // The text goes between the tags without escaping, so a paragraph with <, > or & must arrive
    // already written as markup.
    QString html;
    for (const QString &paragraph : paragraphs)
        html += QStringLiteral("<p>%1</p>").arg(paragraph);
    return html;
}

// Cases are filled in by position, so a new field in the middle would shift every table below. An
// empty `notHeard` simply skips that check.
struct Case
{
    const char *name;
    FileType type;
    // It gets a path in a fresh temporary directory and must have finished the file when it
    // returns, because extraction follows at once.
    std::function<void(const QString &path)> write;
    QStringList heard; // each is in what the voice is given
    QStringList notHeard; // none of these is
};

// Runs one case from file to voice: write, extract, turn into chunks, then compare. The wanted and
// unwanted parts are plain substrings of the joined chunks, so a part may itself contain the
// boundary to demand a break at that place, or leave it out to demand that its words share a
// chunk. The checks are EXPECTs, so one run reports each part that fails, with the whole spoken
// text beside it.
void expectHeard(const Case &c)
{
    QTemporaryDir dir;
    // The file gets its type's name as extension, but the extractor is picked from `c.type` and
    // not from the path.
    const QString path = dir.filePath(QStringLiteral("doc.") + FileTypes::name(c.type));
    c.write(path);
    const QString spoken = spokenText(extracted(path, c.type).text);
    for (const QString &part : c.heard)
        EXPECT_TRUE(spoken.contains(part)) << c.name << ": no \"" << part.toStdString() << "\" in\n"
                                           << spoken.toStdString();
    for (const QString &part : c.notHeard)
        EXPECT_FALSE(spoken.contains(part)) << c.name << ": \"" << part.toStdString() << "\" in\n"
                                            << spoken.toStdString();
    // A chunk never ends in a list marker: that belongs to the item after it.
    static const QRegularExpression markerAtEnd(QStringLiteral("(?:^|\\s)(?:\\d{1,3}\\.|[a-z]\\)|\\x{2022})$"));
    // This runs for each case on top of its own lists. The pattern wants a line start or a space
    // before the marker, so "2024." at a chunk's end passes, while a sentence ending in " 12."
    // would fail just as a stray "12." does. Fixture sentences should therefore not end a chunk in
    // a number of one to three digits and a full stop.
    for (const QString &chunk : spoken.split(Boundary))
        EXPECT_FALSE(markerAtEnd.match(chunk).hasMatch()) << c.name << ": " << chunk.toStdString();
}

void writeText(const QString &path, const QString &text)
{
    // The fixture writes bytes, so the encoding is settled here: curly quotes and other non-ASCII
    // text reach the extractor as UTF-8.
    fixtures::writeFile(path, text.toUtf8());
}

} // namespace

// A heading, a list item, a table row and a paragraph end with a pause whatever chunk they share.
TEST(SpokenText, PausesAfterHeadingsListItemsRowsAndParagraphs)
{
    // None of the wanted parts here contains a boundary, so each proves two things at once: the
    // pause is there, and it is there inside a single chunk. The fillers make that possible by
    // giving the chunker enough short paragraphs to pack together.
    const Case cases[] = {
        { "an EPUB heading and paragraph on one source line",
          FileType::epub,
          [](const QString &path) {
              // There is no white space between </h2> and <p>, so the pause can come only from the
              // block elements. Were the heading run into the text, "Using Mini-XML Mini-XML"
              // would be heard.
              fixtures::writeEpub(path,
                                  { { "c1", "c1.xhtml",
                                      "<h2>Using Mini-XML</h2><p>Mini-XML provides a read function.</p>"
                                          + htmlParagraphs(manyShortParagraphs({})) } });
          },
          { "Using Mini-XML. Mini-XML provides a read function.", "Short line 0 here. Short line 1 here." },
          { "Using Mini-XML Mini-XML" } },
        { "an EPUB definition list",
          FileType::epub,
          [](const QString &path) {
              // The term has no full stop and gains one; the definition has its own and must not
              // get a second.
              fixtures::writeEpub(path,
                                  { { "c1", "c1.xhtml",
                                      "<dl><dt>build (required)</dt><dd>The build target.</dd></dl>"
                                          + htmlParagraphs(manyShortParagraphs({})) } });
          },
          { "build (required). The build target." },
          {} },
        { "a plain text's chapter heading",
          FileType::txt,
          [](const QString &path) {
              writeText(path,
                        manyShortParagraphs(
                            { "Chapter 3", "A Caucus-Race and a Long Tale", "They were indeed a queer-looking party." })
                            .join(QStringLiteral("\n\n")));
          },
          { "Chapter 3. A Caucus-Race and a Long Tale. They were indeed a queer-looking party." },
          { "Tale They" } },
        { "Word list items",
          FileType::docx,
          [](const QString &path) {
              // Each text becomes a Word paragraph with a single run, and none ends in
              // punctuation, so each stop in the expected string marks the end of a paragraph.
              QStringList paragraphs;
              for (const QString &text : manyShortParagraphs({ "Targets", "build (required)", "install" }))
                  paragraphs.append(fixtures::docxParagraph({ text }));
              fixtures::writeDocx(path, paragraphs);
          },
          { "Targets. build (required). install. Short line 0 here." },
          {} },
        { "an EPUB table's rows",
          FileType::epub,
          [](const QString &path) {
              // Cells are parted by a comma and a row is closed by a full stop, so the row of Rose
              // and Red is heard as "Rose, Red." The caption is closed in the same way before the
              // header row.
              fixtures::writeEpub(path,
                                  { { "c1", "c1.xhtml",
                                      "<table><caption>Flowers</caption><tr><th>Name</th><th>Colour</th></tr>"
                                      "<tr><td>Rose</td><td>Red</td></tr><tr><td>Iris</td><td>Blue</td></tr></table>"
                                          + htmlParagraphs(manyShortParagraphs({})) } });
          },
          { "Flowers. Name, Colour. Rose, Red. Iris, Blue." },
          {} },
    };
    for (const Case &c : cases)
        expectHeard(c);
}

// "2." is read before its item, never after the item before it.
TEST(SpokenText, ReadsListNumbersWithTheirItems)
{
    // The rule under test is that a marker goes with the words after it. A break may come before
    // the marker but not between it and its item, which the general check on chunk ends confirms
    // for each case.
    const Case cases[] = {
        { "numbers after a sentence end in running text",
          FileType::txt,
          [](const QString &path) {
              // All three markers stand in one paragraph, so only the text itself shows where
              // items begin. "2." follows a closing quote and stays in the chunk with the words on
              // both sides of it, while "iv." and "b)" each open a new chunk.
              writeText(path,
                        manyShortParagraphs({ QStringLiteral("Old branches are not \u201Clost.\u201D 2. Support "
                                                             "for tracking them comes next. iv. Then the "
                                                             "fourth. b) And a letter.") })
                            .join(QStringLiteral("\n\n")));
          },
          { u"not \u201Clost.\u201D 2. Support for tracking them comes next. \u2016 iv. Then the fourth. \u2016 b) And"_qs },
          { u"lost.\u201D 2. \u2016"_qs, "fourth. b) \u2016" } },
        { "a numbered heading after a title",
          FileType::txt,
          [](const QString &path) {
              // "Title 2" is given a full stop and then looks just like the list marker "2.",
              // directly before the real marker "1.". Both numbers must be kept, in order, with
              // the heading ending before the first item.
              writeText(path,
                        manyShortParagraphs({ "Title 2", "1. Quisque tristique", "2. Donec sed odio." })
                            .join(QStringLiteral("\n\n")));
          },
          { "Title 2. 1. Quisque tristique. 2. Donec sed odio." },
          {} },
        { "a number that is a paragraph of its own opens the next one",
          FileType::epub,
          [](const QString &path) {
              // The two long paragraphs are there to make the chunker break between them. The lone
              // "2." must then land on the far side of that break; left as a chunk of its own or
              // at the end of the first one, it would also fail the check on chunk ends.
              fixtures::writeEpub(path,
                                  { { "c1", "c1.xhtml",
                                      "<p>The first item is long enough to stand on its own as a chunk "
                                      "of its own, with room to spare for the rest.</p><p>2.</p>"
                                      "<p>Support for tracking the second item is here too, said at "
                                      "length so the paragraphs are not over-split.</p>" } });
          },
          { "\u2016 2. Support for tracking" },
          {} },
        { "PDF list lines",
          FileType::pdf,
          [](const QString &path) {
              // A page is given as its head, body and foot lines, here with only a body. The list
              // lines have no full stops, so the line starts alone must keep "1. It reads the
              // files" from flowing into the next line as wrapped prose would. The colon before
              // the list is kept and gets no stop added.
              fixtures::writeLaidOutPdf(path,
                                        { { {},
                                            { "The tool does three things:", "1. It reads the files",
                                              "2. It counts the words", "\u2022 and prints them" },
                                            {} } });
          },
          { "things: \u2016 1. It reads the files. \u2016 2. It counts the words. \u2016 \u2022 and prints them." },
          { "files 2." } },
    };
    for (const Case &c : cases)
        expectHeard(c);
}

// A manual's paragraph numbers are for finding a paragraph on the page, not for the ear; a list's
// numbers are read.
TEST(SpokenText, LeavesDecorativeParagraphNumbersOut)
{
    // One long full sentence shared by most cases, so that what differs between them is the style,
    // the form of the number or the markup, and not the text.
    const QString prose = QStringLiteral("While live-manual is written in English, it is translated into many "
                                         "languages by its readers.");
    // Each paragraph built here points at list 1, level 0, so paragraphs in one document count on
    // from each other. Both values go through a single `arg` call, which fills them in one pass,
    // so a percent sign in the text is not taken for a placeholder.
    const auto docxNumbered = [](const QString &style, const QString &text) {
        return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/><w:numPr><w:ilvl w:val=\"0\"/>"
                              "<w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>%2</w:t></w:r></w:p>")
            .arg(style, text);
    };
    // Counting starts at 5, so the first numbered paragraph is 5 and the second 6, figures that
    // cannot be mistaken for a count from 1. The "%1" in `levelText` is Word's own placeholder for
    // the level's number; the string is put together with + rather than `arg`, so it reaches the
    // file untouched.
    const auto numbering = [](const char *levelText) {
        return QByteArray("<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                          "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"5\"/>"
                          "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"")
            + levelText + "\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
            + "</w:numbering>";
    };
    // These callbacks capture the helpers and the prose by reference, which works because they are
    // run by the loop below, before this test's locals go away.
    const Case cases[] = {
        { "DOCX bare numbers on body paragraphs of prose",
          FileType::docx,
          [&](const QString &path) {
              // Both paragraphs have the same style and the same bare numbering, yet the outcome
              // differs: the short one is still heard with its 5, while the long sentence loses
              // its 6. The number left out is counted all the same.
              fixtures::writeDocx(
                  path,
                  { docxNumbered("BodyText", "Contact us at the list address."), docxNumbered("BodyText", prose) },
                  { { "word/numbering.xml", numbering("%1") } });
          },
          { "5 Contact us at the list address.", prose },
          { "6 While" } },
        { "DOCX numbers of a list style, and numbers with a full stop",
          FileType::docx,
          [&](const QString &path) {
              // The numbering is the same bare "%1" as in the case before; only the style differs,
              // and that is enough for both 5 and 6 to be read before the same long prose.
              fixtures::writeDocx(path, { docxNumbered("ListParagraph", prose), docxNumbered("ListParagraph", prose) },
                                  { { "word/numbering.xml", numbering("%1") } });
          },
          { "5 While live-manual", "6 While live-manual" },
          {} },
        { "DOCX numbers with a full stop on body paragraphs",
          FileType::docx,
          [&](const QString &path) {
              // Here the level text is "%1.", giving "5.", and the full stop keeps the number even
              // though the paragraph has a body style and long prose.
              fixtures::writeDocx(path, { docxNumbered("Normal", prose) },
                                  { { "word/numbering.xml", numbering("%1.") } });
          },
          { "5. While live-manual" },
          {} },
        { "EPUB paragraph numbers marked by their class",
          FileType::epub,
          [&](const QString &path) {
              // Class and content must both fit before a number is dropped. "para-num" around 6
              // and "pnum" around [7] go; the class "num" around 8 is not enough, and "para-num"
              // around the word Note is kept because that is no number.
              fixtures::writeEpub(
                  path,
                  { { "c1", "c1.xhtml",
                      "<p>See &lt;http://alioth.debian.org/&gt;</p><p><span class=\"para-num\">6</span> " + prose
                          + "</p><p><a class=\"pnum\" id=\"p7\">[7]</a>It is read.</p>"
                            "<p><span class=\"num\">8</span> A number that stays.</p>"
                            "<p><span class=\"para-num\">Note</span> Words that stay.</p>" } });
          },
          { "alioth.debian.org/>. \u2016 While live-manual", "It is read.", "8 A number that stays.",
            "Note Words that stay." },
          { "6 While", "[7]" } },
    };
    for (const Case &c : cases)
        expectHeard(c);
}

// The contents page lists what the listener will hear anyway, with page numbers between.
TEST(SpokenText, LeavesContentsPagesOut)
{
    // Each document also holds real text after its contents, and that text must survive, so
    // dropping too much fails as surely as dropping too little.
    const Case cases[] = {
        { "PDF entries ending in their page numbers",
          FileType::pdf,
          [](const QString &path) {
              // Each full entry ends in a page number without dots before it, and those numbers
              // rise down the page: 1, 13, 19, 27. The bare "1.1" and "1.2" have neither title nor
              // page number, so they can be recognised only by the entries around them.
              fixtures::writeLaidOutPdf(
                  path,
                  { { {},
                      { "Contents", "1 Down the Rabbit-Hole 1", "1.1", "1.2", "2 The Pool of Tears 13",
                        "3 A Caucus-Race and a Long Tale 19", "4 The Rabbit Sends in a Little Bill 27" },
                      {} },
                    { {}, { "Alice was beginning to get very tired." }, {} } });
          },
          { "Alice was beginning to get very tired." },
          { "Pool of Tears", "Contents", "27", "1.1" } },
        { "PDF entries with dot leaders, the next entry's number run into one",
          FileType::pdf,
          [](const QString &path) {
              // The first line should end in page number 1, but the next entry's "1.2." has run
              // into it, so a test for a number at the very end would not be enough. No "Contents"
              // heading helps here either; the dot leaders have to give the page away.
              fixtures::writeLaidOutPdf(path,
                                        { { {},
                                            { "Origins . . . . . . 1 1.2.", "History . . . . . . 5",
                                              "Customs . . . . . . 9", "Today . . . . . . 12" },
                                            {} },
                                          { {}, { "The text itself begins here." }, {} } });
          },
          { "The text itself begins here." },
          { "Origins", "History", ". . ." } },
        { "an EPUB navigation page in the spine",
          FileType::epub,
          [](const QString &path) {
              // The navigation page is listed like a chapter and comes first, so without special
              // care it would be read before the story.
              fixtures::writeEpub(
                  path,
                  { { "nav", "nav.xhtml",
                      "<nav epub:type=\"toc\"><h1>Table of contents</h1><ol><li><a href=\"c1.xhtml\">Loomings"
                      "</a></li><li><a href=\"c2.xhtml\">The Carpet-Bag</a></li></ol></nav>" },
                    { "c1", "c1.xhtml", "<p>Call me Ishmael.</p>" },
                    { "c2", "c2.xhtml", "<p>I stuffed a shirt or two into my old carpet-bag.</p>" } });
          },
          { "Call me Ishmael." },
          { "Loomings", "Table of contents" } },
        { "an EPUB 2 contents page of links",
          FileType::epub,
          [](const QString &path) {
              // Nothing marks this page as navigation; it is recognisable by its heading and by
              // paragraphs that are each nothing but a link. Only c1.xhtml is in the book, so the
              // other two links lead nowhere and the page must still be left out.
              fixtures::writeEpub(path,
                                  { { "toc", "toc.xhtml",
                                      "<h1>Contents</h1><p><a href=\"c1.xhtml\">Chapter I. Loomings</a></p>"
                                      "<p><a href=\"c2.xhtml\">Chapter II. The Carpet-Bag</a></p>"
                                      "<p><a href=\"c3.xhtml\">Chapter III. The Spouter-Inn</a></p>" },
                                    { "c1", "c1.xhtml", "<p>Call me Ishmael.</p>" } });
          },
          { "Call me Ishmael." },
          { "Loomings" } },
        { "a Word table-of-contents field and its styles",
          FileType::docx,
          [](const QString &path) {
              // The field opens in the paragraph of the first entry and closes in that of the
              // third, so "Methods" between them carries no mark of its own: the open field has to
              // be remembered from paragraph to paragraph. The heading and "Appendix 12" lie
              // outside the field and go by their TOC styles. The later "Introduction" is the real
              // heading and is heard, while the entry would have been "Introduction 1".
              fixtures::writeDocx(
                  path,
                  { "<w:p><w:pPr><w:pStyle w:val=\"TOCHeading\"/></w:pPr><w:r><w:t>Contents</w:t></w:r></w:p>",
                    "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
                    "TOC \\o \"1-3\" \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                    "<w:r><w:t>Introduction</w:t></w:r><w:r><w:tab/><w:t>1</w:t></w:r></w:p>",
                    "<w:p><w:r><w:t>Methods</w:t></w:r><w:r><w:tab/><w:t>4</w:t></w:r></w:p>",
                    "<w:p><w:r><w:t>Results</w:t></w:r><w:r><w:tab/><w:t>9</w:t></w:r>"
                    "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
                    "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr><w:r><w:t>Appendix 12</w:t></w:r></w:p>",
                    fixtures::docxParagraph({ "Introduction" }), fixtures::docxParagraph({ "The study begins." }) });
          },
          { "Introduction", "The study begins." },
          { "Introduction 1", "Methods", "Results", "Appendix", "Contents" } },
    };
    for (const Case &c : cases)
        expectHeard(c);
}

// A table row is one sentence, its cells apart; a long table of figures is announced instead.
TEST(SpokenText, ReadsTablesRowByRowAndAnnouncesDataTables)
{
    // The same figures are built twice, as HTML and as Word XML. Only the HTML table gets a header
    // row, which is why it is announced with 30 rows and the Word table with 29.
    QString figures = QStringLiteral("<table><tr><th>Petals</th><th>Internode</th><th>Sepal</th><th>Bract</th>"
                                     "<th>Leaf</th></tr>");
    QStringList wordRows { "<w:tbl>" };
    for (int row = 0; row < 29; ++row) {
        figures += QStringLiteral("<tr>");
        QString wordRow = QStringLiteral("<w:tr>");
        for (int column = 0; column < 5; ++column) {
            // The first cell of row 0 is "5,621498" and its last "5,621502". Each row starts with
            // a figure ending in 621498, so that one string in `notHeard` catches any row that is
            // read out.
            const QString figure = QStringLiteral("%1,%2").arg(row + 5).arg(621498 + column);
            figures += QStringLiteral("<td>%1</td>").arg(figure);
            wordRow += QStringLiteral("<w:tc>%1</w:tc>").arg(fixtures::docxParagraph({ figure }));
        }
        figures += QStringLiteral("</tr>");
        wordRows.append(wordRow + QStringLiteral("</w:tr>"));
    }
    figures += QStringLiteral("</table>");
    wordRows.append("</w:tbl>");

    const Case cases[] = {
        { "an EPUB data table",
          FileType::epub,
          [&](const QString &path) {
              // The header row counts as a row, and its names are left out along with the figures:
              // "Petals" must not be heard. The paragraphs on both sides show that only the table
              // is replaced.
              fixtures::writeEpub(
                  path,
                  { { "c1", "c1.xhtml",
                      "<p>Measured values follow.</p>" + figures + "<p>As the table shows, they vary.</p>" } });
          },
          { "Measured values follow.", "A table of 30 rows and 5 columns.", "As the table shows, they vary." },
          { "621498", "Petals" } },
        { "a Word data table",
          FileType::docx,
          [&](const QString &path) {
              // The fixture takes a list of body elements, so the pieces of the table are first
              // joined with nothing between them into a single element.
              fixtures::writeDocx(
                  path,
                  QStringList { fixtures::docxParagraph({ "Measured values follow." }), wordRows.join(QString()) });
          },
          { "Measured values follow.", "A table of 29 rows and 5 columns." },
          { "621498" } },
        { "a Word table of words",
          FileType::docx,
          [](const QString &path) {
              // A small table of words is read in full. "Author." brings its own full stop and the
              // row must not add another. With so little text around them the rows come as
              // separate chunks, unlike the EPUB rows in the first test, which share one.
              const auto cell = [](const QString &text) {
                  return QStringLiteral("<w:tc>%1</w:tc>").arg(fixtures::docxParagraph({ text }));
              };
              fixtures::writeDocx(path,
                                  { "<w:tbl><w:tr>" + cell("Name") + cell("Role") + "</w:tr><w:tr>" + cell("Ada")
                                        + cell("Author.") + "</w:tr></w:tbl>",
                                    fixtures::docxParagraph({ "After the table." }) });
          },
          { "Name, Role. \u2016 Ada, Author. \u2016 After the table." },
          {} },
    };
    for (const Case &c : cases)
        expectHeard(c);
}

namespace {

// Pages as poppler gives them for a PDF whose lines end in hyphens it did not join itself (it joins
// them only inside one text block): a real file of that kind is too big to keep here.
class LinesPdfReader : public PdfReader
{
public:
    explicit LinesPdfReader(QStringList pages)
        : _pages(std::move(pages))
    {
    }

    // The bytes are ignored, so the pages given to the constructor are what the extractor sees,
    // whatever the file holds. The document takes its own copy of the list and so does not depend
    // on the reader staying alive.
    std::unique_ptr<PdfDocument> open(QByteArray) const override
    {
        class Document : public PdfDocument
        {
        public:
            explicit Document(QStringList pages)
                : _pages(std::move(pages))
            {
            }
            int pageCount() const override { return int(_pages.size()); }
            // The index counts from 0 and must be below `pageCount()`.
            QString pageText(int index) const override { return _pages[index]; }
            // With no title in the metadata, nothing but the page texts can shape the result.
            QString title() const override { return {}; }

        private:
            QStringList _pages;
        };
        return std::make_unique<Document>(_pages);
    }

private:
    QStringList _pages;
};

// Pages as poppler gives their text, and all that a listener hears of the document they make.
struct HeardCase
{
    const char *name;
    // One string per page, with a line feed between the lines of a page.
    QStringList pages;
    QString heard;
};

// Unlike the overload for `Case`, this compares everything heard, boundaries included, so a stray
// word or a moved break fails. It takes the array by reference to let the compiler work out its
// length.
template<size_t N> void expectHeard(const HeardCase (&cases)[N])
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.pdf");
    // The extractor is given a path and its reader is handed bytes, so a file has to be there; a
    // bare PDF header will do, since this reader never looks at it. One file serves all the cases.
    fixtures::writeFile(path, "%PDF-1.4");
    for (const HeardCase &c : cases) {
        // The pages are fixed when the reader is made and the extractor takes ownership of the
        // reader, so each case needs a new pair.
        PdfExtractor extractor(std::make_unique<LinesPdfReader>(c.pages));
        EXPECT_EQ(spokenText(extractor.extract(path).text).toStdString(), c.heard.toStdString()) << c.name;
    }
}

} // namespace

// Letter-spaced words are words (a line of them a heading); a word hyphenated at a line end is one
// word when its halves make one, and keeps its hyphen when the hyphen is its own.
TEST(SpokenText, ReadsLetterSpacedAndHyphenatedWordsWhole)
{
    // The hyphen cases rest on the word list, so the test stops here without one, rather than
    // going on to failures that would seem to be about hyphens.
    ASSERT_TRUE(WordList::available()) << "hunspell-en-us is installed by scripts/setup";
    // These two lookups are the ground for the expected text below: "hyphen-" and "ated" join
    // because "hyphenated" is listed, while "well-" and "known" keep their hyphen because
    // "wellknown" is not. A word list that differs on them shows up here first.
    EXPECT_TRUE(WordList::contains(u"hyphenated"));
    EXPECT_FALSE(WordList::contains(u"wellknown"));
    // Seven spaced letters make a word in both places, "PREFACE" and "Chapter", while the three of
    // "A B C" stay apart. Only the one alone on its line becomes a heading, with a stop and a
    // chunk break. The second case carries "in-" over the page end to give "index", and leaves
    // alone a dash with spaces around it.
    const HeardCase cases[] = {
        { "a letter-spaced heading",
          { "P R E F A C E\nIt is the A B C of it, said C h a p t e r." },
          "PREFACE. \u2016 It is the A B C of it, said Chapter." },
        { "hyphens at line and page ends",
          { "This is a hyphen-\nated word, and a well-\nknown one, and an in-",
            "dex of the Anglo-\nSaxon kings - and a dash." },
          "This is a hyphenated word, and a well-known one, and an index of the Anglo-Saxon kings - and a dash." },
    };
    expectHeard(cases);
}

// A page's own number is no word of its text, wherever poppler put it; a number that is not the
// page's stays.
TEST(SpokenText, LeavesPageNumbersInsideThePdfTextStreamOut)
{
    struct LinesCase
    {
        const char *name;
        QStringList pages;
        QStringList heard;
        QStringList notHeard;
    };
    // In the first case page 4 starts with "-42.2.", which is its own number 4 stuck to the
    // section number "2.2.", so only "-4" may go. On page 3 the "-8" stays because 8 is not that
    // page's number. The third case guards the near misses: "-30" on page 3 must not lose its
    // "-3", and "-4" on page 4 stays where a space follows it. In the last case only page 1
    // carries its own number, which is too little to go by.
    const LinesCase cases[] = {
        { "numbers glued to the words after them",
          { "- 1 -\nA first page of plain words.", "Keep a thousand files! -2The necessity of it is plain.",
            "Here one can -8also see it.\n- 3 -", "-42.2. Tracking Third-Party Sources\nIt goes on." },
          { "a thousand files! The necessity", "one can -8also see", "2.2. Tracking Third-Party" },
          { "-2", "-4", "3 -" } },
        { "\"Page N\" inside a line and alone mid-page",
          { "Page 1\nOne begins.", "Two goes on. Page 2 And on.", "Three\nPage 3\nand more.", "Four. Page 4" },
          { "Two goes on. And on.", "Three and more." },
          { "Page" } },
        { "numbers that are not the page's",
          { "Page 1\nIt was -2 degrees.", "Page 2\nOn page 7 -7more text, see Page 2 below.",
            "Page 3\nA line -30 degrees.", "Page 4\nSee -4 as a number." },
          { "It was -2 degrees.", "-7more text, see Page 2 below.", "-30 degrees", "See -4 as a number." },
          {} },
        { "too few pages agree to know the numbering",
          { "It is -1Here.", "Two -5There." },
          { "-1Here", "-5There" },
          {} },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.pdf");
    fixtures::writeFile(path, "%PDF-1.4");
    for (const LinesCase &c : cases) {
        PdfExtractor extractor(std::make_unique<LinesPdfReader>(c.pages));
        // Chunk breaks are turned into plain spaces because this test is about words; parts such
        // as "Three and more." should match wherever the chunker happens to cut.
        const QString spoken = spokenText(extractor.extract(path).text).replace(Boundary, QStringLiteral(" "));
        for (const QString &part : c.heard)
            EXPECT_TRUE(spoken.contains(part)) << c.name << ": no \"" << part.toStdString() << "\" in\n"
                                               << spoken.toStdString();
        for (const QString &part : c.notHeard)
            EXPECT_FALSE(spoken.contains(part)) << c.name << ": \"" << part.toStdString() << "\" in\n"
                                                << spoken.toStdString();
    }
}

// A footnote at the foot of a page is read after the paragraph it cuts, and its citation mark is
// not read; a page that ends its sentence, or a numbered line nobody cites, is left as it is.
TEST(SpokenText, ReadsFootnotesAfterTheParagraphTheyInterrupt)
{
    // Two things together move a note: its mark is cited in the text, and the page breaks off in
    // mid-sentence. In the first case "so that" runs on to "it can tell", the note follows that
    // finished sentence, and "files1" loses its 1. The second keeps two notes in order and joins
    // the one that wraps. In the third the sentence ends on its page, so even the mark in "files1"
    // stays; in the fourth nothing cites 2, so the line is read as part of the sentence.
    const HeardCase cases[] = {
        { "a numbered footnote inside a sentence over the page",
          { "The tool reads a thousand\nfiles1 and counts them, so that\n1 A file is a named sequence of bytes.",
            "it can tell how many there are.\nThe next paragraph." },
          "The tool reads a thousand files and counts them, so that it can tell how many there are. \u2016 1 A "
          "file is a named sequence of bytes. \u2016 The next paragraph." },
        { "two notes, a dagger and a superscript, one over two lines",
          { "Paris\u2020 was the capital and Lyon\u00B2 was\n\u2020 Since the year 987, or\nthereabouts.\n\u00B2 "
            "Second note.",
            "not, said the scribe." },
          "Paris was the capital and Lyon was not, said the scribe. \u2016 \u2020 Since the year 987, or "
          "thereabouts. \u2016 \u00B2 Second note." },
        { "a page that ends its sentence",
          { "The tool reads files1 and counts them.\n1 A file is named.", "Then it stops." },
          "The tool reads files1 and counts them. \u2016 1 A file is named. \u2016 Then it stops." },
        { "a numbered line that nothing cites",
          { "The steps are these, and\n2 Open the lid", "then go on." },
          "The steps are these, and 2 Open the lid then go on." },
    };
    expectHeard(cases);
}

// A journal's footer that poppler puts inside the page's text is furniture all the same.
TEST(SpokenText, LeavesRunningFootersInsideThePdfPageOut)
{
    // Each page adds its own last digit, giving "June 2010" to "June 2013", so the footer is never
    // the same twice and can be matched only with its numbers set aside.
    const QString footer = QStringLiteral("The R Journal Vol. 6/1, June");
    const Case c { "a footer mid-page",
                   FileType::pdf,
                   [footer](const QString &path) {
                       // A different word per page keeps the first and last body lines from
                       // repeating, so that they cannot be taken for furniture themselves.
                       const QStringList words { "Alpha", "Beta", "Gamma", "Delta" };
                       QList<fixtures::PdfPage> pages;
                       for (int i = 0; i < 4; ++i)
                           pages.append({ { QStringLiteral("A Study of Things") },
                                          { words[i] + " starts the page.", footer + " 201" + QString::number(i),
                                            QStringLiteral("Model 3 fits 12 cases."), "It ends at " + words[i] + "." },
                                          { QString::number(i + 1) } });
                       // Index 2 is the place right after the footer. This line is on two of the
                       // four pages, and "Model 3 fits 12 cases." is on all of them, so both
                       // repeat and contain numbers much as the footer does, yet both must be
                       // heard.
                       pages[0].body.insert(2, QStringLiteral("Table 2 has 40 rows"));
                       pages[1].body.insert(2, QStringLiteral("Table 2 has 40 rows"));
                       fixtures::writeLaidOutPdf(path, pages);
                   },
                   { "Table 2 has 40 rows Model 3 fits 12 cases.", "Gamma starts the page.", "It ends at Delta." },
                   { "Journal", "Study" } };
    expectHeard(c);
}

// Without title metadata the document names itself.
TEST(SpokenText, FindsTheTitleInTheDocument)
{
    // These cases look at the document's title and not at its text, and compare it whole. An empty
    // expected title means that none was found; Qt treats a null string as equal to an empty one,
    // so either will pass.
    struct TitleCase
    {
        const char *name;
        FileType type;
        std::function<void(const QString &path)> write;
        QString title;
    };
    const TitleCase cases[] = {
        { "a Project Gutenberg header", FileType::txt,
          [](const QString &path) {
              // The title goes on over an indented second line, and the line break and indent must
              // shrink to one space. The next case has a "Title:" line too, but without the
              // opening Project Gutenberg line it does not count.
              writeText(path,
                        "The Project Gutenberg eBook of Through the Looking-Glass\r\n\r\n"
                        "Title: Through the Looking-Glass\r\n        and What Alice Found There\r\n\r\n"
                        "Author: Lewis Carroll\r\n\r\nCHAPTER I.\r\n");
          },
          "Through the Looking-Glass and What Alice Found There" },
        { "a plain text without a header", FileType::txt,
          [](const QString &path) { writeText(path, "Title: not a header\n\nJust notes."); }, "" },
        { "the Word Title style", FileType::docx,
          [](const QString &path) {
              // The title is split over two runs, and its parts are joined as they stand: the
              // space before 2024 comes from the second run, where xml:space keeps it.
              fixtures::writeDocx(path,
                                  { "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t>Annual "
                                    "Report</w:t></w:r><w:r><w:t xml:space=\"preserve\"> 2024</w:t></w:r></w:p>",
                                    fixtures::docxParagraph({ "Body text." }) });
          },
          "Annual Report 2024" },
        { "the PDF first page's largest line", FileType::pdf,
          [](const QString &path) {
              // The fourth list holds the lines set in larger type. The two credit lines on the
              // same page must not be taken for the title, nor joined to it.
              fixtures::writeLaidOutPdf(path,
                                        { { {},
                                            { "by Lewis Carroll", "with illustrations by John Tenniel" },
                                            {},
                                            { "Through the Looking-Glass" } },
                                          { {}, { "One thing was certain." }, {} } });
          },
          "Through the Looking-Glass" },
        { "a PDF set in one size", FileType::pdf,
          [](const QString &path) {
              // With all lines the same size none stands out, and the first line must not be used
              // as a guess.
              fixtures::writeLaidOutPdf(path, { { {}, { "Just notes", "and more notes." }, {} } });
          },
          "" },
    };
    for (const TitleCase &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.") + FileTypes::name(c.type));
        c.write(path);
        EXPECT_EQ(extracted(path, c.type).title, c.title) << c.name;
    }
}
