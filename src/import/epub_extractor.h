// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/zip_reader.h"
#include "text_extractor.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

// EPUB: the chapters in spine order, each XHTML file turned into plain text with paragraph breaks
// (every block a paragraph, every table row one); contents pages are left out. The table of contents
// the book declares (EpubContents) becomes heading marks where its entries point.
// Markup is read with regular expressions, never with an XML parser, so bad markup never fails the
// import; when the container, the OPF or the spine lead nowhere, the fall-backs take over (the first
// ".opf", the XHTML items of the manifest, finally every XHTML-like file in name order).
class EpubExtractor : public TextExtractor
{
public:
    explicit EpubExtractor(std::unique_ptr<ZipReader> reader = std::make_unique<LibZipReader>());

    ExtractedDocument extract(const QString &filePath) const override;

    // The book's text and title (dc:title of its package document) from the archive's bytes.
    ExtractedDocument extractFromArchive(const QByteArray &archive) const;

    // What an audiobook made of the book carries besides its title: the author (the first
    // dc:creator) and the cover picture (the manifest item marked "cover-image", else the one an
    // EPUB 2 <meta name="cover"> names), JPEG or PNG only; each empty when the book has none.
    struct Details
    {
        QString author;
        QByteArray cover;
    };
    Details detailsOf(const QString &filePath) const;
    Details detailsFromArchive(const QByteArray &archive) const;

    // Shared with the DOCX extractor: the entity references the two formats use in practice.
    static QString _decodeHtmlEntities(const QString &text);
    static QString _extractTextFromXhtml(const QString &markup);

private:
    using Entries = QList<ZipEntry>;
    // Item id to href, in order of first appearance.
    using Manifest = QList<std::pair<QString, QString>>;

    static std::optional<QString> _findOpfPath(const Entries &entries);
    static QString _titleFromOpf(const Entries &entries, const QString &opfPath);
    static QString _languageFromOpf(const Entries &entries, const QString &opfPath);
    static QString _extractFromOpf(const Entries &entries, const QString &opfPath);
    // The spine's text as _extractFromOpf makes it, with the book's table of contents as heading
    // marks where its entries point; empty when the book declares no table of contents.
    static ExtractedDocument _extractWithContents(const Entries &entries, const QString &opfPath);
    static Manifest _parseManifest(const QString &opf);
    static QStringList _parseSpine(const QString &opf);
    // The folder the package document's relative paths start from.
    static QString _baseFolderOf(const QString &opfPath);
    // The files of the spine that the archive holds, in reading order.
    static QList<const ZipEntry *> _spineFiles(const Entries &entries, const QString &opf, const QString &baseFolder,
                                               const Manifest &manifest);
    static QString _decodeHref(const QString &href);
    static QString _resolvePath(const QString &baseFolder, const QString &href);
    static const ZipEntry *_findEntry(const Entries &entries, const QString &path);
    static QString _readAsString(const ZipEntry &entry);
    // The text of one chapter file, appended when it has any.
    static void _appendChapter(QStringList &chapters, const ZipEntry &entry);
    static QString _extractFromManifestItems(const Entries &entries, const Manifest &manifest,
                                             const QString &baseFolder);
    static bool _isXhtmlFile(const QString &name);
    static QString _fallbackExtractAllXhtml(const Entries &entries);

    std::unique_ptr<ZipReader> _reader;
};
