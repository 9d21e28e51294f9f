// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "import/import_cancelled.h"
#include "import/import_stage_stream.h"
#include "models/file_type.h"
#include "models/import_error.h"
#include "models/import_result.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>

class DatabaseRepository;
class FilePicker;
class FileValidator;
class KnownFolders;
class TextChunker;
class TextExtractorFactory;

// Runs one import from the file-open dialog to a stored document with its chunks: validate, copy
// into {documents}/imports, extract, sanitize, chunk, store, read back. Every stage is published on
// the stage stream; every failure ends as one ImportError, after whatever the import had created
// (the copy, the document row) has been removed again.
//
// UI thread: importFile is a chain of asynchronous steps; the copy, the extraction of files above
// 1 MiB, the sanitizing, the cutting and the storing run on other threads, only the hand-over of
// the stored document on this one. The service keeps no state between imports and does not guard against two
// at once (the library screen does). All collaborators outlive the service.
class ImportService
{
public:
    ImportService(DatabaseRepository &repository, FilePicker &filePicker, const KnownFolders &knownFolders,
                  const FileValidator &validator, const TextExtractorFactory &extractorFactory,
                  const TextChunker &chunker, ImportStageStream &stageStream);
    ~ImportService();

    // The stored document, or absent when the dialog was closed without a choice or the import
    // was cancelled. Fails with ImportError in every other case.
    QCoro::Task<std::optional<ImportResult>> importFile();
    // Asks the import that runs to stop: it stops at its next step (within a block of the copy, a
    // tenth of a second of the extraction, a batch of the storing; sanitizing and cutting are not
    // broken off), removes its copy, its mark and its rows, publishes no further stage, and
    // importFile answers absent. Does nothing when no import runs; an import that has stored its
    // document and read it back is done and stays.
    void cancel();

    ImportStageStream &stageStream() const { return _stageStream; }

    // The file names of the copies whose import started and neither finished nor was undone: an
    // import marks its copy (a file named after it in "imports/.unfinished") before copying and
    // removes the mark once the document and its chunks are stored or everything was undone.
    QSet<QString> unfinishedCopies() const;

    // Deletes the copies of imports that never finished and that no document refers to: what an
    // import leaves when the program is killed before it finishes or cleans up. Only a copy this
    // service marked is ever deleted; a copy merely missing from the database (a library started
    // afresh, a database restored from a backup) is the user's book and stays. A document is
    // matched by file name, so a library whose folder was moved keeps its copies. Call it at
    // start-up, before any import can run. Returns how many files were deleted.
    QCoro::Task<int> removeLeftoverCopies();

    // The name of the copy of fileName made at that millisecond: the name with a millisecond
    // prefix, its base shortened when the whole would not fit a file name.
    static QString copyNameFor(qint64 milliseconds, const QString &fileName);

private:
    void _emitStage(ImportStage stage);
    QString _importsFolder() const;
    QString _markerFolder() const;
    bool _mark(const QString &copyPath) const;
    void _unmark(const QString &copyPath) const;
    QCoro::Task<QString> _copyToLocalStorage(QString filePath, QString fileName, CancelFlag cancel);
    static FileType _fileTypeFromExtension(const QString &extension);
    // The title when the document's metadata has none: the file name without its extension, the
    // separators "-", "_" and "." read as spaces.
    static QString _titleFromFileName(const QString &fileName);
    static QString _noReadableTextMessage(FileType fileType);
    static QString _userText(const std::exception_ptr &failure);
    QCoro::Task<> _cleanup(std::optional<QString> localFilePath, std::optional<qint64> documentId);

    DatabaseRepository &_repository;
    FilePicker &_filePicker;
    const KnownFolders &_knownFolders;
    const FileValidator &_validator;
    const TextExtractorFactory &_extractorFactory;
    const TextChunker &_chunker;
    ImportStageStream &_stageStream;
    // The cancel flag of the import started last.
    std::shared_ptr<std::atomic_bool> _cancel;
};
