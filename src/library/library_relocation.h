// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class DatabaseRepository;
class KnownFolders;

// Moves what an earlier version kept among the user's documents ("imports/", "audio_cache/",
// "models/" in the documents folder) to the program's own folders: imported copies and added voices
// under the per-user data folder, the audio cache under the per-user cache folder.
//
// The copies are put in their new place first (a hard link where the two folders share a disk, a
// copy otherwise), then the stored paths change in one transaction, then the old files go. A move
// cut short at any point leaves every document readable from one place or the other, and the next
// start finishes it. The audio cache is carried along only where it can be renamed; elsewhere it is
// dropped, since it is made again as it is read. The voices unpacked from the program's own files
// are dropped: they are read from the installed program now.
//
// UI thread; the file work runs on a thread of its own. Call it while holding the library's lock,
// before anything else uses the folders.
class LibraryRelocation
{
public:
    LibraryRelocation(DatabaseRepository &repository, const KnownFolders &folders);

    // Whether an earlier version's folders are there to be moved.
    bool isNeeded() const;
    // Moves what is there; true when nothing is left to move. Never throws: what could not be
    // moved stays readable where it is and is tried again at the next start.
    QCoro::Task<bool> run();

private:
    DatabaseRepository &_repository;
    const KnownFolders &_folders;
};
