// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"
#include "storage/database_repository.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Where a synthesis is written, and whether that file may be reused later (false for the temporary
// folder used when storage is short).
struct CacheCheckResult
{
    QString path;
    bool isCacheable = false;
};

// Names and places the cached WAV file of each chunk, voice and speed, and clears the cache of one
// document or of all of them together with the audio paths stored in the database. UI thread.
class CacheManager
{
public:
    CacheManager(DatabaseRepository &repository, const KnownFolders &knownFolders);
    // Removes the temporary WAV files: they are never reused.
    ~CacheManager();

    QCoro::Task<QString> getCacheRootDir();
    static QString _formatSpeed(double speed);
    // `variant` names the pronunciation entries that changed what the chunk says (empty when none
    // did): "chunk_3_1.0x_voice~1a2b3c.wav". Audio made before any entry existed keeps its name.
    static QString derivePath(const QString &cacheRoot, qint64 chunkIndex, qint64 documentId, const QString &voiceId,
                              double speed, const QString &variant = {});
    QCoro::Task<QString> getOutputPath(qint64 chunkIndex, qint64 documentId, QString voiceId, double speed,
                                       QString variant = {});
    QCoro::Task<CacheCheckResult> getOutputPathWithCacheCheck(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                              double speed, QString variant = {});
    // Removes the cached audio of the same chunk, voice and speed made under other pronunciation
    // entries than the file at path: nothing says it any more.
    static void removeOtherVariants(const QString &path);
    // A path in the temporary folder, for when the cache cannot be written (a full disk). Drops
    // the temporary files already played: those of other documents and of chunks well before this one.
    QCoro::Task<QString> getTemporaryOutputPath(qint64 chunkIndex, qint64 documentId, QString voiceId, double speed,
                                                QString variant = {});
    // Removes every temporary WAV file of ours, with its word times (at start and at exit). Any
    // thread.
    void removeTemporaryFiles() const;
    // Removes the temporary audio of one chunk (any speed, any voice) once it has been played; the
    // cache proper is never touched.
    void removeTemporaryChunk(qint64 documentId, qint64 chunkIndex) const;
    QCoro::Task<bool> isStorageSufficient();
    QCoro::Task<qint64> getAvailableStorageBytes();
    QCoro::Task<std::optional<QString>> getAudioPath(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                     double speed, QString variant = {});
    QCoro::Task<> clearDocumentCache(qint64 documentId);
    QCoro::Task<> clearAllCache();
    // Deletes the cached audio (and word times) of one voice in every document, for a voice that
    // was removed.
    QCoro::Task<> removeVoiceAudio(QString voiceId);

private:
    QString _temporaryFolder() const;

    DatabaseRepository &_repository;
    const KnownFolders &_knownFolders;
    std::optional<QString> _cacheRootDir;
};
