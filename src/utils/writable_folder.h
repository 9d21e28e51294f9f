// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why files cannot be written into a folder, found out by trying: for telling a full disk from a
// folder that cannot be written (read-only, no permission, a file in its place). Blocking file
// work, but only a folder made and a byte written; any thread.
class WritableFolder
{
public:
    enum class Trouble
    {
        none, // a file could be written there just now
        full, // the disk (or the user's quota) has no room
        notWritable, // the folder cannot be made or written into
    };

    // Makes the folder if it is missing, writes a small file into it and removes it again. A disk
    // with less than minimumFreeBytes left counts as full.
    static Trouble check(const QString &folder, qint64 minimumFreeBytes = 0);
};
