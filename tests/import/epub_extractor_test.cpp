// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/epub_extractor.h"
#include "import/extraction_failure.h"
#include "support/document_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixtures::ArchiveEntry;

namespace {

// The list order of the entries matters to callers that test which of two matching entries is
// found first. The temporary folder goes away on return, by which time the text has been
// extracted.
QString extractArchive(const QList<ArchiveEntry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    fixtures::writeZip(path, entries);
    EpubExtractor extractor;
    return extractor.extract(path).text;
}

// The two-argument arg fills both markers in one pass, so a percent escape inside the manifest,
// such as %20, is not mistaken for a marker.
QByteArray opf(const QString &manifest, const QString &spine)
{
    return QStringLiteral("<package><manifest>\n%1\n</manifest><spine>\n%2\n</spine></package>")
        .arg(manifest, spine)
        .toUtf8();
}

// The attribute name is in upper case, follows a line break and has spaces around its equals sign,
// so each test that uses this entry also needs a tolerant attribute search. The path puts the OPF
// in "OPS/", and the hrefs of its manifest are resolved from there.
const ArchiveEntry container { "META-INF/container.xml",
                               "<container><rootfiles><rootfile media-type=\"x\"\n FULL-PATH = \"OPS/book.opf\"/>"
                               "</rootfiles></container>" };

} // namespace

TEST(EpubExtractor, ReadsTheSpineInOrderFromAnOpfInAFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    fixtures::writeEpub(path,
                        { { "c1", "text/one.xhtml", "<h1>One</h1>\n<p>First chapter.</p>" },
                          { "c2", "text/two.xhtml", "<p>Second chapter.</p>" },
                          { "c3", "text/three.xhtml", "<p>Third chapter.</p>" } });
    EpubExtractor extractor;
    EXPECT_EQ(extractor.extract(path).text, "One\n\nFirst chapter.\n\nSecond chapter.\n\nThird chapter.");
}

// Covers how a spine idref leads through a manifest id to an archive entry, and that a broken link
// on the way drops that one chapter without stopping the rest.
TEST(EpubExtractor, FindsChaptersThroughEscapesCaseAndFileNames)
{
    // "%20" is decoded to a space, while "%zz" is no valid escape and stays as written. Neither
    // the ITEM tag nor the THREE.XHTML name has to match in case. The item without an id cannot be
    // reached from the spine, and the one in single quotes is not recognised, so its text stays
    // out of the result.
    const QString manifest = QStringLiteral("<item id=\"a\" href=\"Chapter%20One.xhtml\"/>\n"
                                            "<item id=\"b\" href=\"../Shared/two.xhtml\" />\n"
                                            "<ITEM id=\"c\" href=\"THREE.XHTML\"/>\n"
                                            "<item id=\"d\" href=\"bad%zzname.xhtml\"/>\n"
                                            "<item id=\"e\" href=\"missing.xhtml\"/>\n"
                                            "<item href=\"noid.xhtml\"/>\n"
                                            "<item id='single' href='single.xhtml'/>");
    // "ghost" has no manifest item and "e" has no archive entry; both are passed over, although
    // they come first. The item marked linear="no" is read in its place like the others.
    const QString spine = QStringLiteral(
        "<itemref idref=\"ghost\"/><itemref idref=\"e\"/><itemref idref=\"a\"/><itemref idref=\"b\" linear=\"no\"/>"
        "<itemref idref=\"c\"/><itemref idref=\"d\"/><itemref idref=\"single\"/>");
    const QString text = extractArchive({
        container,
        { "OPS/book.opf", opf(manifest, spine) },
        { "OPS/Chapter One.xhtml", fixtures::xhtml("<p>one</p>") },
        { "Other/two.xhtml", fixtures::xhtml("<p>two from the first entry with that name</p>") },
        { "Shared/two.xhtml", fixtures::xhtml("<p>two from the shared folder</p>") },
        { "OPS/three.xhtml", fixtures::xhtml("<p>three</p>") },
        { "OPS/bad%zzname.xhtml", fixtures::xhtml("<p>unescaped</p>") },
        { "OPS/single.xhtml", fixtures::xhtml("<p>single quotes do not count</p>") },
    });
    // ".." is not resolved: the last-component rule finds the first "two.xhtml" in archive order.
    EXPECT_EQ(text, "one\n\ntwo from the first entry with that name\n\nthree\n\nunescaped");
}

// Goes down the fallbacks in turn: the OPF named by the container, the first OPF by extension in
// any case, the manifest when the spine is empty, and last the archive's own entries. The NCX is
// left out by the manifest fallback, but a plain .xml file does count in the last one. Name order
// compares character codes, so "A.html" comes before "a.htm". An archive with nothing to read
// gives empty text, not a failure.
TEST(EpubExtractor, FallsBackWhenContainerOrOpfLeadNowhere)
{
    // No container: the first ".opf" entry.
    EXPECT_EQ(extractArchive({ { "x/first.OPF", opf("<item id=\"a\" href=\"a.html\"/>", "<itemref idref=\"a\"/>") },
                               { "y/second.opf", opf("<item id=\"b\" href=\"b.html\"/>", "<itemref idref=\"b\"/>") },
                               { "x/a.html", fixtures::xhtml("<p>from the first opf</p>") },
                               { "y/b.html", fixtures::xhtml("<p>from the second opf</p>") } }),
              "from the first opf");

    // An empty spine: the XHTML-like manifest items in manifest order.
    EXPECT_EQ(extractArchive({ container,
                               { "OPS/book.opf",
                                 opf("<item id=\"n\" href=\"toc.ncx\"/><item id=\"b\" href=\"b.htm\"/>"
                                     "<item id=\"a\" href=\"a.xhtml\"/>",
                                     "") },
                               { "OPS/toc.ncx", "<ncx><text>table of contents</text></ncx>" },
                               { "OPS/a.xhtml", fixtures::xhtml("<p>a</p>") },
                               { "OPS/b.htm", fixtures::xhtml("<p>b</p>") } }),
              "b\n\na");

    // No OPF at all: every XHTML-like file in name order (upper case first).
    EXPECT_EQ(extractArchive({ { "b.xhtml", fixtures::xhtml("<p>lower b</p>") },
                               { "A.html", fixtures::xhtml("<p>upper A</p>") },
                               { "a.htm", fixtures::xhtml("<p>lower a</p>") },
                               { "images/pic.png", "\x89PNG" },
                               { "notes.xml", "<notes>as xml</notes>" } }),
              "upper A\n\nlower a\n\nlower b\n\nas xml");

    // Nothing readable at all.
    EXPECT_EQ(extractArchive({ { "images/pic.png", "\x89PNG" } }), "");
}

TEST(EpubExtractor, SkipsChaptersWithoutText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    // The middle chapter holds just a picture, and its alt text is not read. It must be dropped
    // before the chapters are joined, or two separators in a row would leave four line ends
    // between "Before." and "After.".
    fixtures::writeEpub(path,
                        { { "c1", "one.xhtml", "<p>Before.</p>" },
                          { "c2", "img.xhtml", "<div><img src=\"cover.jpg\" alt=\"Cover\"/></div>" },
                          { "c3", "three.xhtml", "<p>After.</p>" } });
    EpubExtractor extractor;
    EXPECT_EQ(extractor.extract(path).text, "Before.\n\nAfter.");
}

// Calls the static _extractTextFromXhtml on markup alone, so the manifest and spine play no part
// in these cases.
TEST(EpubExtractor, TurnsMarkupIntoParagraphs)
{
    struct Case
    {
        const char *name;
        QString markup;
        QString expected;
    };
    // A bare br gives one line end and a block end gives a blank line; the br with a class simply
    // vanishes, so "c" and "d" join. Tags must go before entities are decoded, or the decoded
    // "<tag>" would be stripped as markup. "&amp;amp;" loses one level and stays "&amp;". The
    // number 0, 1114111 and the overlong number leave nothing, while the unknown &eacute; and the
    // upper-case &#X41; stay as written. The back-link arrow appears both as a character and as
    // &#8617;, which is the same code point, and both links must go.
    const Case cases[] = {
        { "blocks on their own lines are paragraphs", "<body><p>One</p>\n<p>Two</p></body>", "One\n\nTwo" },
        { "blocks on one source line are paragraphs too", "<body><h2>One</h2><p>Two</p><li>Three</li></body>",
          "One\n\nTwo\n\nThree" },
        { "br makes a line end, br with attributes does not", "<body>a<br/>b<BR >c<br class=\"x\"/>d</body>",
          "a\nb\ncd" },
        { "head, script and style never count",
          "<html><head><title>T</title></head><body><script>var x = 1;</script><style>p{}</style>Text</body></html>",
          "Text" },
        { "only the first body counts", "<body>first</body><body>second</body>", "first" },
        { "no body: the whole text", "<div>loose</div>\n<div>text</div>", "loose\n\ntext" },
        { "white space runs become one space, lines are trimmed", "<body><p>  a \t b  </p>\n\n \n<p> c </p></body>",
          "a b\n\nc" },
        { "entities",
          "<body>&lt;tag&gt; &amp;amp; &#8217; &#x2014; &#0; &eacute; &#X41; &#1114111; &#99999999999999999999;</body>",
          QStringLiteral("<tag> &amp; ") + QChar(0x2019) + " " + QChar(0x2014) + " &eacute; &#X41;" },
        // Definition lists, captions and preformatted text end their blocks too; a table row is
        // one paragraph, its cells apart by commas.
        { "a term and its definition", "<body><dl><dt>build (required)</dt><dd>The build target.</dd></dl></body>",
          "build (required)\n\nThe build target." },
        { "table cells",
          "<body><table><caption>Changes</caption><tr><th>Version</th><th>Change</th></tr>"
          "<tr><td>5.6.26</td><td>Permit this.</td></tr></table></body>",
          "Changes\n\nVersion, Change\n\n5.6.26, Permit this." },
        { "figure captions and pre blocks",
          "<body><figure><img/><figcaption>A map</figcaption></figure>"
          "<pre>line one</pre>after</body>",
          "A map\n\nline one\n\nafter" },
        { "superscripts and subscripts are words of their own",
          "<body><p>100<sup>0.75</sup> and H<sub>2</sub>O and x<SUP class=\"s\">2</SUP></p></body>",
          "100 0.75 and H 2 O and x 2" },
        { "footnote back-links are not read",
          u"<body><p>The note.<a href=\"#r1\">\u21A9\uFE0E</a> <a href=\"#r2\">&#8617;</a></p></body>"_qs,
          "The note." },
    };
    // EXPECT_EQ lets the loop run on after a mismatch, so one run reports each failing case by its
    // name.
    for (const Case &c : cases)
        EXPECT_EQ(EpubExtractor::_extractTextFromXhtml(c.markup), c.expected) << c.name;
}

TEST(EpubExtractor, DecodesEntitiesInTableOrder)
{
    // The ampersand is replaced before "&lt;", so "&amp;lt;" first becomes "&lt;" and then "<".
    // Moving the ampersand to the end of the table would stop at "&lt;".
    EXPECT_EQ(EpubExtractor::_decodeHtmlEntities("&amp;lt;"), "<") << "each replacement works on the one before";
    // &nbsp; becomes an ordinary space here, so later white space handling can treat it like any
    // other.
    EXPECT_EQ(EpubExtractor::_decodeHtmlEntities("&quot;&#39;&apos;&nbsp;&hellip;&copy;&reg;&deg;&trade;"),
              QStringLiteral("\"'' ") + QChar(0x2026) + QChar(0xA9) + QChar(0xAE) + QChar(0xB0) + QChar(0x2122));
    // 128512 is hexadecimal 1F600, above FFFF, so it takes two QChars in a QString. Converting the
    // number to a single QChar would lose the character.
    EXPECT_EQ(EpubExtractor::_decodeHtmlEntities("&#128512;"), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(EpubExtractor::_decodeHtmlEntities("&#x1F600;"), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // References without digits, or with a letter among decimal digits, are left untouched. That
    // differs from a well-formed number outside the usable range, which is removed.
    EXPECT_EQ(EpubExtractor::_decodeHtmlEntities("&#;&#x;&#12a;"), "&#;&#x;&#12a;");
}

TEST(EpubExtractor, KeepsUtf8CharactersOfAChapter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    // The characters are spelled as bytes, so the test does not depend on the encoding of the
    // source. They take two and three bytes in UTF-8; reading the chapter as Latin-1 would turn
    // each into several wrong characters.
    fixtures::writeEpub(
        path, { { "c1", "one.xhtml", QString::fromUtf8("<p>Caf\xC3\xA9 \xE2\x80\x9Cna\xC3\xAFve\xE2\x80\x9D</p>") } });
    EpubExtractor extractor;
    EXPECT_EQ(extractor.extract(path).text, QString::fromUtf8("Caf\xC3\xA9 \xE2\x80\x9Cna\xC3\xAFve\xE2\x80\x9D"));
}

TEST(EpubExtractor, FailsOnAFileThatIsNoArchive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    fixtures::writeFile(path, "not a zip");
    EpubExtractor extractor;
    // Unlike an archive without chapters, a file that is no archive must throw. If nothing were
    // thrown, failureOf would record a failure itself and return an empty string, which fails this
    // check as well. Just the start of the message is compared, so what follows it may vary.
    EXPECT_TRUE(failureOf([&] { extractor.extract(path); }).startsWith("Exception: Cannot open the archive"));
}

TEST(EpubExtractor, FindsTheAuthorAndACoverPictureButNoCoverPage)
{
    // Only the leading bytes look like a picture; the rest is filler. The explicit lengths set how
    // many bytes are taken. The two differ in both size and filler, so returning the wrong picture
    // cannot pass.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, 'j');
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(60, 'p');
    const QByteArray chapter = fixtures::xhtml("<p>Text.</p>");
    struct Case
    {
        const char *name;
        QString metadata;
        QString manifest;
        QString author;
        // Compared byte for byte with the archive entry; empty means that no cover is to be found.
        QByteArray cover;
    };
    // The first dc:creator wins, and its entities are decoded. "properties" is a list of words, so
    // "cover-image" has to be found after "svg". In the EPUB 2 form the meta's content is a
    // manifest id, not a path, and it may stand before the name. The third case names the chapter
    // "ch", whose media type is XHTML, so the cover stays empty.
    const QList<Case> cases {
        { "EPUB 3 cover-image, escaped author",
          "<dc:creator id=\"a\">Mary &amp; Percy</dc:creator><dc:creator>Second</dc:creator>",
          "<item id=\"pic\" href=\"images/front.png\" media-type=\"image/png\" properties=\"svg cover-image\"/>",
          "Mary & Percy", png },
        { "EPUB 2 meta naming an item",
          "<dc:creator opf:role=\"aut\">Jane</dc:creator><meta content=\"c\" name=\"cover\"/>",
          "<item id=\"c\" href=\"images/front.jpg\" media-type=\"image/jpeg\"/>", "Jane", jpeg },
        { "a cover page in XHTML is no picture", "<meta name=\"cover\" content=\"ch\"/>", "", "", {} },
        { "neither", "", "", "", {} },
    };
    for (const Case &c : cases) {
        // Built by hand because the opf helper has no place for metadata; this variable hides the
        // helper inside the loop.
        const QByteArray opf = QStringLiteral("<package><metadata>%1</metadata><manifest>%2"
                                              "<item id=\"ch\" href=\"ch.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                              "</manifest><spine><itemref idref=\"ch\"/></spine></package>")
                                   .arg(c.metadata, c.manifest)
                                   .toUtf8();
        QTemporaryDir dir;
        const QString path = dir.filePath("book.epub");
        // Both pictures are in the archive in each case, even when the manifest does not list
        // them. A search for image files by name would therefore find a cover in the last two
        // cases, where none is expected.
        fixtures::writeZip(path,
                           { container,
                             { "OPS/book.opf", opf },
                             { "OPS/ch.xhtml", chapter },
                             { "OPS/images/front.png", png },
                             { "OPS/images/front.jpg", jpeg } });
        const EpubExtractor::Details details = EpubExtractor().detailsOf(path);
        EXPECT_EQ(details.author, c.author) << c.name;
        EXPECT_EQ(details.cover, c.cover) << c.name;
    }
}
