// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a ZIP archive: its name exactly as stored ("/" between folders), whether it is a
// folder (a name ending in "/" or "\"), and its decompressed content.
struct ZipEntry
{
    QString name;
    bool isFolder = false;
    QByteArray content;
};

// Reads a whole ZIP archive held in memory. Stateless; safe on any thread.
class ZipReader
{
public:
    // Far above any real book or document (the largest EPUBs with images inflate to a few hundred
    // megabytes) and far below what would take the machine down: a few kilobytes of deflated zeros
    // can otherwise claim gigabytes.
    static constexpr qint64 DefaultMaxInflatedBytes = qint64(1) << 30;

    virtual ~ZipReader() = default;

    // All entries in central-directory order. Fails with Exception when the data is not a
    // readable archive, or when its contents together inflate to more than the limit.
    virtual QList<ZipEntry> readEntries(const QByteArray &archive) const = 0;
};

// libzip underneath.
class LibZipReader : public ZipReader
{
public:
    explicit LibZipReader(qint64 maxInflatedBytes = DefaultMaxInflatedBytes);

    QList<ZipEntry> readEntries(const QByteArray &archive) const override;

private:
    qint64 _maxInflatedBytes;
};
