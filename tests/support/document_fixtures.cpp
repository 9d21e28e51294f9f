// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <cstring>
#include <stdexcept>
#include <zip.h>

namespace fixtures {

// Builds sample documents on disk: raw files, zip archives, and DOCX, EPUB and PDF files. The DOCX
// and EPUB writers only put their parts together as text and pass them to writeZip, which keeps
// their order. writeZeroBomb drives libzip itself, because its content is produced by a callback
// while the archive closes. The PDF writers paint lines at fixed positions with QPainter. A raw or
// zip file that cannot be written ends in std::runtime_error.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a QFile creates no folders, so the parents must exist first; mkpath also succeeds
    // when they already do.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture " + path.toStdString());
}

// A file that cannot be opened reads as an empty array, just like a file with no bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an archive already at the path. A name ending in a slash becomes a folder and its
// content is ignored. When two files share a name, the later content replaces the earlier.
void writeZip(const QString &path, const QList<ArchiveEntry> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create zip fixture");
    for (const ArchiveEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (entry.name.endsWith(u'/')) {
            // libzip puts the slash back: "word/" is passed as "word" and stored as "word/".
            zip_dir_add(archive, name.chopped(1).constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip reads the data at zip_close; a malloc'ed copy that libzip frees keeps it alive.
        // An empty buffer is never freed by libzip, so an empty entry gets none.
        void *data = nullptr;
        if (!entry.content.isEmpty()) {
            data = std::malloc(entry.content.size());
            std::memcpy(data, entry.content.constData(), entry.content.size());
        }
        // The final 1 hands the buffer to libzip. A null pointer is accepted here because the
        // length is then 0.
        zip_source_t *source = zip_source_buffer(archive, data, zip_uint64_t(entry.content.size()), 1);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("cannot add zip fixture entry");
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot close zip fixture");
}

namespace {

// Describes a run of zero bytes that is never held in memory as a whole; offset counts the bytes
// handed out since the last open.
struct ZeroSource
{
    qint64 total;
    qint64 offset = 0;
};

// libzip calls this once per command, and the meaning of data and of the result depends on the
// command: a byte count for a read, 0 for plain success, -1 for failure.
zip_int64_t zeroCallback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *state = static_cast<ZeroSource *>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        state->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Never hands out more than what is left. With a total of 10 and a length of 8, the reads
        // give 8, then 2, then 0, which libzip takes as the end.
        const zip_uint64_t n = std::min<zip_uint64_t>(length, zip_uint64_t(state->total - state->offset));
        std::memset(data, 0, n);
        state->offset += qint64(n);
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(state->total);
        // libzip trusts only the fields flagged as valid, so the size counts only with this bit
        // set.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        // Matches the new in writeZeroBomb; the state must not be used after this command.
        delete state;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list must end with -1. Seeking is not offered, so the data can only be read forward
        // from an open.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

} // namespace

// Writes an archive whose only entry inflates to the given number of zero bytes, while memory use
// stays small whatever that number is.
void writeZeroBomb(const QString &path, qint64 inflatedBytes)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create zip fixture");
    zip_source_t *source = zip_source_function(archive, zeroCallback, new ZeroSource { inflatedBytes });
    const zip_int64_t index = zip_file_add(archive, "word/document.xml", source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
        throw std::runtime_error("cannot add zip bomb entry");
    // Must come before zip_close, where the compression happens. Level 1 is the fastest, and zeros
    // still shrink to a small fraction of their size.
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot close zip bomb");
}

// Each string becomes its own run, so "Hel" and "lo" make one paragraph reading "Hello" from two
// text elements. The strings go in unescaped: the caller must escape & and <. The preserve
// attribute keeps spaces at the edges of a run.
QString docxParagraph(const QStringList &runs)
{
    QString xml = QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>");
    for (const QString &run : runs)
        xml += QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(run);
    return xml + QStringLiteral("</w:p>");
}

// The paragraphs go into the body as raw XML, in order. A part in otherParts with the name of a
// built-in one, such as word/styles.xml, replaces it through writeZip. A reader that took text
// from every part would also pick up "not text" from the styles.
void writeDocx(const QString &path, const QStringList &paragraphXml, const QList<ArchiveEntry> &otherParts)
{
    // The prefixes w, mc and m are declared on the root, so paragraphs can use them freely; any
    // other prefix must be declared in the fragment itself.
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                                "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>"
        + paragraphXml.join(QString()).toUtf8() + "<w:sectPr/></w:body></w:document>";
    // Enough of a package for other readers (pandoc in the benchmarks) to accept it.
    writeZip(
        path,
        QList<ArchiveEntry> {
            { "[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>" },
            { "_rels/.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>" },
            { "word/", {} },
            { "word/styles.xml", "<w:styles><w:t>not text</w:t></w:styles>" },
            { "word/document.xml", document } }
            + otherParts);
}

// The body is inserted as it stands and must be well-formed XML. The title and the style rule are
// text outside the body, which a reader of the whole document would pick up too.
QByteArray xhtml(const QString &bodyHtml)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>Head title</title>\n"
           "<style>p { margin: 0 }</style>\n</head>\n<body>\n"
        + bodyHtml.toUtf8() + "\n</body>\n</html>\n";
}

// The chapter order sets the reading order in the spine. Ids must be unique, since the spine
// refers to the manifest by them.
void writeEpub(const QString &path, const QList<Chapter> &chapters)
{
    QString manifest, spine;
    for (const Chapter &chapter : chapters) {
        manifest += QStringLiteral("    <item id=\"%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>\n")
                        .arg(chapter.id, chapter.href);
        spine += QStringLiteral("    <itemref idref=\"%1\"/>\n").arg(chapter.id);
    }
    // Both values are filled in by one arg call, so a href such as "a%20b.xhtml" stays whole; a
    // second chained call would take its %20 for a place marker.
    const QByteArray opf
        = QStringLiteral("<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                         "unique-identifier=\"uid\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                         "<dc:identifier id=\"uid\">fixture</dc:identifier><dc:title>Fixture</dc:title>"
                         "<dc:language>en</dc:language></metadata>\n<manifest>\n%1</manifest>\n"
                         "<spine page-progression-direction=\"ltr\">\n%2</spine>\n</package>\n")
              .arg(manifest, spine)
              .toUtf8();
    // The EPUB container format wants mimetype as the first entry. The full-path in container.xml
    // must match the name of the OPF entry below.
    QList<ArchiveEntry> entries {
        { "mimetype", "application/epub+zip" },
        { "META-INF/container.xml",
          "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n<rootfiles>\n"
          "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
          "</rootfiles>\n</container>\n" },
        { "OEBPS/content.opf", opf },
    };
    // A href is relative to the OPF file, so "c1.xhtml" in the manifest is stored as
    // "OEBPS/c1.xhtml".
    for (const Chapter &chapter : chapters)
        entries.append({ QStringLiteral("OEBPS/") + chapter.href, xhtml(chapter.bodyHtml) });
    writeZip(path, entries);
}

// Each string is one page, and an empty string gives a blank one. Empty lines take no space:
// "a\n\nb" draws a at 60 and b at 80. The optional image page comes last and has no text.
void writePdf(const QString &path, const QStringList &pages, bool imagePage)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one unit is one point, so the coordinates below are in points.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    bool first = true;
    // The writer starts with a page open, so a new one is asked for only from the second page on:
    // three pages take two calls.
    auto nextPage = [&] {
        if (!first)
            writer.newPage();
        first = false;
    };
    for (const QString &page : pages) {
        nextPage();
        int y = 60;
        for (const QString &line : page.split(u'\n', Qt::SkipEmptyParts)) {
            painter.drawText(50, y, line);
            y += 20;
        }
    }
    if (imagePage) {
        nextPage();
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        painter.drawImage(QRect(50, 50, 200, 200), image);
    }
    painter.end();
}

// Draws each page as head, large text, body and foot. Without large text the body starts at 110;
// two large lines move it to 174.
void writeLaidOutPdf(const QString &path, const QList<PdfPage> &pages, const QString &title)
{
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // With no margins, positions count from the paper's edge and the height below is that of the
    // whole sheet, about 842 for A4.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    const int height = writer.height();
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        int y = 40;
        for (const QString &line : pages[p].head) {
            painter.drawText(60, y, line);
            y += 16;
        }
        // A fixed start keeps the text in place however many head lines there are; five of them
        // end at 104, and a sixth would pass this point.
        y = 110;
        if (!pages[p].large.isEmpty()) {
            QFont large = font;
            large.setPointSize(24);
            painter.setFont(large);
            for (const QString &line : pages[p].large) {
                painter.drawText(60, y, line);
                y += 32;
            }
            // The body, the foot and the next page's head rely on the small font being back.
            painter.setFont(font);
        }
        for (const QString &line : pages[p].body) {
            painter.drawText(60, y, line);
            y += 16;
        }
        // Counts back from the bottom so that the last line sits 40 above the edge: at a height of
        // 842, three lines land on 770, 786 and 802.
        y = height - 40 - 16 * int(pages[p].foot.size() - 1);
        for (const QString &line : pages[p].foot) {
            painter.drawText(60, y, line);
            y += 16;
        }
    }
    painter.end();
}

} // namespace fixtures
