// SPDX-License-Identifier: GPL-3.0-or-later
#include "writable_folder.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <cerrno>

namespace {

// Turns the errno left by a failed step of check into a verdict; a code outside these three, 0
// included, means notWritable.
WritableFolder::Trouble troubleOf(int systemErrno)
{
    return systemErrno == ENOSPC || systemErrno == EDQUOT || systemErrno == EFBIG
        ? WritableFolder::Trouble::full
        : WritableFolder::Trouble::notWritable;
}

} // namespace

WritableFolder::Trouble WritableFolder::check(const QString &folder, qint64 minimumFreeBytes)
{
    // Cleared before each step, since a leftover ENOSPC would make an unrelated failure read as
    // full.
    errno = 0;
    if (!QDir().mkpath(folder))
        return troubleOf(errno);
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quillwave-probe-XXXXXX")));
    errno = 0;
    if (!probe.open())
        return troubleOf(errno);
    errno = 0;
    // QFile buffers writes, so a full disk may show only at the flush.
    if (probe.write("x", 1) != 1 || !probe.flush())
        return troubleOf(errno);
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReadOnly())
        return Trouble::notWritable;
    // A negative count means the free space is unknown and is not held against the folder.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < minimumFreeBytes)
        return Trouble::full;
    return Trouble::none;
}
