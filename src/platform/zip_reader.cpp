// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip_reader.h"

#include "models/app_exception.h"
#include "utils/logging.h"

#include <algorithm>
#include <memory>
#include <zip.h>

namespace {

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct FileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// Real documents deflate to a fraction of their size (text and markup to a fifth or a tenth, the
// most repetitive markup to a fiftieth); only crafted data inflates by more than this per byte
// read. Below the floor, any archive may unpack (small bombs cost little).
constexpr qint64 MaxInflationRatio = 100;
constexpr qint64 InflationFloorBytes = qint64(64) << 20;
// What is made room for ahead of reading an entry, whatever it declares.
constexpr qint64 MaxReservedBytes = qint64(16) << 20;

[[noreturn]] void failTooLarge(qint64 limit)
{
    throw Exception(
        QStringLiteral("The archive unpacks to more than %1 MB and is refused.").arg(limit / (1024 * 1024)));
}

[[noreturn]] void failTooDense()
{
    throw Exception(QStringLiteral("The archive unpacks to more than %1 times its own size, which no document does, "
                                   "and is refused.")
                        .arg(MaxInflationRatio));
}

[[noreturn]] void failLiar(const QString &entry)
{
    throw Exception(
        QStringLiteral("The archive entry %1 unpacks to more than the archive says it holds and is refused.")
            .arg(entry));
}

} // namespace

LibZipReader::LibZipReader(qint64 maxInflatedBytes)
    : _maxInflatedBytes(maxInflatedBytes)
{
}

QList<ZipEntry> LibZipReader::readEntries(const QByteArray &archiveBytes) const
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is not copied: archiveBytes outlives the archive, which is discarded below.
    zip_source_t *source
        = zip_source_buffer_create(archiveBytes.constData(), zip_uint64_t(archiveBytes.size()), 0, &error);
    if (!source) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Exception(QStringLiteral("Cannot read the archive: ") + text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // On failure the source still belongs to us.
        zip_source_free(source);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Exception(QStringLiteral("Cannot open the archive: ") + text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    QList<ZipEntry> entries;
    entries.reserve(count);
    qint64 inflatedTotal = 0;
    // What may come out is bounded by the bytes really there, not by what the archive declares.
    const qint64 denseLimit = std::max(InflationFloorBytes, qint64(archiveBytes.size()) * MaxInflationRatio);

    // A first pass over the sizes the archive declares refuses an honest bomb before anything is
    // inflated; the reading pass below enforces the limits again on what really comes out.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            inflatedTotal += qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(_maxInflatedBytes) + 1));
            if (inflatedTotal > _maxInflatedBytes)
                failTooLarge(_maxInflatedBytes);
            if (inflatedTotal > denseLimit)
                failTooDense();
        }
    }

    inflatedTotal = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntry entry;
        const char *rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        entry.name = rawName ? QString::fromUtf8(rawName) : QString();
        entry.isFolder = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
        if (!entry.isFolder) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            const bool sized
                = zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
            std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
            if (!file)
                throw Exception(QStringLiteral("Cannot read the archive entry %1: %2")
                                    .arg(entry.name, QString::fromUtf8(zip_strerror(archive.get()))));
            if (sized && stat.size > 0)
                entry.content.reserve(qsizetype(std::min<zip_uint64_t>(
                    stat.size, zip_uint64_t(std::min(MaxReservedBytes, _maxInflatedBytes - inflatedTotal)))));
            qint64 entryBytes = 0;
            char buffer[64 * 1024];
            for (;;) {
                const zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer);
                if (read < 0)
                    throw Exception(QStringLiteral("Cannot read the archive entry %1: %2")
                                        .arg(entry.name, QString::fromUtf8(zip_file_strerror(file.get()))));
                if (read == 0)
                    break;
                inflatedTotal += read;
                entryBytes += read;
                // An entry that goes on past the size it declared was made to slip past the
                // first pass: nothing more of it is worth inflating.
                if (sized && zip_uint64_t(entryBytes) > stat.size)
                    failLiar(entry.name);
                if (inflatedTotal > _maxInflatedBytes)
                    failTooLarge(_maxInflatedBytes);
                if (inflatedTotal > denseLimit)
                    failTooDense();
                entry.content.append(buffer, qsizetype(read));
            }
        }
        entries.append(std::move(entry));
    }
    return entries;
}
