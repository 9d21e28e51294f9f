// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/audiobook_writer.h"
#include "models/voice_model.h"
#include "speech/tts_worker_client.h"
#include "utils/settlement.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class CacheManager;
class DatabaseRepository;

// What to export: a document of the library, the file, its format, the voice and the speed.
struct ExportRequest
{
    qint64 documentId = 0;
    QString outputPath;
    AudiobookWriter::Format format = AudiobookWriter::Format::m4b;
    VoiceModel voice;
    double speed = 1.0;
    // In the window the export yields to listening. Asked for on its own (the command line), it is
    // what the user waits for, and a busy machine would starve workers at the lowest priority.
    bool yieldToListening = true;
};

// Thrown by run() when the export was cancelled.
class ExportCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "export cancelled"; }
};

// Turns one document into an audiobook file in the background. Chunks already in the playback cache
// at the same voice and speed are reused; the others are synthesised by workers of the export's
// own (one per core, in the window at the lowest scheduling priority, so that listening is served first) into a
// folder of the export's own, where they stay until the file is whole: an export cut short by a
// crash or a power cut continues from them, and no chunk is synthesised twice. The chunks are
// encoded in order while the workers go on ahead. Chapters start where the document's chapters
// start (within a chunk, at the end of the word before, from the word times); a document without
// chapters gets a "Part n" every 30 minutes. UI thread.
class AudiobookExport : public QObject
{
    Q_OBJECT

public:
    // exportsFolder holds the work folder of each unfinished export.
    AudiobookExport(DatabaseRepository &repository, CacheManager &cache, QString workerProgram, QString exportsFolder,
                    int workers = 2, TtsTimeLimits limits = {}, QObject *parent = nullptr);
    ~AudiobookExport() override;

    // Runs the export to its end; throws ExportException (with a plain message), or ExportCancelled.
    QCoro::Task<> run(ExportRequest request);
    // Stops the workers now; run() ends without a file and without the work folder.
    void cancel();

    // The unfinished exports found in exportsFolder (an interrupted run), to be offered again.
    static QList<ExportRequest> unfinished(const QString &exportsFolder, const QList<VoiceModel> &voices);
    // Gives up an unfinished export: its work folder goes.
    static void discard(const QString &exportsFolder, const ExportRequest &request);
    static QString workFolderFor(const QString &exportsFolder, const ExportRequest &request);

    // Progress, for the strip and the command line.
    int chapterNumber() const { return _chapterNumber; }
    int chapterCount() const { return _chapterCount; }
    double fraction() const { return _fraction; }
    // Estimated, or -1 before there is anything to estimate from.
    qint64 remainingMs() const { return _remainingMs; }
    // The document's chunks, each either synthesised or reused.
    int chunkCount() const;
    int chunksSynthesised() const { return _chunksSynthesised; }
    int chunksReused() const { return _chunksReused; }
    // Milliseconds from the start of run() until the first chunk was encoded, or -1.
    qint64 firstAudioMs() const { return _firstAudioMs; }
    // Where each chapter mark was put, in milliseconds of the file.
    QList<qint64> chapterStarts() const { return _chapterStarts; }
    // Where each chunk's audio starts in the file, in milliseconds.
    QList<qint64> chunkStarts() const { return _chunkStarts; }

signals:
    void progressChanged();

private:
    struct Lane;
    struct Chunk;

    QCoro::Task<> _runLane(Lane &lane);
    QCoro::Task<> _makeChunk(Lane &lane, qint64 index);
    void _stopLanes();

    DatabaseRepository &_repository;
    CacheManager &_cache;
    QString _workerProgram;
    QString _exportsFolder;
    int _workerCount;
    TtsTimeLimits _limits;

    ExportRequest _request;
    QString _workFolder;
    std::vector<std::unique_ptr<Lane>> _lanes;
    std::vector<Chunk> _chunks;
    qint64 _nextToMake = 0;
    qint64 _encoded = 0;
    std::exception_ptr _failure;
    bool _cancelled = false;
    Wakeup _progress;

    int _chapterNumber = 0;
    int _chapterCount = 0;
    double _fraction = 0;
    qint64 _remainingMs = -1;
    int _chunksSynthesised = 0;
    int _chunksReused = 0;
    qint64 _firstAudioMs = -1;
    QList<qint64> _chapterStarts;
    QList<qint64> _chunkStarts;
};
