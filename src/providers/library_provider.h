// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"
#include "models/import_stage.h"
#include "library/library_search_filter.h"
#include "library/library_sorter.h"
#include "library/title_validator.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DatabaseRepository;
class ImportService;
class LibraryService;

// The rows the library screen lists, with their texts ready to show. Reset whenever the library
// model changes.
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
    };

    using QAbstractListModel::QAbstractListModel;
    void reset(const QList<Document> &documents, const LocalDateTime &now);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Document> _documents;
    LocalDateTime _now;
};

// The library: every document in library order, the search, loading and import progress and the
// last failure for the screen to show once. Notifies (changed) after every change it shows.
// UI thread only.
class LibraryProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(LibraryDocumentList *documents READ documentList CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY changed)
    Q_PROPERTY(QString importStageLabel READ importStageLabel NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool hasNoResults READ hasNoResults NOTIFY changed)

public:
    LibraryProvider(ImportService &importService, DatabaseRepository &repository, LibraryService &libraryService,
                    LibrarySearchFilter searchFilter = {}, LibrarySorter sorter = {}, QObject *parent = nullptr);

    // The documents shown: filtered by the search when there is one.
    QList<Document> documents() const;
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

    QCoro::Task<> loadDocuments();
    QCoro::Task<std::optional<Document>> importDocument();
    QCoro::Task<bool> deleteDocument(qint64 id);
    QCoro::Task<bool> renameDocument(qint64 id, QString title);
    Q_INVOKABLE void search(const QString &query);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void clearError();

    // What the screen calls; each starts the operation without waiting. A deletion answers with
    // deleteFinished, so a row swiped away can come back when it failed.
    Q_INVOKABLE void requestLoad() { loadDocuments(); }
    Q_INVOKABLE void requestImport() { importDocument(); }
    Q_INVOKABLE void requestDelete(qint64 id);
    Q_INVOKABLE void requestRename(qint64 id, const QString &title) { renameDocument(id, title); }

Q_SIGNALS:
    void changed();
    void deleteFinished(qint64 id, bool deleted);

private:
    QCoro::Task<> _reloadDocuments();
    void _notify();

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
    LibraryDocumentList _documentList;
};
