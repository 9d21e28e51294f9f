// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_relocation.h"

#include "models/app_exception.h"
#include "platform/known_folders.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unistd.h>

namespace {

const QString Imports = QStringLiteral("imports");
const QString AudioCache = QStringLiteral("audio_cache");
const QString Models = QStringLiteral("models");
const QString Partial = QStringLiteral(".partial");

struct Layout
{
    QString oldImports, newImports;
    QString oldCache, newCache;
    QString oldModels, newModels;
};

Layout layoutOf(const KnownFolders &folders)
{
    const QDir documents(folders.documentsFolder());
    return {
        documents.filePath(Imports),    QDir(folders.dataFolder()).filePath(Imports),
        documents.filePath(AudioCache), QDir(folders.cacheFolder()).filePath(AudioCache),
        documents.filePath(Models),     QDir(folders.dataFolder()).filePath(Models),
    };
}

bool samePlace(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

bool isOldFolder(const QString &oldFolder, const QString &newFolder)
{
    return !samePlace(oldFolder, newFolder) && QFileInfo(oldFolder).isDir();
}

// A folder of the old models folder that the program made: a voice unpacked from its own files, an
// added voice, or one half made.
bool isOurVoiceFolder(const QDir &models, const QString &name)
{
    return name.endsWith(QStringLiteral(".partial")) || VoiceModelAssetService::isKnownVoiceId(name)
        || QFileInfo::exists(QDir(models.filePath(name)).filePath(QStringLiteral("voice.json")));
}

// Whether the old models folder holds anything of the program's; the user's own files stay there.
bool hasOldVoices(const QString &oldModels, const QString &newModels)
{
    if (!isOldFolder(oldModels, newModels))
        return false;
    const QDir models(oldModels);
    const QStringList names = models.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return names.isEmpty() ? models.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                           : std::any_of(names.cbegin(), names.cend(),
                                         [&](const QString &name) { return isOurVoiceFolder(models, name); });
}

// Puts every file below `from` at the same place below `to`, leaving `from` as it is. A file
// already there from an earlier, interrupted start is kept when it has the same size: a copy is
// only ever given its name once it is whole.
bool placeFiles(const QString &from, const QString &to, QString &failure)
{
    if (!QDir().mkpath(to)) {
        failure = QStringLiteral("cannot create %1").arg(to);
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        const QFileInfo placed(target);
        if (placed.exists() || placed.isSymLink()) {
            if (placed.isFile() && placed.size() == QFileInfo(source).size())
                continue;
            failure = QStringLiteral("%1 is in the way of %2").arg(target, source);
            return false;
        }
        if (!QDir().mkpath(placed.path())) {
            failure = QStringLiteral("cannot create %1").arg(placed.path());
            return false;
        }
        // A second name for the same data where both folders are on one disk: instant, and
        // no space is needed. Across disks, a copy (written under a temporary name by Qt).
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            continue;
        QFile copy(source);
        if (!copy.copy(target)) {
            failure = QStringLiteral("cannot copy %1 to %2: %3").arg(source, target, copy.errorString());
            return false;
        }
    }
    return true;
}

// The added voices of the old models folder: each moved whole under its new place, or not at all.
// The other folders there are voices the program unpacked from its own files.
bool placeAddedVoices(const QString &from, const QString &to, QStringList &moved, QString &failure)
{
    const QStringList ids = QDir(from).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &id : ids) {
        const QString source = QDir(from).filePath(id);
        if (id.endsWith(Partial) || VoiceModelAssetService::isKnownVoiceId(id)
            || !QFileInfo::exists(QDir(source).filePath(QStringLiteral("voice.json"))))
            continue;
        const QString target = QDir(to).filePath(id);
        if (!QFileInfo::exists(target)) {
            const QString partial = target + Partial;
            QDir(partial).removeRecursively();
            if (!placeFiles(source, partial, failure) || !QDir().rename(partial, target)) {
                if (failure.isEmpty())
                    failure = QStringLiteral("cannot move %1 to %2").arg(partial, target);
                QDir(partial).removeRecursively();
                return false;
            }
        }
        moved << id;
    }
    return true;
}

struct Placement
{
    bool ok = true;
    QString failure;
    QStringList movedVoices;
};

Placement placeEverything(const Layout &l)
{
    Placement p;
    if (isOldFolder(l.oldImports, l.newImports) && !placeFiles(l.oldImports, l.newImports, p.failure)) {
        p.ok = false;
        return p;
    }
    if (hasOldVoices(l.oldModels, l.newModels)
        && (!QDir().mkpath(l.newModels) || !placeAddedVoices(l.oldModels, l.newModels, p.movedVoices, p.failure))) {
        p.ok = false;
        return p;
    }
    // The audio cache is found by name, not through the stored paths, and is made again as it
    // is read: taken along where a rename does it at once, dropped otherwise.
    if (isOldFolder(l.oldCache, l.newCache)) {
        QDir().mkpath(QFileInfo(l.newCache).path());
        QDir().rmdir(l.newCache); // an empty one, made by a start that could not carry the old one
        if (QFileInfo::exists(l.newCache) || !QDir().rename(l.oldCache, l.newCache))
            QDir(l.oldCache).removeRecursively();
    }
    return p;
}

// After the stored paths were changed: the old folders go, except what is not the program's.
void removeOldFolders(const Layout &l, const QStringList &movedVoices)
{
    if (isOldFolder(l.oldImports, l.newImports))
        QDir(l.oldImports).removeRecursively();
    if (hasOldVoices(l.oldModels, l.newModels)) {
        const QDir models(l.oldModels);
        for (const QString &id : models.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // An added voice goes only once it is in its new place.
            const bool added = QFileInfo::exists(QDir(models.filePath(id)).filePath(QStringLiteral("voice.json")))
                && !VoiceModelAssetService::isKnownVoiceId(id) && !id.endsWith(Partial);
            if (added ? movedVoices.contains(id) : isOurVoiceFolder(models, id))
                QDir(models.filePath(id)).removeRecursively();
        }
        models.rmdir(l.oldModels); // only when nothing else is left in it
    }
}

} // namespace

LibraryRelocation::LibraryRelocation(DatabaseRepository &repository, const KnownFolders &folders)
    : _repository(repository)
    , _folders(folders)
{
}

bool LibraryRelocation::isNeeded() const
{
    const Layout l = layoutOf(_folders);
    return isOldFolder(l.oldImports, l.newImports) || isOldFolder(l.oldCache, l.newCache)
        || hasOldVoices(l.oldModels, l.newModels);
}

QCoro::Task<bool> LibraryRelocation::run()
{
    if (!isNeeded())
        co_return true;
    const Layout l = layoutOf(_folders);
    qCInfo(lcShell) << "moving the library of an earlier version out of" << _folders.documentsFolder();
    const Placement placed = co_await QtConcurrent::run([l] { return placeEverything(l); });
    if (!placed.ok) {
        // Every stored path still leads to its file in the old place; the next start goes on.
        qCWarning(lcShell).noquote() << "the library stays where it is for now:" << placed.failure;
        co_return false;
    }
    try {
        co_await _repository.relocateStoredPaths({ { l.oldImports, l.newImports }, { l.oldCache, l.newCache } });
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "the library stays where it is for now:" << textOf(e);
        co_return false;
    }
    co_await QtConcurrent::run([l, voices = placed.movedVoices] { removeOldFolders(l, voices); });
    const bool done = !isNeeded();
    if (!done)
        qCWarning(lcShell) << "some of the earlier library could not be removed from" << _folders.documentsFolder();
    co_return done;
}
