// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/heading_finder.h"
#include "import/import_pipeline.h"
#include "import/mark_anchors.h"
#include "import/text_sanitizer.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QDir>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// What a test expects of one chapter: its title, its level and the words it starts with.
struct Expected
{
    QString title;
    // Counts from 1 for the outermost chapters.
    qint64 level;
    // At most 12 characters, cut without regard to words, and fewer when the chunk ends sooner.
    QString firstWords;
};

// The end is exclusive, so a mark with equal start and end gives an empty string. The offsets fit
// the sanitized text only after MarkAnchors::take has rewritten them.
QString marked(const QString &text, const TextMark &mark)
{
    return text.mid(mark.start, mark.end - mark.start);
}

// Each case goes through embed, sanitize and take, then two things are checked: the text is what
// the sanitizer gives without anchors, and each mark still covers its words.
TEST(MarkAnchorsTest, MarksKeepTheirWordsThroughTheSanitizer)
{
    struct Case
    {
        QString raw;
        // Start and exclusive end, so { 0, 9 } is the whole of "Chapter 1".
        QList<std::pair<qsizetype, qsizetype>> ranges; // in the raw text
        QStringList words; // what each range covers after sanitizing
    };
    // In the second case "Part Two" fills 16 to 23, and { 28, 43 } starts on the two spaces before
    // "Text", which stands at 30. In the last case the anchor character counts as a position of
    // the raw text, which puts "c" at 4.
    const QList<Case> cases {
        { "Chapter 1\r\n\r\nIt   was a\ndark night.", { { 0, 9 } }, { "Chapter 1" } },
        { "  Lead in.\n\n\n\n  Part Two  \n\n  Text goes on.",
          { { 16, 24 }, { 28, 43 } },
          { "Part Two", "Text goes on." } },
        // A range that starts on white space begins at the next word, one that ends on it at the last.
        { "one  two   three", { { 3, 10 } }, { "two" } },
        // A point between paragraphs lands at the start of the next one.
        { "First.\n\n\n\nSecond.", { { 7, 7 } }, { "" } },
        // An anchor character already in the text is no anchor.
        { QString("a\uFDD0b c"), { { 4, 5 } }, { "c" } },
    };
    for (const Case &c : cases) {
        TextMarks marks;
        for (const auto &[start, end] : c.ranges)
            marks.append({ TextMark::Kind::Heading, 1, {}, start, end });
        // The ranges are offsets into the raw text, so the anchors have to go in before the
        // sanitizer moves anything.
        QString text = TextSanitizer::sanitize(MarkAnchors::embed(c.raw, marks));
        // Changes both arguments: the anchors leave the text and the marks get their new offsets.
        // Reading the marks before this call would use raw positions on sanitized text.
        MarkAnchors::take(text, marks);
        // A copy, because remove() works in place and c.raw is still needed for the failure
        // messages. Removing the character also covers the case whose raw text holds one already.
        QString plain = c.raw;
        EXPECT_EQ(text, TextSanitizer::sanitize(plain.remove(QChar(0xFDD0)))) << c.raw.toStdString();
        for (qsizetype i = 0; i < marks.size(); ++i)
            EXPECT_EQ(marked(text, marks[i]), c.words[i]) << c.raw.toStdString();
    }
    // An empty range reads as "" wherever it lies, so the point case above cannot tell its place.
    // Here the text from the mark onwards shows that it landed on the next paragraph.
    TextMarks points { { TextMark::Kind::Heading, 1, {}, 8, 8 } };
    QString text = TextSanitizer::sanitize(MarkAnchors::embed("First.\n\n\n\nSecond.", points));
    MarkAnchors::take(text, points);
    EXPECT_EQ(text.mid(points[0].start), "Second.");
}

TEST(HeadingFinderTest, FindsClearHeadingsOnly)
{
    // The chapter names occur twice, first in the contents list and then above their text, and
    // just the second ones may be found. The subtitle follows once on the next line and once as a
    // paragraph of its own; both are joined to the chapter's name. The sentence that begins with
    // "Chapter one" must stay prose.
    const QString book = "Title: A Tale\n\n"
                         "CONTENTS\n\n"
                         "CHAPTER I.\n\n"
                         "CHAPTER II.\n\n"
                         "PREFACE\n\nWhy this was written.\n\n"
                         "CHAPTER I.\nDown the Hole\n\nAlice was tired.\n\n"
                         "CHAPTER II.\n\nThe Pool of Tears\n\n'Curiouser and curiouser!' cried Alice.\n\n"
                         "Chapter one was the best, she thought.\n\n"
                         "XII\n\nThe end came.\n";
    const TextMarks marks = HeadingFinder::find(book);
    QStringList titles;
    for (const TextMark &mark : marks)
        titles << mark.value;
    EXPECT_EQ(titles, QStringList({ "PREFACE", "CHAPTER I. Down the Hole", "CHAPTER II. The Pool of Tears", "XII" }));

    // Near misses: a lone word in capitals, "Chapter 3" inside a paragraph, and a lone numeral.
    // "XII" is a heading in the book above, yet "IV" is none here, so a numeral's form alone does
    // not decide.
    const QString prose
        = "It was a dark night.\n\nNOTE\n\nThe rain fell. Chapter 3 of the\nreport said so.\n\nIV\n\nend\n";
    EXPECT_TRUE(HeadingFinder::find(prose).isEmpty());
}

// The members used below (folders, picker, service, repository) come from ImportPipeline, so each
// test imports through a pipeline of its own.
class ChaptersImportTest : public ::testing::Test, protected ImportPipeline
{
protected:
    QString userPath(const QString &name) const
    {
        // mkpath succeeds when the folder exists already, so userPath may be called any number of
        // times in a test. It creates the folder, never the file.
        QDir(folders.root()).mkpath("user");
        return QDir(folders.root()).filePath("user/" + name);
    }

    // Imports the file and answers its chapters with the words each starts with.
    QList<Expected> importChapters(const QString &path)
    {
        // importFile takes no path, so the picker must have its answer before the call.
        picker.answerWithFile(path);
        const std::optional<ImportResult> result = await(service.importFile());
        // An EXPECT and a plain return, as ASSERT cannot be used in a function that returns a
        // value. An import that fails has thus been reported before the empty list reaches the
        // caller.
        EXPECT_TRUE(result.has_value());
        if (!result)
            return {};
        const qint64 id = *result->document.id;
        // Holds for documents without any heading too: "looked for and none found" is stored apart
        // from "not looked for yet".
        EXPECT_TRUE(await(repository.chaptersLookedFor(id)));
        QList<Expected> out;
        for (const Chapter &chapter : await(repository.chaptersOf(id))) {
            // A chapter's place is a chunk and an offset into that chunk's text, not an offset
            // into the document.
            const std::optional<TextChunk> chunk = await(repository.getChunk(id, chapter.chunkIndex));
            EXPECT_TRUE(chunk.has_value());
            // A chunk that is missing leaves the words empty, so the comparison in the test fails
            // instead of reading an empty optional.
            out.append({ chapter.title, chapter.level, chunk ? chunk->text.mid(chapter.charOffset, 12) : QString() });
        }
        return out;
    }

    // Wraps manifest and spine fragments in a package document and adds the files given. File
    // names count from the root of the archive ("OEBPS/text/one.xhtml"), while manifest hrefs
    // count from the folder of content.opf ("text/one.xhtml"). Both fragments go in unescaped and
    // must be well-formed XML.
    void writeEpub(const QString &path, const QList<fixtures::ArchiveEntry> &files, const QString &manifest,
                   const QString &spine)
    {
        // The EPUB container format wants mimetype as the first entry, so the caller's files are
        // appended after these three.
        QList<fixtures::ArchiveEntry> entries {
            { "mimetype", "application/epub+zip" },
            { "META-INF/container.xml",
              "<?xml version=\"1.0\"?><container version=\"1.0\" "
              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
              "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
              "</rootfiles></container>" },
            { "OEBPS/content.opf",
              QStringLiteral("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                             "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Book</dc:title>"
                             "</metadata><manifest>%1</manifest>%2</package>")
                  .arg(manifest, spine)
                  .toUtf8() },
        };
        entries += files;
        fixtures::writeZip(path, entries);
    }
};

// EXPECT_EQ on two lists compares their elements with this operator, which lookup finds because it
// shares a namespace with Expected.
bool operator==(const Expected &a, const Expected &b)
{
    return a.title == b.title && a.level == b.level && a.firstWords == b.firstWords;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected; otherwise a failed comparison would print raw bytes.
void PrintTo(const Expected &e, std::ostream *os)
{
    *os << e.title.toStdString() << " / " << e.level << " / " << e.firstWords.toStdString();
}

// Three entries lead into one.xhtml: the file itself, the id of a heading, and the id of a div
// around a heading. Levels follow the nesting of the lists.
TEST_F(ChaptersImportTest, Epub3NestedNavigationWithTwoEntriesInOneFile)
{
    const QString path = userPath("nav.epub");
    // The navigation document stands in the spine as well, but no chapter may come from it.
    const QByteArray nav = "<html xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>"
                           "<li><a href=\"text/one.xhtml\">Part One</a><ol>"
                           "<li><a href=\"text/one.xhtml#c1\">The Start</a></li>"
                           "<li><a href=\"text/one.xhtml#c2\">The Middle</a></li></ol></li>"
                           "<li><a href=\"text/two.xhtml\">Part Two</a></li></ol></nav></body></html>";
    writeEpub(
        path,
        { { "OEBPS/nav.xhtml", nav },
          { "OEBPS/text/one.xhtml",
            fixtures::xhtml("<h1>Part One</h1><p>Opening words here.</p><h2 id=\"c1\">The Start</h2>"
                            "<p>Once upon a time.</p><div id=\"c2\"><h2>The Middle</h2><p>Then it rained.</p></div>") },
          { "OEBPS/text/two.xhtml", fixtures::xhtml("<h1>Part Two</h1><p>All was well.</p>") } },
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"one\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"two\" href=\"text/two.xhtml\" media-type=\"application/xhtml+xml\"/>",
        "<spine><itemref idref=\"nav\"/><itemref idref=\"one\"/><itemref idref=\"two\"/></spine>");
    // "Part One" is shorter than 12 characters because the heading is a whole chunk; the words
    // after it belong to the next chunk.
    EXPECT_EQ(importChapters(path),
              (QList<Expected> { { "Part One", 1, "Part One" },
                                 { "The Start", 2, "The Start" },
                                 { "The Middle", 2, "The Middle" },
                                 { "Part Two", 1, "Part Two" } }));
}

// Here the levels come from nested navPoint elements, and the spine's toc attribute names the
// manifest id of the ncx.
TEST_F(ChaptersImportTest, Epub2WithOnlyAnNcx)
{
    const QString path = userPath("ncx.epub");
    const QByteArray ncx = "<ncx><navMap>"
                           "<navPoint id=\"a\"><navLabel><text>First &amp; Best</text></navLabel>"
                           "<content src=\"a.html\"/>"
                           "<navPoint id=\"a1\"><navLabel><text>Inner</text></navLabel><content src=\"a.html#in\"/>"
                           "</navPoint></navPoint>"
                           "<navPoint id=\"b\"><navLabel><text>Second</text></navLabel><content src=\"b.html\"/>"
                           "</navPoint></navMap></ncx>";
    // The bodies hold no heading elements, so the titles must come from the labels and the places
    // from the links. An entry without a fragment starts at the first words of its file.
    writeEpub(path,
              { { "OEBPS/toc.ncx", ncx },
                { "OEBPS/a.html",
                  fixtures::xhtml("<p>Alpha text.</p><p id=\"in\">Inner text is long enough to be "
                                  "text and not a heading, since it goes on and on for more than a "
                                  "hundred and twenty characters in all.</p>") },
                { "OEBPS/b.html", fixtures::xhtml("<p>Beta text.</p>") } },
              "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
              "<item id=\"a\" href=\"a.html\" media-type=\"application/xhtml+xml\"/>"
              "<item id=\"b\" href=\"b.html\" media-type=\"application/xhtml+xml\"/>",
              "<spine toc=\"ncx\"><itemref idref=\"a\"/><itemref idref=\"b\"/></spine>");
    // The entity in the label is decoded to a plain "&". "Inner text i" is the long paragraph cut
    // after 12 characters.
    EXPECT_EQ(importChapters(path),
              (QList<Expected> { { "First & Best", 1, "Alpha text." },
                                 { "Inner", 2, "Inner text i" },
                                 { "Second", 1, "Beta text." } }));
}

// Covers four ways to a heading level: a style's id alone, a style's name, an outline level in the
// style, and one in the paragraph itself.
TEST_F(ChaptersImportTest, DocxHeadingsByStyleIdStyleLevelAndParagraphLevel)
{
    // The style and the text go into the XML unescaped, so they must be free of characters such as
    // & and <.
    const auto styled = [](const QString &style, const QString &text) {
        return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/></w:pPr><w:r><w:t>%2</w:t></w:r></w:p>")
            .arg(style, text);
    };
    const QString path = userPath("headings.docx");
    // "Titre2" is known just by its name "heading 2", "Deep" just by its outline level. Heading1
    // and Heading4 are not defined here, so their ids have to do. Outline levels count from 0: a
    // value of 2 makes level 3.
    const QString styles
        = "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Titre2\"><w:name w:val=\"heading 2\"/>"
          "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Deep\"><w:pPr><w:outlineLvl w:val=\"2\"/>"
          "</w:pPr></w:style></w:styles>";
    fixtures::writeDocx(path,
                        { styled("Heading1", "Getting Started"), fixtures::docxParagraph({ "Read this first." }),
                          styled("Titre2", "Installing"), fixtures::docxParagraph({ "Unpack it." }),
                          styled("Deep", "On Linux"), fixtures::docxParagraph({ "Use the package." }),
                          "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>Using It</w:t></w:r></w:p>",
                          fixtures::docxParagraph({ "Press play." }), styled("Heading4", "Too Deep"),
                          fixtures::docxParagraph({ "Small print." }) },
                        { { "word/styles.xml", styles.toUtf8() } });
    // Level 4 is too deep for the list, so "Too Deep" gives no chapter.
    EXPECT_EQ(importChapters(path),
              (QList<Expected> { { "Getting Started", 1, "Getting Star" },
                                 { "Installing", 2, "Installing" },
                                 { "On Linux", 3, "On Linux" },
                                 { "Using It", 1, "Using It" } }));
}

// A PDF written object by object: one page per text (lines of Helvetica; an empty list makes a
// blank page) and an outline of (title, level, page) entries, children right after their parent.
QByteArray outlinedPdf(const QList<QStringList> &pages, const QList<std::tuple<QString, int, int>> &outline)
{
    QList<QByteArray> objects; // object n is objects[n - 1]
    const auto ref = [](qsizetype n) { return QByteArray::number(n) + " 0 R"; };
    const qsizetype pageCount = pages.size();
    // Numbers are fixed before the objects exist, so they can refer to later ones: 1 to 4 are the
    // catalog, page tree, outline root and font, then come pages, contents and outline items. With
    // 5 pages and 4 entries, pages are 5 to 9, contents 10 to 14 and items 15 to 18. The appends
    // below must keep this order.
    const qsizetype firstPage = 5, firstContents = firstPage + pageCount, firstItem = firstContents + pageCount;
    objects << "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>";
    QByteArray kids;
    for (qsizetype i = 0; i < pageCount; ++i)
        kids += ref(firstPage + i) + ' ';
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects << QByteArray(); // the outline root, once its top entries are known
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (qsizetype i = 0; i < pageCount; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                   "/Contents "
                + ref(firstContents + i) + " >>";
    for (const QStringList &lines : pages) {
        // Starts 72 points in from the left and 72 below the top of the 792-point page; TL sets
        // the 18-point step that T* takes after each line.
        QByteArray stream = "BT /F1 14 Tf 72 720 Td 18 TL";
        // Lines are not escaped, so a backslash or an unpaired parenthesis would break the PDF
        // string. A blank page skips this loop but still gets a valid, empty text block.
        for (const QString &line : lines)
            stream += " (" + line.toLatin1() + ") Tj T*";
        stream += " ET";
        // Length counts the stream's own bytes, without the line breaks next to the stream and
        // endstream keywords.
        objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    }
    // Each entry's parent, previous and next sibling, and children, from the levels.
    const qsizetype entries = outline.size();
    // These hold indexes into outline, with -1 for none; firstItem is added only when the
    // references are written.
    QList<qsizetype> parent(entries, -1), prev(entries, -1), next(entries, -1), first(entries, -1), last(entries, -1),
        children(entries, 0);
    QList<qsizetype> open; // the entry open at each level
    QList<qsizetype> top;
    for (qsizetype e = 0; e < entries; ++e) {
        const int level = std::get<1>(outline[e]);
        // Drops entries at this level or deeper, so the last one left is the parent. With levels
        // 1, 2, 2, 1, entry 2 cuts [0, 1] to [0] and gets parent 0, and entry 3 empties the list
        // and goes to the top. Levels start at 1 and may go down by just one step at a time, or
        // the resize would fill in zeros.
        open.resize(level - 1);
        parent[e] = open.isEmpty() ? -1 : open.last();
        QList<qsizetype> *siblings = &top;
        QList<qsizetype> nested;
        // Earlier entries with the same parent, in outline order, so the last of them is the
        // previous sibling.
        if (parent[e] >= 0) {
            for (qsizetype c = 0; c < e; ++c)
                if (parent[c] == parent[e])
                    nested << c;
            siblings = &nested;
        }
        if (!siblings->isEmpty()) {
            // Both directions are linked at once: the earlier sibling learns its next one only
            // when that one is reached.
            prev[e] = siblings->last();
            next[siblings->last()] = e;
        }
        if (parent[e] >= 0) {
            // The first child is set once, while the last one is overwritten by each later child.
            if (first[parent[e]] < 0)
                first[parent[e]] = e;
            last[parent[e]] = e;
            ++children[parent[e]];
        } else {
            top << e;
        }
        open << e;
    }
    for (qsizetype e = 0; e < entries; ++e) {
        const auto &[title, level, page] = outline[e];
        // Top entries point to the outline root, object 3, as their parent. The page in an entry
        // counts from 0, and the destination is the top left corner of that page.
        QByteArray item = "<< /Title (" + title.toLatin1() + ") /Parent "
            + (parent[e] < 0 ? QByteArray("3 0 R") : ref(firstItem + parent[e])) + " /Dest [" + ref(firstPage + page)
            + " /XYZ 0 792 0]";
        if (prev[e] >= 0)
            item += " /Prev " + ref(firstItem + prev[e]);
        if (next[e] >= 0)
            item += " /Next " + ref(firstItem + next[e]);
        if (first[e] >= 0)
            item += " /First " + ref(firstItem + first[e]) + " /Last " + ref(firstItem + last[e]) + " /Count "
                + QByteArray::number(children[e]);
        objects << item + " >>";
    }
    // Fills the slot kept for object 3. The outline needs at least one entry, as top.first() has
    // no meaning for an empty list.
    objects[2] = "<< /Type /Outlines /First " + ref(firstItem + top.first()) + " /Last " + ref(firstItem + top.last())
        + " /Count " + QByteArray::number(top.size()) + " >>";

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype n = 0; n < objects.size(); ++n) {
        // Taken before the object is appended, since the table must point at its "n 0 obj" line.
        // The header is 9 bytes long, so object 1 is at offset 9.
        offsets << pdf.size();
        pdf += QByteArray::number(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table begins with entry 0, the head of the free list, so it has one entry more than
    // there are objects.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry has to be exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the line break.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

TEST_F(ChaptersImportTest, PdfOutlineWithTwoLevels)
{
    // The outline leads to a page that opens with its title (a heading of its own), to one that
    // does not (the chapter starts at its first word), and to a blank page (the next page's text).
    const QString path = userPath("outline.pdf");
    // Pages count from 0: "Part Two" leads to the blank page 3, so its words are those of page 4.
    fixtures::writeFile(
        path,
        outlinedPdf({ { "Part One", "Opening words of the first part." },
                      { "The Start", "Once upon a time there was a harbour." },
                      { "Then it rained all day long in the valley.", "Nobody went out." },
                      {},
                      { "All was well again by the morning." } },
                    { { "Part One", 1, 0 }, { "The Start", 2, 1 }, { "The Middle", 2, 2 }, { "Part Two", 1, 3 } }));
    EXPECT_EQ(importChapters(path),
              (QList<Expected> { { "Part One", 1, "Part One" },
                                 { "The Start", 2, "The Start" },
                                 { "The Middle", 2, "Then it rain" },
                                 { "Part Two", 1, "All was well" } }));
}

TEST_F(ChaptersImportTest, TextWithAndWithoutHeadings)
{
    const QString withHeadings = userPath("book.txt");
    // The line right under "CHAPTER I." joins the title, while the sentence in the paragraph after
    // "CHAPTER II." does not. Windows line ends must make no difference.
    fixtures::writeFile(withHeadings,
                        "CHAPTER I.\r\nThe Beginning\r\n\r\nIt was a bright cold day in April.\r\n\r\n"
                        "CHAPTER II.\r\n\r\nThe clocks were striking thirteen. It rained.\r\n");
    const QList<Expected> chapters = importChapters(withHeadings);
    EXPECT_EQ(
        chapters,
        (QList<Expected> { { "CHAPTER I. The Beginning", 1, "CHAPTER I. T" }, { "CHAPTER II.", 1, "CHAPTER II." } }));

    const QString without = userPath("plain.txt");
    fixtures::writeFile(without, "Just some words.\n\nAnd more words, with no heading at all.\n");
    // importChapters has already reported a failed import, so an empty list that passes here means
    // a search that found nothing.
    EXPECT_TRUE(importChapters(without).isEmpty());
}

// A heading run together with the paragraph after it would be read out as one sentence with it.
TEST_F(ChaptersImportTest, AHeadingIsAChunkOfItsOwn)
{
    const QString path = userPath("runon.txt");
    fixtures::writeFile(path, "Chapter 1\n\nShe finished off the cake.\n\nChapter 2\n\nCuriouser and curiouser.\n");
    picker.answerWithFile(path);
    const std::optional<ImportResult> result = await(service.importFile());
    ASSERT_TRUE(result.has_value());
    QStringList texts;
    // Compares the whole list of texts, so a missing, merged or misplaced chunk fails as well.
    for (const TextChunk &chunk : await(repository.getChunksForDocument(*result->document.id)))
        texts << chunk.text;
    EXPECT_EQ(texts,
              QStringList({ "Chapter 1", "She finished off the cake.", "Chapter 2", "Curiouser and curiouser." }));
}

} // namespace
