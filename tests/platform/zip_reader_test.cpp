// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/zip_reader.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The highest memory use of the whole process so far, which Linux reports in KiB. It never goes
// down, so the difference between two calls shows only growth beyond all earlier peaks.
long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(LibZipReader, ListsEntriesInCentralDirectoryOrderWithFolderFlags)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    fixtures::writeZip(
        path,
        { { "z-last-name.txt", "first" }, { "folder/", {} }, { "folder/inner.xml", "<x/>" }, { "empty.txt", "" } });
    const QList<ZipEntry> entries = LibZipReader().readEntries(readAll(path));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].name, "z-last-name.txt");
    EXPECT_EQ(entries[0].content, "first");
    EXPECT_EQ(entries[1].name, "folder/");
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(entries[2].name, "folder/inner.xml");
    EXPECT_FALSE(entries[2].isFolder);
    // An empty file is still listed, with empty content.
    EXPECT_EQ(entries[3].content, QByteArray());
}

TEST(LibZipReader, FailsOnDataThatIsNoArchive)
{
    // Caught by hand because the text of the message is checked, not only the type. FAIL leaves
    // the test when nothing was thrown.
    try {
        LibZipReader().readEntries("definitely not a zip archive");
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_TRUE(textOf(e).startsWith("Exception: Cannot open the archive: ")) << textOf(e).toStdString();
    }
}

TEST(LibZipReader, RefusesAnArchiveThatInflatesPastTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.docx");
    fixtures::writeZeroBomb(path, 8 * 1024 * 1024);
    const QByteArray bomb = readAll(path);
    // The 8 MB of zeros pack to less than 64 KB, so the size of the archive says nothing about
    // what it holds.
    EXPECT_LT(bomb.size(), 64 * 1024);
    try {
        LibZipReader(1024 * 1024).readEntries(bomb);
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(textOf(e), "Exception: The archive unpacks to more than 1 MB and is refused.");
    }
    // Just under the limit is fine.
    EXPECT_EQ(LibZipReader(8 * 1024 * 1024).readEntries(bomb).first().content.size(), 8 * 1024 * 1024);
}

TEST(LibZipReader, RefusesABombPastTheDefaultLimitWithoutInflatingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.epub");
    // One byte past the limit, the smallest size that has to be refused.
    const qint64 inflated = ZipReader::DefaultMaxInflatedBytes + 1;
    fixtures::writeZeroBomb(path, inflated);
    const QByteArray bomb = readAll(path);
    EXPECT_LT(bomb.size(), 8 * 1024 * 1024);
    // Measured after the archive was built and read, so that the memory used for that does not
    // count as growth.
    const long before = peakRssKiB();
    try {
        LibZipReader().readEntries(bomb);
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(textOf(e), "Exception: The archive unpacks to more than 1024 MB and is refused.");
    }
    // Allows 256 MB, a quarter of what the entry would take up if it were inflated whole.
    EXPECT_LT(peakRssKiB() - before, 256 * 1024) << "the refusal must not hold the inflated data";
}

TEST(LibZipReader, DoesNotTrustTheSizesAnArchiveDeclares)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("liar.docx");
    fixtures::writeZeroBomb(path, 8 * 1024 * 1024);
    QByteArray bomb = readAll(path);
    // Claim 100 bytes in the local header (offset 22) and the central directory entry (offset 24).
    const auto claimSmall = [&bomb](qsizetype at) {
        // The number 100 in four bytes, lowest byte first, as ZIP stores its numbers. Four bytes
        // replace four, so nothing behind them moves.
        const char small[4] = { 100, 0, 0, 0 };
        bomb.replace(at, 4, small, 4);
    };
    claimSmall(22);
    // The local header starts the file, so its offset is fixed. The central directory comes after
    // the packed data and is found by its signature.
    claimSmall(bomb.indexOf("PK\x01\x02") + 24);
    try {
        // The limit is 1 MB, but the declared 100 bytes are passed long before it, so the message
        // about the entry is expected and not the one about the limit.
        LibZipReader(1024 * 1024).readEntries(bomb);
        FAIL();
    } catch (const std::exception &e) {
        // Found out as soon as the entry passes the size it declared.
        EXPECT_EQ(textOf(e),
                  "Exception: The archive entry word/document.xml unpacks to more than the archive says it holds and "
                  "is refused.");
    }
}

TEST(LibZipReader, ABombUnderTheLimitIsRefusedBeforeItCostsMemory)
{
    // Archives of a few hundred kilobytes that would unpack to hundreds of megabytes, under the
    // overall limit: one that says so, one that claims 100 bytes. Both are refused having
    // inflated next to nothing.
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.epub");
    fixtures::writeZeroBomb(path, qint64(320) << 20);
    const QByteArray honest = readAll(path);
    // Makes sure the archive is really packed more than 100 times, which the first refusal depends
    // on: for 320 MB it must stay below 3.2 MB.
    ASSERT_LT(honest.size() * 100, qint64(320) << 20);
    // A copy of its own once it is changed, so the honest archive keeps its true sizes.
    QByteArray liar = honest;
    const char small[4] = { 100, 0, 0, 0 };
    liar.replace(22, 4, small, 4);
    liar.replace(liar.indexOf("PK\x01\x02") + 24, 4, small, 4);

    struct Case
    {
        const char *name;
        QByteArray archive;
        QString refusal;
    };
    const QList<Case> cases {
        { "declares its size", honest,
          "Exception: The archive unpacks to more than 100 times its own size, which no document does, and is "
          "refused." },
        { "lies about its size", liar,
          "Exception: The archive entry word/document.xml unpacks to more than the archive says it holds and is "
          "refused." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the peak may have risen in the case before.
        const long before = peakRssKiB();
        try {
            LibZipReader().readEntries(c.archive);
            // Unlike FAIL this does not leave the test, so the second case runs even if the first
            // archive was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception &e) {
            EXPECT_EQ(textOf(e), c.refusal);
        }
        // Allows 32 MB, a tenth of the inflated size.
        EXPECT_LT(peakRssKiB() - before, 32 * 1024) << "the refusal must come before the data is held";
    }
}
