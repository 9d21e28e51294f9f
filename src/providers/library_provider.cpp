// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_provider.h"

#include "models/storage_exceptions.h"
#include "models/import_error.h"
#include "models/import_result.h"
#include "storage/database_repository.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "library/library_service.h"
#include "utils/display_format.h"

#include <QPointer>

void LibraryDocumentList::reset(const QList<Document> &documents, const LocalDateTime &now)
{
    beginResetModel();
    _documents = documents;
    _now = now;
    endResetModel();
}

int LibraryDocumentList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_documents.size());
}

QVariant LibraryDocumentList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _documents.size())
        return {};
    const Document &d = _documents.at(index.row());
    switch (role) {
    case DocumentIdRole:
        return d.id.value_or(0);
    case TitleRole:
        return d.title;
    case FileTypeRole:
        return FileTypes::name(d.fileType);
    case ImportedLineRole:
        return QStringLiteral("Imported: %1 \u2022 Progress: %2%")
            .arg(DisplayFormat::relativeDate(d.importedAt, _now))
            .arg(DisplayFormat::roundedPercent(d.progressPercent));
    case OpenedLineRole:
        return d.lastOpenedAt ? QStringLiteral("Last opened: ") + DisplayFormat::relativeDate(*d.lastOpenedAt, _now)
                              : QStringLiteral("Never opened");
    case NeverOpenedRole:
        return !d.lastOpenedAt.has_value();
    case ProgressPercentRole:
        return d.progressPercent;
    case ShowContinueRole:
        return d.progressPercent > 0.0 && d.progressPercent < 100.0;
    }
    return {};
}

QHash<int, QByteArray> LibraryDocumentList::roleNames() const
{
    return { { DocumentIdRole, "documentId" },
             { TitleRole, "title" },
             { FileTypeRole, "fileType" },
             { ImportedLineRole, "importedLine" },
             { OpenedLineRole, "openedLine" },
             { NeverOpenedRole, "neverOpened" },
             { ProgressPercentRole, "progressPercent" },
             { ShowContinueRole, "showContinue" } };
}

LibraryProvider::LibraryProvider(ImportService &importService, DatabaseRepository &repository,
                                 LibraryService &libraryService, LibrarySearchFilter searchFilter, LibrarySorter sorter,
                                 QObject *parent)
    : QObject(parent)
    , _importService(importService)
    , _repository(repository)
    , _libraryService(libraryService)
    , _searchFilter(searchFilter)
    , _sorter(sorter)
{
}

QList<Document> LibraryProvider::documents() const
{
    return _searchQuery.isEmpty() ? _documents : _searchFilter.filter(_documents, _searchQuery);
}

QString LibraryProvider::importStageLabel() const
{
    return DisplayFormat::importStageLabel(_importStage);
}

void LibraryProvider::_notify()
{
    _documentList.reset(documents(), LocalDateTime::now());
    Q_EMIT changed();
}

QCoro::Task<> LibraryProvider::loadDocuments()
{
    QPointer<LibraryProvider> self(this);
    _isLoading = true;
    _errorMessage.reset();
    _notify();
    try {
        const QList<Document> all = co_await _repository.getAllDocuments();
        if (!self)
            co_return;
        _documents = _sorter.sort(all);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _errorMessage = QStringLiteral("Failed to load documents: ") + userTextOf(e);
    }
    _isLoading = false;
    _notify();
}

QCoro::Task<> LibraryProvider::_reloadDocuments()
{
    QPointer<LibraryProvider> self(this);
    try {
        const QList<Document> all = co_await _repository.getAllDocuments();
        if (self)
            _documents = _sorter.sort(all);
    } catch (const std::exception &e) {
        if (self)
            _errorMessage = QStringLiteral("Failed to reload documents: ") + userTextOf(e);
    }
}

QCoro::Task<std::optional<Document>> LibraryProvider::importDocument()
{
    QPointer<LibraryProvider> self(this);
    _isImporting = true;
    _errorMessage.reset();
    _importStage.reset();
    _notify();

    const QMetaObject::Connection listening
        = connect(&_importService.stageStream(), &ImportStageStream::stage, this, [this](ImportStage stage) {
              _importStage = stage;
              _notify();
          });

    std::optional<Document> imported;
    try {
        const std::optional<ImportResult> result = co_await _importService.importFile();
        if (self && result) {
            co_await _reloadDocuments();
            imported = result->document;
        }
    } catch (const ImportError &e) {
        if (self) {
            _errorMessage = e.message();
            _notify();
        }
    } catch (const std::exception &e) {
        if (self) {
            _errorMessage = QStringLiteral("Import failed: ") + userTextOf(e);
            _notify();
        }
    }
    if (!self)
        co_return imported;
    disconnect(listening);
    _isImporting = false;
    _importStage.reset();
    _notify();
    co_return imported;
}

QCoro::Task<bool> LibraryProvider::deleteDocument(qint64 id)
{
    QPointer<LibraryProvider> self(this);
    _errorMessage.reset();
    try {
        co_await _libraryService.deleteDocument(id);
    } catch (const std::exception &e) {
        if (self) {
            _errorMessage = QStringLiteral("Failed to delete document: ") + userTextOf(e);
            _notify();
        }
        co_return false;
    }
    if (!self)
        co_return true;
    _documents.removeIf([id](const Document &d) { return d.id == id; });
    _notify();
    co_return true;
}

void LibraryProvider::requestDelete(qint64 id)
{
    [](QPointer<LibraryProvider> self, qint64 id) -> QCoro::Task<> {
        const bool deleted = co_await self->deleteDocument(id);
        if (self)
            Q_EMIT self->deleteFinished(id, deleted);
    }(this, id);
}

QCoro::Task<bool> LibraryProvider::renameDocument(qint64 id, QString title)
{
    QPointer<LibraryProvider> self(this);
    _errorMessage.reset();
    if (!_titleValidator.isValid(title)) {
        _errorMessage = QStringLiteral("Title must be between 1 and 255 characters.");
        _notify();
        co_return false;
    }
    const auto position
        = std::find_if(_documents.cbegin(), _documents.cend(), [id](const Document &d) { return d.id == id; });
    if (position == _documents.cend()) {
        _errorMessage = QStringLiteral("Document not found.");
        _notify();
        co_return false;
    }
    const Document renamed = position->copyWith(title, LocalDateTime::now());
    try {
        co_await _repository.updateDocument(renamed);
    } catch (const std::exception &e) {
        if (self) {
            _errorMessage = QStringLiteral("Failed to rename document: ") + userTextOf(e);
            _notify();
        }
        co_return false;
    }
    if (!self)
        co_return true;
    // Find it again: the list may have been reloaded while the write ran.
    for (Document &document : _documents) {
        if (document.id == id)
            document = renamed;
    }
    _notify();
    co_return true;
}

void LibraryProvider::search(const QString &query)
{
    _searchQuery = query;
    _notify();
}

void LibraryProvider::clearSearch()
{
    _searchQuery.clear();
    _notify();
}

void LibraryProvider::clearError()
{
    _errorMessage.reset();
    _notify();
}
