// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/zip_reader.h"

#include <QList>
#include <QString>

// The table of contents an EPUB declares: its navigation document (EPUB 3), else its NCX (EPUB 2).
// Each entry with its title, its nesting level (1 for the top), the archive path of the file it
// points into and the anchor in that file (empty for the file's start). Read with regular
// expressions like the rest of the EPUB reading: bad markup gives fewer entries, never a failure.
// Stateless; any thread.
class EpubContents
{
public:
    struct Entry
    {
        QString title;
        int level = 1;
        QString path;
        QString fragment;
    };

    // `opf` is the package document's text and `opfPath` its path in the archive.
    static QList<Entry> read(const QList<ZipEntry> &entries, const QString &opf, const QString &opfPath);

    // The markup with MarkAnchors' anchor character written in front of the element that carries
    // each of the ids (an empty id, or one not found, gets its anchor at the start of the body).
    // `order` receives the indexes of the ids in the order their anchors stand in the markup.
    static QString withAnchors(const QString &markup, const QStringList &ids, QList<qsizetype> &order);

    // A path relative to the folder of `base` (an archive path), with "." and ".." resolved.
    static QString resolve(const QString &base, const QString &href);
};
