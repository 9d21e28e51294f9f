// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small documents written by the tests themselves: ZIP archives (DOCX, EPUB) with libzip and
// PDFs with QPdfWriter (needs the QGuiApplication of the test main).
namespace fixtures {

struct ArchiveEntry
{
    QString name; // a name ending in "/" is a folder
    QByteArray content;
};

// Writes the entries, in this order, into a new ZIP file (deflated).
void writeZip(const QString &path, const QList<ArchiveEntry> &entries);

// A ZIP file with one entry of `inflatedBytes` zeros, produced on the fly so the test never
// holds the inflated data.
void writeZeroBomb(const QString &path, qint64 inflatedBytes);

// A DOCX whose word/document.xml body holds the given paragraph markup (each a <w:p> element);
// otherParts (word/numbering.xml, word/footnotes.xml, docProps/core.xml, ...) are added as given.
void writeDocx(const QString &path, const QStringList &paragraphXml, const QList<ArchiveEntry> &otherParts = {});
// A paragraph of plain runs.
QString docxParagraph(const QStringList &runs);

// An EPUB: container naming OEBPS/content.opf, a manifest of the chapters and a spine in order.
struct Chapter
{
    QString id;
    QString href;
    QString bodyHtml;
};
void writeEpub(const QString &path, const QList<Chapter> &chapters);
QByteArray xhtml(const QString &bodyHtml);

// One page per string; an empty string gives a page without text. imagePage adds a page that
// holds only a picture.
void writePdf(const QString &path, const QStringList &pages, bool imagePage = false);

// A page laid out like a printed one: head lines at the top margin, body lines from a little
// below, foot lines at the bottom margin (A4).
struct PdfPage
{
    QStringList head;
    QStringList body;
    QStringList foot;
    QStringList large; // lines in 24-point type above the body, as a title page has them
};
// `title` goes into the document information.
void writeLaidOutPdf(const QString &path, const QList<PdfPage> &pages, const QString &title = {});

// Writes the whole file, making its folder first; throws when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes, or none when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace fixtures
