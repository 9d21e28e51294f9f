// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/library_search_filter.h"
#include "library/library_sorter.h"
#include "library/title_validator.h"
#include "models/document.h"
#include "models/import_stage.h"
#include "models/playback_state.h"
#include "utils/guarded_task.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <tuple>

class ImportError;
class DatabaseRepository;
class ImportService;
class LibraryService;
class ReadingSession;

// The rows the library screen lists, with their texts ready to show. Brought up to date by row
// operations, so that the view keeps its delegates and its place.
class LibraryDocumentList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the library model")

public:
    enum Role
    {
        DocumentIdRole = Qt::UserRole + 1,
        TitleRole,
        FileTypeRole,
        ImportedLineRole,
        OpenedLineRole,
        NeverOpenedRole,
        ProgressPercentRole,
        ShowContinueRole,
        LanguageNameRole, // the document's main language ("German"), empty until known
    };

    using QAbstractListModel::QAbstractListModel;
    // Brings the rows to the given list.
    void reset(const QList<Document> &documents, const LocalDateTime &now);
    // Replaces the row of this document, if it is listed, in place.
    void updateDocument(const Document &document);
    // Adds one row at the given place, or replaces the document's row when it is already listed.
    void insertDocument(qsizetype row, const Document &document);
    // Removes the row of this document, if it is listed.
    void removeDocument(qint64 id);
    const QList<Document> &documents() const { return _documents; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Gives the rows the documents by place; rows are added or removed at the end only.
    void _replaceRows(const QList<Document> &documents, const LocalDateTime &now);

    QList<Document> _documents;
    LocalDateTime _now;
};

// The library: every document in library order, the search, loading and import progress and the
// last failure for the screen to show once. Each group of properties has its own change signal, so
// that an import's progress does not re-evaluate what shows the list, and the rows change by row
// operations on documentList. UI thread only.
class LibraryProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(LibraryDocumentList *documents READ documentList CONSTANT)
    // The list: loading, the search and what it leaves.
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY listChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY listChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(bool hasNoResults READ hasNoResults NOTIFY listChanged)
    // The import strip.
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY importChanged)
    Q_PROPERTY(QString importStageLabel READ importStageLabel NOTIFY importChanged)
    // The failure to show once.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    // The now-playing bar: the document being read, wherever the reader is.
    Q_PROPERTY(bool isReading READ isReading NOTIFY nowPlayingChanged)
    // A number to QML, whose tooling knows no 64-bit integers (exact for ids up to 2^53).
    Q_PROPERTY(double readingDocumentId READ readingDocumentId NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString readingTitle READ readingTitle NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString readingPositionLabel READ readingPositionLabel NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool readingPaused READ readingPaused NOTIFY nowPlayingChanged)

public:
    LibraryProvider(ImportService &importService, DatabaseRepository &repository, LibraryService &libraryService,
                    LibrarySearchFilter searchFilter = {}, LibrarySorter sorter = {}, QObject *parent = nullptr);

    // The documents shown: filtered by the search when there is one.
    const QList<Document> &documents() const { return _documentList.documents(); }
    const QList<Document> &allDocuments() const { return _documents; }
    QString searchQuery() const { return _searchQuery; }
    bool isLoading() const { return _isLoading; }
    bool isImporting() const { return _isImporting; }
    std::optional<ImportStage> importStage() const { return _importStage; }
    QString importStageLabel() const;
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }
    bool hasError() const { return _errorMessage.has_value(); }
    bool isEmpty() const { return _documents.isEmpty(); }
    bool hasNoResults() const { return documents().isEmpty(); }
    LibraryDocumentList *documentList() { return &_documentList; }

    // The controller whose reading the now-playing bar shows and whose saved positions keep the
    // rows' progress current. Optional.
    void setReadingSession(ReadingSession *controller);
    bool isReading() const;
    qint64 readingDocumentId() const;
    QString readingTitle() const;
    QString readingPositionLabel() const;
    bool readingPaused() const;
    // Pause or resume the document being read; stop it.
    Q_INVOKABLE void requestToggleReading();
    Q_INVOKABLE void requestStopReading();

    QCoro::Task<> loadDocuments();
    QCoro::Task<std::optional<Document>> importDocument();
    QCoro::Task<bool> deleteDocument(qint64 id);
    QCoro::Task<bool> renameDocument(qint64 id, QString title);
    Q_INVOKABLE void search(const QString &query);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void clearError();
    // The user has read the failures of the imports so far: the next failure is news of its own.
    Q_INVOKABLE void dismissImportFailures();

    // What the screen calls; each starts the operation without waiting. A deletion answers with
    // deleteFinished, so a row swiped away can come back when it failed.
    // Every one goes through the helper that logs and shows whatever failure escapes.
    Q_INVOKABLE void requestLoad() { _start(loadDocuments(), QStringLiteral("Failed to load documents: ")); }
    Q_INVOKABLE void requestImport()
    {
        _start(GuardedTask::ignoringResult(importDocument()), QStringLiteral("Import failed: "));
    }
    // Stops the running import; it ends quietly, without a message, and leaves nothing behind.
    Q_INVOKABLE void requestCancelImport();
    Q_INVOKABLE void requestDelete(qint64 id);
    Q_INVOKABLE void requestRename(qint64 id, const QString &title)
    {
        _start(GuardedTask::ignoringResult(renameDocument(id, title)), QStringLiteral("Failed to rename document: "));
    }

Q_SIGNALS:
    // The documents, the search, loading, emptiness (the rows themselves notify through documentList).
    void listChanged();
    // Whether an import runs and its stage.
    void importChanged();
    // The failure to show.
    void errorChanged();
    void deleteFinished(qint64 id, bool deleted);
    void nowPlayingChanged();

private:
    // Awaits the work; a failure is logged and becomes the error message (not yet notified).
    QCoro::Task<bool> _attempt(QCoro::Task<> work, QString failurePrefix);
    // Starts an operation for the screen; a failure is logged, shown and notified.
    void _start(QCoro::Task<> work, QString failurePrefix);
    QCoro::Task<> _fetchDocuments();
    QCoro::Task<> _importAndAdd(QPointer<LibraryProvider> self, std::optional<Document> &imported);
    // Filters the documents by the search into the rows, from the rows shown when the search only
    // narrowed, and notifies listChanged.
    void _showDocuments(bool narrowed = false);
    void _addDocument(const Document &document);
    void _setLoading(bool loading);
    void _setImporting(bool importing, std::optional<ImportStage> stage);
    void _setError(std::optional<QString> message);
    // The failure added to those not yet dismissed, as the message that lists them all.
    QString _withImportFailure(const ImportError &failure);
    void _onPlaybackState(const PlaybackState &state);
    void _onReadingPositionSaved(qint64 documentId, qint64 chunkIndex);

    ImportService &_importService;
    DatabaseRepository &_repository;
    LibraryService &_libraryService;
    LibrarySearchFilter _searchFilter;
    LibrarySorter _sorter;
    TitleValidator _titleValidator;
    QList<Document> _documents;
    QString _searchQuery;
    bool _isLoading = false;
    bool _isImporting = false;
    std::optional<ImportStage> _importStage;
    std::optional<QString> _errorMessage;
    // Failures of imports (several files picked or dropped) not yet dismissed, each naming its file.
    QStringList _importFailures;
    LibraryDocumentList _documentList;
    ReadingSession *_readingSession = nullptr;
    // What the bar showed last, so that the position ticks do not redraw it.
    std::optional<std::tuple<std::optional<qint64>, PlaybackStatus, qint64>> _shownReading;
};
