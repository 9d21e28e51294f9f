// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every fuzz target from the same generated documents the tests use:
// make_fuzz_seeds <folder> fills <folder>/<target>/ with one file per seed.
#include "support/document_fixtures.h"
#include "worker_protocol/tts_worker_protocol.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

// Hands back the raw bytes of a document the fixtures have just written to the scratch folder.
// Opened without text mode, so line ends inside an archive or a PDF are not translated.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Creates the target's folder on first use, so main can name a new target without preparing it.
// The index is padded to three digits (7 gives seed_007), and the same index in the same folder
// gives the same path, so callers must not use one twice per folder.
void writeSeed(const QString &folder, int index, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    fixtures::writeFile(QStringLiteral("%1/seed_%2").arg(folder).arg(index, 3, 10, QLatin1Char('0')), bytes);
}

// Texts with the characters the text pipeline treats specially: line ends of every kind, white
// space outside ASCII, invisible characters, surrogate pairs, dashes, quotes and sentence marks.
QList<QString> sampleTexts()
{
    const QString para = QStringLiteral("The quick brown fox jumps over the lazy dog. It was not amused! Why?");
    // 300 words without a sentence mark: 10 × 6 + 90 × 7 + 200 × 8 = 2,290 code units, which is
    // more than one chunk of 2,000 may hold, so the chunker has to split where no sentence ends.
    QString longParagraph;
    for (int i = 0; i < 300; ++i)
        longParagraph += QStringLiteral("word%1 ").arg(i);
    // The opposite case: 30 tiny paragraphs, 260 code units together, which would fit in one
    // chunk. The text ends in a paragraph break, which checkSanitized does not allow to survive
    // sanitizing.
    QString shortLines;
    for (int i = 0; i < 30; ++i)
        shortLines += QStringLiteral("Item %1\n\n").arg(i);
    // Some literals are broken in two before a letter such as the B of BOM or the b of break: a
    // hex escape takes in every hex digit that follows, so these letters would otherwise become
    // part of the last byte. The last two entries are extremes: a single word of 1,200 letters,
    // and white space alone, which has to come out of the sanitizer as an empty text.
    return {
        para,
        para + QStringLiteral("\r\n\r\n") + para + QStringLiteral("\n \n") + para,
        QStringLiteral("Line one\nLine two\r\rThird\tpart\x0B\x0C end"),
        QString::fromUtf8("Soft\xC2\xADhyphen \xEF\xBB\xBF"
                          "BOM \xE2\x80\x8B zero \xEF\xBF\xBD replacement \xEE\x80\x80 private"),
        QString::fromUtf8("No\xC2\xA0\xC2\xA0"
                          "break \xE2\x80\x83 em \xE2\x80\xA8 sep \xE2\x80\xA9 para \xC2\x85 nel"),
        QString::fromUtf8("Emoji \xF0\x9F\x98\x80 and \xF3\xB0\x80\x81 plane 15"),
        QString::fromUtf8("He said \xE2\x80\x9CStop! \xE2\x80\x9D  then left\xE2\x80\x94quickly \xE2\x80\x93 or "
                          "not;ok:fine,, done... . ."),
        QStringLiteral("Heading\n\nA sentence. Another one! A third?\n\nNext heading\n\nMore text here."),
        longParagraph,
        shortLines,
        QString(1200, QLatin1Char('x')) + QStringLiteral(" tail"),
        QStringLiteral("\n\n\n \t \r\n"),
    };
}

} // namespace

// Goes from plain texts over whole documents to worker messages and pronunciation lists. Documents
// are written to a scratch folder by the fixtures, read back as bytes and stored as seeds; the
// rest is built in memory. Returns 2 on wrong usage, before anything is written.
int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform plugin while it is
    // constructed. With the offscreen plugin no display is needed, so this also runs on a build
    // machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // QPdfWriter paints through the GUI module
    // Checked after the application object exists, because Qt takes the options it knows out of
    // argc and argv. What is left must be the program name and one folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Lies inside the output folder, so creating it creates the root too, and it must be gone
    // again before the corpus is used.
    const QString scratch = root + QStringLiteral("/scratch");
    QDir().mkpath(scratch);

    // Runs on across all targets and is never reset. Numbers within one folder may therefore have
    // gaps, but no seed replaces another of the same run.
    int index = 0;
    for (const QString &text : sampleTexts()) {
        // A leading even byte: the text targets read the rest as UTF-8.
        const QByteArray seed = QByteArray(1, '\0') + text.toUtf8();
        // The zero byte also keeps bookLength from repeating the text, as that needs a first byte
        // from 0x40 to 0x4F. A mutation of this one byte is enough to switch it on.
        for (const char *target :
             { "text_sanitizer_fuzz", "text_chunker_fuzz", "tts_text_preprocessor_fuzz", "language_identifier_fuzz" })
            writeSeed(root + QLatin1Char('/') + QLatin1String(target), index, seed);
        // No leading byte here: the seed is the bare UTF-8 text, as a text file would hold it.
        writeSeed(root + QStringLiteral("/txt_decoding_fuzz"), index, text.toUtf8());
        ++index;
    }
    // Paragraphs in other languages and scripts, one mixed, for the language guesser.
    for (const char *text :
         { "Der schnelle braune Fuchs springt \xC3\xBC"
           "ber den faulen Hund, der im Garten liegt.",
           "Le renard brun rapide saute par-dessus le chien paresseux qui dort.",
           "\xD0\x91\xD1\x8B\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD1\x8F \xD0\xBB\xD0\xB8\xD1\x81\xD0\xB0 "
           "\xD0\xBF\xD1\x80\xD1\x8B\xD0\xB3\xD0\xB0\xD0\xB5\xD1\x82 \xD1\x87\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB7 "
           "\xD1\x81\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD1\x83.",
           "Er sagte: \"The meeting is over.\" Dann ging er nach Hause, ohne ein Wort." })
        writeSeed(root + QStringLiteral("/language_identifier_fuzz"), index++, QByteArray(1, '\0') + text);
    // The bytes E9, EF and A0 stand alone here, without the continuation bytes UTF-8 demands, so
    // this seed cannot be decoded as valid UTF-8.
    writeSeed(root + QStringLiteral("/txt_decoding_fuzz"), index++, QByteArray("caf\xE9 na\xEFve \xA0 latin-1"));
    writeSeed(root + QStringLiteral("/txt_decoding_fuzz"), index++, QByteArray("\xEF\xBB\xBFwith a BOM\r\n"));

    const QString docx = scratch + QStringLiteral("/seed.docx");
    // The first body splits a sentence over two runs, which must join without a gap or a break.
    // The second has preserved spaces, a tab, a line break and a paragraph inside a table cell.
    const QList<QStringList> docxBodies = {
        { fixtures::docxParagraph({ QStringLiteral("Hello "), QStringLiteral("world.") }),
          fixtures::docxParagraph({ QStringLiteral("Second paragraph &amp; more.") }) },
        { QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\"> spaced </w:t><w:tab/><w:t>tab</w:t><w:br/>"
                         "<w:t>break</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p>"
                         "</w:tc></w:tr></w:tbl>") },
    };
    for (const QStringList &body : docxBodies) {
        // Both bodies go through the same scratch path, so each document must be read back before
        // the next one is written.
        fixtures::writeDocx(docx, body);
        writeSeed(root + QStringLiteral("/docx_extractor_fuzz"), index++, readFile(docx));
    }

    const QString epub = scratch + QStringLiteral("/seed.epub");
    // The first chapter's name holds an escaped space (%20), and its text mixes named, decimal and
    // hexadecimal character references. The second has a script and a style element beside its
    // paragraph.
    fixtures::writeEpub(epub,
                        { { QStringLiteral("c1"), QStringLiteral("chapter%201.xhtml"),
                            QStringLiteral("<h1>One</h1><p>First &amp; &#8220;quoted&#x201D; &nbsp;text.</p>") },
                          { QStringLiteral("c2"), QStringLiteral("text/two.xhtml"),
                            QStringLiteral("<p>Second<br/>line</p><script>x()</script><style>p{}</style>") } });
    writeSeed(root + QStringLiteral("/epub_extractor_fuzz"), index++, readFile(epub));
    // An archive with a mimetype and a page but no META-INF/container.xml, so nothing in it points
    // to a package document.
    fixtures::writeZip(epub,
                       { { QStringLiteral("mimetype"), "application/epub+zip" },
                         { QStringLiteral("a/b.html"), fixtures::xhtml(QStringLiteral("<p>No container</p>")) } });
    writeSeed(root + QStringLiteral("/epub_extractor_fuzz"), index++, readFile(epub));

    // The same documents as entry descriptions, which the archive targets pack themselves.
    const auto describe = [](const QList<fixtures::ArchiveEntry> &entries) {
        // Builds the form archiveFrom takes apart: entries a with x and b with y become "a\nx", a
        // NUL byte, "b\ny". The first line feed ends the name, so content may hold more of them,
        // but a NUL in the content would start a new entry.
        QByteArray out;
        for (const fixtures::ArchiveEntry &entry : entries) {
            if (!out.isEmpty())
                out += '\0';
            out += entry.name.toUtf8() + '\n' + entry.content;
        }
        return out;
    };
    // Starts with "word/" and not with "PK", so archiveFrom packs it instead of taking it for a
    // finished archive. A mutation then changes the markup itself and leaves the checksums valid.
    writeSeed(root + QStringLiteral("/docx_extractor_fuzz"), index++,
              describe({ { QStringLiteral("word/document.xml"),
                           "<w:document><w:body><w:p w:rsidR=\"1\"><w:r><w:t>Hello </w:t></w:r><w:r><w:t "
                           "xml:space=\"preserve\">world &amp; &#8220;friends&#x201D;.</w:t><w:tab/><w:br/></w:r></w:p>"
                           "<w:p/><w:p><w:r><w:t>Second.</w:t></w:r></w:p></w:body></w:document>" } }));
    // The links are relative to the folder of content.opf: text/chapter%201.xhtml means
    // OEBPS/text/chapter 1.xhtml, and ../c2.html means c2.html at the root. The second page has a
    // reference beyond the 16-bit range (128512, a surrogate pair in a QString), a lone surrogate
    // (D800) and an unknown entity.
    writeSeed(root + QStringLiteral("/epub_extractor_fuzz"), index++,
              describe({ { QStringLiteral("mimetype"), "application/epub+zip" },
                         { QStringLiteral("META-INF/container.xml"),
                           "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
                           "media-type=\"application/oebps-package+xml\"/></rootfiles></container>" },
                         { QStringLiteral("OEBPS/content.opf"),
                           "<package><manifest><item id=\"c1\" href=\"text/chapter%201.xhtml\" "
                           "media-type=\"application/xhtml+xml\"/><item id=\"c2\" href=\"../c2.html\"/>"
                           "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\" linear=\"no\"/>"
                           "</spine></package>" },
                         { QStringLiteral("OEBPS/text/chapter 1.xhtml"),
                           fixtures::xhtml(QStringLiteral("<h1>One</h1><p>First &amp; &#8220;quoted&#x201D; "
                                                          "&nbsp;text.</p><div>Block<br/>break</div>")) },
                         { QStringLiteral("c2.html"),
                           "<html><head><title>t</title><style>p{}</style></head><body><script>x()</script>"
                           "<p>Second &#128512; &#xD800; &bogus; chapter</p></body></html>" } }));

    const QString pdf = scratch + QStringLiteral("/seed.pdf");
    // The empty string in the middle gives a page without text between two that have some.
    fixtures::writePdf(pdf, { QStringLiteral("First page.\nSecond line."), QString(), QStringLiteral("Third page") });
    writeSeed(root + QStringLiteral("/pdf_extractor_fuzz"), index++, readFile(pdf));
    fixtures::writePdf(pdf, { QStringLiteral("Only page") }, true);
    writeSeed(root + QStringLiteral("/pdf_extractor_fuzz"), index++, readFile(pdf));

    // What a worker writes, whole and cut off where a dying one might stop; the first byte sets the
    // size of the pieces the target feeds the rest in.
    using namespace TtsWorkerProtocol;
    std::string stream;
    // Includes text with quotes, a line feed and a non-ASCII letter, paths with spaces, empty
    // fields, and request numbers from 0 up to the largest an unsigned 64-bit integer holds.
    for (const Message &message : std::initializer_list<Message> {
             { 0, ReadyMessage {} },
             { 1, InitMessage { EngineKind::piper, "/m/a b.onnx", "/m/tokens.txt", "/m/espeak-ng-data" } },
             { 2, InitMessage { EngineKind::flite, "cmu_us_slt", "", "" } },
             { 3, SynthesizeMessage { "caf\xC3\xA9, \"quoted\"\nnext line", 1.25, "/c/a b.wav" } },
             { 4, InitializedMessage {} },
             { 5, FailedMessage { "voice not loaded: model missing" } },
             { 6, ResultMessage { "/c/chunk_0_1.0x_v.wav", "/c/chunk_0_1.0x_v.words" } },
             { 7, DisposeMessage {} },
             { 18446744073709551615u, DisposedMessage {} },
         }) {
        const std::string frame = encode(message);
        // Each frame is a seed of its own and is also appended to the stream, where the reader has
        // to find the borders between frames. The zero byte is built by count, since a "\0"
        // literal would be read as an empty string.
        writeSeed(root + QStringLiteral("/worker_message_fuzz"), index++,
                  QByteArray(1, '\0') + QByteArray::fromStdString(frame));
        stream += frame;
    }
    const QByteArray whole = QByteArray::fromStdString(stream);
    // The same stream under different first bytes, then one that lacks its last 7 bytes, so the
    // final frame is incomplete, and one of only 3 bytes.
    for (const QByteArray &seed :
         { QByteArray(1, '\0') + whole, QByteArray(1, '\x06') + whole,
           QByteArray(1, '\x02') + whole.left(whole.size() - 7), QByteArray(1, '\x03') + whole.left(3) })
        writeSeed(root + QStringLiteral("/worker_message_fuzz"), index++, seed);

    // Pronunciation lists in each format we read, with good and bad lines.
    for (const char *list : {
             "# Quillwave pronunciations\nword \"Hermione\" say \"her my oh nee\"\nword case \"LV\" say \"level\"\n"
             "text \"e.g.\" say \"for example\"\nregex \"\\\\bSTR\\\\b\" say \"strength\"\n"
             "word \"Tolkien\" ipa \"\xCB\x88t\xC9\x92lki\xCB\x90n\"\nword \"Zed\" cmu \"z eh1 d\"\n"
             "text \"[sic]\" skip\nregex \"(\" say \"x\"\n",
             "\"Hermione\",0,1,\"her my oh nee\",0\n\"e.g.\",1,0,\"for example\",0\n\"\\bSTR\\b\",2,1,\"strength\",0\n"
             "\"um\",0,1,\"\",0\n\"bad\",9,1,\"x\",0\n",
             "\"Dr.\" \"Doctor\"\n\"*\\bSTR\\b\" \"strength\"\nSt.\tSaint\nMr = Mister\n\"[sic]\" \"\"\n",
         })
        writeSeed(root + QStringLiteral("/pronunciation_list_fuzz"), index++, QByteArray(1, '\0') + QByteArray(list));

    // Only after the last readFile, since the documents are read back from here.
    QDir(scratch).removeRecursively();
    return 0;
}
