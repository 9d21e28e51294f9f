// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/writable_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>

namespace {

// Files may not grow past `bytes` while it lives: a disk that has no room left, as the system
// reports it (EFBIG), without filling a real disk.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit stays, so the destructor may raise the soft
    // one again. SIGXFSZ is ignored first because its default action ends the process, while an
    // ignored signal lets the write fail with EFBIG.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_old);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = _old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit goes back before the handler, so no write can meet the low limit with the default
    // action in force.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }

private:
    rlimit _old {};
    void (*_oldHandler)(int) = nullptr;
};

} // namespace

TEST(WritableFolder, TellsAFullDiskFromAFolderThatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString fileInTheWay = dir.filePath("file");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(fileInTheWay).open(QIODevice::WriteOnly);
    struct Case
    {
        const char *name;
        QString folder;
        // A callable rather than a result, so that each check runs in the loop below, with its own
        // conditions in place.
        std::function<WritableFolder::Trouble()> check;
        WritableFolder::Trouble expected;
    };
    const QList<Case> cases {
        { "a folder that is there", dir.path(), [&] { return WritableFolder::check(dir.path()); },
          WritableFolder::Trouble::none },
        { "a folder still to be made", dir.filePath("a/b"), [&] { return WritableFolder::check(dir.filePath("a/b")); },
          WritableFolder::Trouble::none },
        { "a file in the folder's place", fileInTheWay, [&] { return WritableFolder::check(fileInTheWay); },
          WritableFolder::Trouble::notWritable },
        { "a folder below a file", fileInTheWay + "/below",
          [&] { return WritableFolder::check(fileInTheWay + "/below"); }, WritableFolder::Trouble::notWritable },
        { "no room to write", dir.path(),
          [&] {
              // At 0 bytes no file can grow at all. The limit ends with this lambda, before the
              // comparison and the listing.
              FileSizeLimit noRoom(0);
              return WritableFolder::check(dir.path());
          },
          WritableFolder::Trouble::full },
        { "less room than asked for", dir.path(),
          [&] { return WritableFolder::check(dir.path(), std::numeric_limits<qint64>::max()); },
          WritableFolder::Trouble::full },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.check(), c.expected);
        // The probe leaves nothing behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "file" });
    }
}
