// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_provider.h"

#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "library/library_service.h"
#include "models/import_error.h"
#include "models/import_result.h"
#include "playback/reading_session.h"
#include "providers/display_format.h"
#include "storage/database_repository.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// Whether a row would show anything different (its texts also depend on the time, see below).
bool sameRow(const Document &a, const Document &b)
{
    return a.id == b.id && a.title == b.title && a.fileType == b.fileType && a.importedAt == b.importedAt
        && a.lastOpenedAt == b.lastOpenedAt && a.progressPercent == b.progressPercent;
}

// Runs of rows of `rows` whose ids are not in `others`: each costs one row operation.
qsizetype structuralRuns(const QList<Document> &rows, const QSet<qint64> &others)
{
    // Counts the starts of unbroken stretches, not the missing rows themselves: ids 1, 2, 3, 4, 5
    // against {3} give the runs 1-2 and 4-5, so 2.
    qsizetype runs = 0;
    bool inRun = false;
    for (const Document &document : rows) {
        // A document without an id counts as id 0 here and in the sets that reset() builds, so
        // both sides compare alike.
        const bool missing = !others.contains(document.id.value_or(0));
        if (missing && !inRun)
            ++runs;
        inRun = missing;
    }
    return runs;
}

// The bound on removal runs and insertion runs added together; exactly 64 still goes row by row.
// Moves are not counted, so a list that is only reordered stays on the row path.
constexpr qsizetype MaxRowRuns = 64;

} // namespace

// Brings the rows to the given list by removing, moving, inserting and changing rows, never by a
// reset: the view keeps its scroll position and delegates, and a change of one row costs one row.
void LibraryDocumentList::reset(const QList<Document> &documents, const LocalDateTime &now)
{
    QSet<qint64> wanted;
    wanted.reserve(documents.size());
    for (const Document &document : documents)
        wanted.insert(document.id.value_or(0));
    QSet<qint64> listed;
    listed.reserve(_documents.size());
    // as_const keeps the loop from detaching the implicitly shared list, which would copy it just
    // for reading.
    for (const Document &document : std::as_const(_documents))
        listed.insert(document.id.value_or(0));
    // A search keystroke in a large library changes thousands of scattered rows: a removal or
    // insertion per run would cost far more than drawing the rows again, and a reset would make
    // the view destroy and build every delegate. The rows are taken as places instead: the rows
    // both lists have get their new documents, and the rest come or go at the end, so the view
    // keeps its delegates and gives them new values.
    if (structuralRuns(_documents, wanted) + structuralRuns(documents, listed) > MaxRowRuns) {
        _replaceRows(documents, now);
        return;
    }
    // The ids that survive the removals. The second pass needs them to tell a row that must be
    // moved up from one that must be inserted.
    QSet<qint64> present;
    // From the bottom up, so that a removal does not shift the rows still to be looked at.
    for (qsizetype row = _documents.size() - 1; row >= 0; --row) {
        const qint64 id = _documents.at(row).id.value_or(0);
        if (wanted.contains(id)) {
            present.insert(id);
            continue;
        }
        // Neighbouring rows that go leave together.
        qsizetype first = row;
        // With rows 1, 2, 3, 4 and only 1 and 4 wanted, the loop stops at row 2, first goes back
        // to row 1, and rows 1 to 2 leave in one operation.
        while (first > 0 && !wanted.contains(_documents.at(first - 1).id.value_or(0)))
            --first;
        beginRemoveRows({}, int(first), int(row));
        _documents.remove(first, row - first + 1);
        endRemoveRows();
        // The loop's own decrement then goes on just above the removed run.
        row = first;
    }
    // Before each step the rows above target already equal the given list, and the surviving rows
    // not yet placed follow in their old order. Each step settles the row at target, or a whole
    // run of new ones.
    for (qsizetype target = 0; target < documents.size(); ++target) {
        const Document &document = documents.at(target);
        const qint64 id = document.id.value_or(0);
        if (target < _documents.size() && _documents.at(target).id.value_or(0) == id) {
            if (!sameRow(_documents.at(target), document)) {
                _documents[target] = document;
                Q_EMIT dataChanged(index(int(target)), index(int(target)));
            }
            continue;
        }
        if (!present.contains(id)) {
            // New rows: the run of them arrives at once.
            qsizetype last = target;
            // The run ends at the first document that already has a row, since that one has to be
            // matched or moved instead.
            while (last + 1 < documents.size() && !present.contains(documents.at(last + 1).id.value_or(0)))
                ++last;
            beginInsertRows({}, int(target), int(last));
            for (qsizetype i = target; i <= last; ++i)
                _documents.insert(i, documents.at(i));
            endInsertRows();
            // The loop's increment then goes on behind the inserted run.
            target = last;
            continue;
        }
        // The document has a row, but not at target, and the rows above are settled, so it must be
        // further down. The search has no end check: it relies on each id occurring once in the
        // given list.
        qsizetype from = target + 1;
        while (_documents.at(from).id.value_or(0) != id)
            ++from;
        // The row moves upwards, so target means the same place to the model and to QList::move.
        // Going from 1, 2, 3 to 3, 1, 2 takes one move from row 2 to row 0; after that 1 and 2
        // match where they stand.
        beginMoveRows({}, int(from), int(from), {}, int(target));
        _documents.move(from, target);
        endMoveRows();
        _documents[target] = document;
        Q_EMIT dataChanged(index(int(target)), index(int(target)));
    }
    // "Today", "Yesterday" and "n days ago" move on with the clock: refresh every row's texts
    // when the hour changed since they were drawn.
    const bool clockMoved = _now.date() != now.date() || _now.hour() != now.hour();
    // Stored after the comparison, which needs the old time, and before the signal, because data()
    // builds the date texts from _now as soon as the view asks again.
    _now = now;
    if (clockMoved && !_documents.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_documents.size() - 1)));
}

// Row n simply becomes document n, whatever it showed before. Going from 100 rows to 30 removes
// rows 30 to 99 and reports rows 0 to 29 as changed: two signals however scattered the differences
// are.
void LibraryDocumentList::_replaceRows(const QList<Document> &documents, const LocalDateTime &now)
{
    const qsizetype kept = std::min(_documents.size(), documents.size());
    if (documents.size() < _documents.size()) {
        beginRemoveRows({}, int(kept), int(_documents.size() - 1));
        // The list shrinks between the begin and end calls, so that rowCount() agrees with what
        // the view is told.
        _documents.resize(kept);
        endRemoveRows();
    }
    if (documents.size() > _documents.size()) {
        beginInsertRows({}, int(kept), int(documents.size() - 1));
        // This also replaces the documents of the kept rows; the view hears of those through
        // dataChanged below.
        _documents = documents;
        endInsertRows();
    }
    _documents = documents;
    // Set before the signal, so the kept rows are drawn with the new time and need no separate
    // refresh for the clock.
    _now = now;
    // With no kept rows there is no valid index to report: the list was empty or has become so.
    if (kept > 0)
        Q_EMIT dataChanged(index(0), index(int(kept - 1)));
}

// A document that the search hides has no row here, and the call then does nothing.
void LibraryDocumentList::updateDocument(const Document &document)
{
    for (qsizetype row = 0; row < _documents.size(); ++row) {
        if (_documents.at(row).id == document.id) {
            _documents[row] = document;
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed);
        }
    }
}

void LibraryDocumentList::insertDocument(qsizetype row, const Document &document)
{
    // A listed document is replaced where it stands and the row argument is ignored; a second row
    // for the same id would break what reset() relies on.
    for (qsizetype listed = 0; listed < _documents.size(); ++listed) {
        if (_documents.at(listed).id == document.id) {
            _documents[listed] = document;
            Q_EMIT dataChanged(index(int(listed)), index(int(listed)));
            return;
        }
    }
    // A place outside the list becomes the nearest end, since an insertion beyond it would be
    // invalid.
    row = std::clamp<qsizetype>(row, 0, _documents.size());
    beginInsertRows({}, int(row), int(row));
    _documents.insert(row, document);
    endInsertRows();
}

void LibraryDocumentList::removeDocument(qint64 id)
{
    for (qsizetype row = _documents.size() - 1; row >= 0; --row) {
        if (_documents.at(row).id != id)
            continue;
        beginRemoveRows({}, int(row), int(row));
        _documents.remove(row);
        endRemoveRows();
    }
}

int LibraryDocumentList::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children, so a valid parent has none to report.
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
        // The optional is read only when it holds a date.
        return d.lastOpenedAt ? QStringLiteral("Last opened: ") + DisplayFormat::relativeDate(*d.lastOpenedAt, _now)
                              : QStringLiteral("Never opened");
    case NeverOpenedRole:
        return !d.lastOpenedAt.has_value();
    case ProgressPercentRole:
        return d.progressPercent;
    case ShowContinueRole:
        // Both ends are excluded: a document at 0 has nothing to continue, and one at 100 is
        // finished.
        return d.progressPercent > 0.0 && d.progressPercent < 100.0;
    case LanguageNameRole:
        return DisplayFormat::languageName(d.language.value_or(QString()));
    }
    return {};
}

QHash<int, QByteArray> LibraryDocumentList::roleNames() const
{
    // Delegates bind to these names as strings, so the compiler does not notice when a renamed
    // role leaves a delegate behind.
    return { { DocumentIdRole, "documentId" },
             { TitleRole, "title" },
             { FileTypeRole, "fileType" },
             { ImportedLineRole, "importedLine" },
             { OpenedLineRole, "openedLine" },
             { NeverOpenedRole, "neverOpened" },
             { ProgressPercentRole, "progressPercent" },
             { ShowContinueRole, "showContinue" },
             { LanguageNameRole, "languageName" } };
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

void LibraryProvider::setReadingSession(ReadingSession *controller)
{
    _readingSession = controller;
    if (!controller)
        return;
    connect(controller, &ReadingSession::stateChanged, this, &LibraryProvider::_onPlaybackState);
    connect(controller, &ReadingSession::readingPositionSaved, this, &LibraryProvider::_onReadingPositionSaved);
    // Forwarded directly, because the state compared in _onPlaybackState holds no chapter and a
    // new chapter title alone would not get through.
    connect(controller, &ReadingSession::chapterChanged, this, &LibraryProvider::nowPlayingChanged);
    // The session may already be reading when it is attached; this shows its state without waiting
    // for the next signal.
    _onPlaybackState(controller->currentState());
}

void LibraryProvider::_onPlaybackState(const PlaybackState &state)
{
    // Only the document, the status and the chunk count as a change. Updates within one chunk give
    // an equal tuple and stop here, while going from chunk 4 to 5 notifies.
    const auto reading = std::make_tuple(_readingSession->currentDocumentId(), state.status, state.currentChunkIndex);
    if (_shownReading == reading)
        return;
    _shownReading = reading;
    Q_EMIT nowPlayingChanged();
}

// The stored position changed: the row shows it now rather than at the next reload.
void LibraryProvider::_onReadingPositionSaved(qint64 documentId, qint64 chunkIndex)
{
    for (Document &document : _documents) {
        if (document.id != documentId)
            continue;
        document.currentChunkIndex = chunkIndex;
        // Chunk 50 of 200 gives 25.0. Without chunks the result is 0 rather than a division by
        // zero.
        document.progressPercent
            = document.totalChunks >= 1 ? double(chunkIndex) / double(document.totalChunks) * 100.0 : 0.0;
        document.lastOpenedAt = LocalDateTime::now();
        // The library's record is changed first, so a document that the search hides has its new
        // progress when it is next listed. The row keeps its place; nothing is sorted here.
        _documentList.updateDocument(document);
    }
}

bool LibraryProvider::isReading() const
{
    // The null check comes first because the session is optional. The other now-playing methods
    // ask isReading() before they use the pointer.
    return _readingSession && _readingSession->isReading();
}

qint64 LibraryProvider::readingDocumentId() const
{
    return isReading() ? _readingSession->currentDocumentId().value_or(0) : 0;
}

QString LibraryProvider::readingTitle() const
{
    if (!isReading())
        return {};
    const qint64 id = readingDocumentId();
    // The library's own record knows about a rename made since reading started.
    for (const Document &document : _documents) {
        if (document.id == id)
            return document.title;
    }
    // Reached when the document being read is not in the loaded list, for example before the first
    // load.
    return _readingSession->documentTitle();
}

QString LibraryProvider::readingPositionLabel() const
{
    if (!isReading())
        return {};
    // The index counts from 0 and the label from 1: index 0 of 12 reads "Chunk 1 of 12".
    const QString chunk = QStringLiteral("Chunk %1 of %2")
                              .arg(_readingSession->currentState().currentChunkIndex + 1)
                              .arg(_readingSession->totalChunks());
    const QString chapter = _readingSession->chapterTitle();
    return chapter.isEmpty() ? chunk : chapter + QStringLiteral(" \u00B7 ") + chunk;
}

bool LibraryProvider::readingPaused() const
{
    return isReading() && _readingSession->currentState().status == PlaybackStatus::paused;
}

void LibraryProvider::requestToggleReading()
{
    if (!isReading())
        return;
    if (readingPaused())
        _start(_readingSession->resume(), QStringLiteral("Failed to resume: "));
    else
        _start(_readingSession->pause(), QStringLiteral("Failed to pause: "));
}

void LibraryProvider::requestStopReading()
{
    if (isReading())
        _start(_readingSession->stop(), QStringLiteral("Failed to stop: "));
}

QString LibraryProvider::importStageLabel() const
{
    return DisplayFormat::importStageLabel(_importStage);
}

void LibraryProvider::_showDocuments(bool narrowed)
{
    // When the search only narrowed, every match is already among the rows shown, so filtering
    // those is enough and spares a pass over the whole library.
    const QList<Document> &from = narrowed ? documents() : _documents;
    _documentList.reset(_searchQuery.isEmpty() ? from : _searchFilter.filter(from, _searchQuery), LocalDateTime::now());
    Q_EMIT listChanged();
}

// One more document: its row is put in its place, not the whole library read again.
void LibraryProvider::_addDocument(const Document &document)
{
    // Taken out before the insertion place is computed, so that a document already in the library
    // is not listed twice and does not distort its own place.
    _documents.removeIf([&](const Document &listed) { return listed.id == document.id; });
    _documents.insert(_sorter.insertionIndex(_documents, document), document);
    // The filter is asked about this one document alone. Its place is computed again among the
    // rows shown, because under a search it differs from its place in the whole library.
    if (_searchQuery.isEmpty() || !_searchFilter.filter({ document }, _searchQuery).isEmpty())
        _documentList.insertDocument(_sorter.insertionIndex(documents(), document), document);
    Q_EMIT listChanged();
}

void LibraryProvider::_setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    Q_EMIT listChanged();
}

void LibraryProvider::_setImporting(bool importing, std::optional<ImportStage> stage)
{
    if (_isImporting == importing && _importStage == stage)
        return;
    _isImporting = importing;
    _importStage = stage;
    Q_EMIT importChanged();
}

void LibraryProvider::_setError(std::optional<QString> message)
{
    if (_errorMessage == message)
        return;
    _errorMessage = std::move(message);
    Q_EMIT errorChanged();
}

QCoro::Task<bool> LibraryProvider::_attempt(QCoro::Task<> work, QString failurePrefix)
{
    co_return co_await GuardedTask::run(
        std::move(work),
        { lcModels, std::move(failurePrefix), this, [this](const QString &text) { _setError(text); } });
}

void LibraryProvider::_start(QCoro::Task<> work, QString failurePrefix)
{
    GuardedTask::start(std::move(work),
                       { lcModels, std::move(failurePrefix), this, [this](const QString &text) { _setError(text); } });
}

QCoro::Task<> LibraryProvider::_fetchDocuments()
{
    // The provider can be destroyed while the query runs. The guarded pointer, checked after the
    // wait, keeps the coroutine from writing into a deleted object. The other coroutines here
    // follow the same pattern.
    QPointer<LibraryProvider> self(this);
    const QList<Document> all = co_await _repository.getAllDocuments();
    if (self)
        _documents = _sorter.sort(all);
}

QCoro::Task<> LibraryProvider::loadDocuments()
{
    QPointer<LibraryProvider> self(this);
    _setError(std::nullopt);
    _setLoading(true);
    co_await _attempt(_fetchDocuments(), QStringLiteral("Failed to load documents: "));
    if (!self)
        co_return;
    // Set directly rather than through _setLoading, because _showDocuments notifies listChanged
    // anyway, and the end of loading arrives together with the rows. After a failure the previous
    // documents are shown again beside the error.
    _isLoading = false;
    _showDocuments();
}

QCoro::Task<std::optional<Document>> LibraryProvider::importDocument()
{
    QPointer<LibraryProvider> self(this);
    _setError(std::nullopt);
    _setImporting(true, std::nullopt);

    // Kept so that it can be disconnected after this import; otherwise each import would add
    // another listener. If the provider goes first, Qt drops the connection with it.
    const QMetaObject::Connection listening = connect(&_importService.stageStream(), &ImportStageStream::stage, this,
                                                      [this](ImportStage stage) { _setImporting(true, stage); });

    // Filled through a reference by _importAndAdd. It lives in this coroutine's frame, which waits
    // for that call, so the reference stays valid. It remains empty when the import fails or
    // yields no document.
    std::optional<Document> imported;
    co_await _attempt(_importAndAdd(self, imported), QStringLiteral("Import failed: "));
    if (!self)
        co_return imported;
    disconnect(listening);
    _setImporting(false, std::nullopt);
    co_return imported;
}

void LibraryProvider::requestCancelImport()
{
    if (_isImporting)
        _importService.cancel();
}

QCoro::Task<> LibraryProvider::_importAndAdd(QPointer<LibraryProvider> self, std::optional<Document> &imported)
{
    std::optional<ImportResult> result;
    try {
        result = co_await _importService.importFile();
    } catch (const ImportError &e) {
        // Its own message is written for the user; any other failure is reported as an import failure.
        qCWarning(lcModels).noquote() << e.message();
        if (self)
            _setError(_withImportFailure(e));
        // Returning normally makes _attempt see no failure, so the message just set is not
        // replaced by a general "Import failed: " one.
        co_return;
    }
    // An empty result means that nothing was imported and that there is no failure to show.
    if (!self || !result)
        co_return;
    imported = result->document;
    _addDocument(result->document);
}

QCoro::Task<bool> LibraryProvider::deleteDocument(qint64 id)
{
    QPointer<LibraryProvider> self(this);
    _setError(std::nullopt);
    const bool deleted
        = co_await _attempt(_libraryService.deleteDocument(id), QStringLiteral("Failed to delete document: "));
    if (!self)
        co_return deleted;
    // The document leaves both lists only after the deletion succeeded; on failure the row stays
    // and the error is set.
    if (deleted) {
        _documents.removeIf([id](const Document &d) { return d.id == id; });
        _documentList.removeDocument(id);
        Q_EMIT listChanged();
    }
    co_return deleted;
}

void LibraryProvider::requestDelete(qint64 id)
{
    // The lambda captures nothing and takes the pointer and id as parameters: those are copied
    // into the coroutine's frame, while captures would vanish with the temporary lambda at the
    // first suspension.
    _start(
        [](QPointer<LibraryProvider> self, qint64 id) -> QCoro::Task<> {
            const bool deleted = co_await self->deleteDocument(id);
            // Sent for failure as well as success, so the screen can bring a swiped row back.
            if (self)
                Q_EMIT self->deleteFinished(id, deleted);
        }(this, id),
        QStringLiteral("Failed to delete document: "));
}

QCoro::Task<bool> LibraryProvider::renameDocument(qint64 id, QString title)
{
    QPointer<LibraryProvider> self(this);
    _setError(std::nullopt);
    if (!_titleValidator.isValid(title)) {
        _setError(QStringLiteral("Title must be between 1 and 255 characters."));
        co_return false;
    }
    const auto position
        = std::find_if(_documents.cbegin(), _documents.cend(), [id](const Document &d) { return d.id == id; });
    if (position == _documents.cend()) {
        _setError(QStringLiteral("Document not found."));
        co_return false;
    }
    // A full copy is made before the wait. The iterator is not used afterwards, since a reload
    // during the write could invalidate it.
    const Document renamed = position->copyWith(title, LocalDateTime::now());
    const bool written
        = co_await _attempt(_repository.updateDocument(renamed), QStringLiteral("Failed to rename document: "));
    // The write may have succeeded although the provider is gone; the caller still gets the true
    // outcome, but no member is touched.
    if (!written || !self)
        co_return written;
    // Find it again: the list may have been reloaded while the write ran.
    for (Document &document : _documents) {
        if (document.id == id)
            document = renamed;
    }
    // The new title may enter or leave the search.
    _showDocuments();
    co_return true;
}

void LibraryProvider::search(const QString &query)
{
    if (query == _searchQuery)
        return;
    // Compared before the new query is stored, since it needs the old one: the rows shown are a
    // usable source only if they hold every match of the new query.
    const bool narrowed = _searchFilter.narrows(_searchQuery, query);
    _searchQuery = query;
    _showDocuments(narrowed);
}

void LibraryProvider::clearSearch()
{
    search(QString());
}

QString LibraryProvider::_withImportFailure(const ImportError &failure)
{
    // Without a file name the message has to stand alone. It still joins the list, so it counts
    // among the failures shown later.
    if (failure.fileName().isEmpty()) {
        _importFailures << failure.message();
        return _importFailures.size() == 1 ? failure.message() : _importFailures.join(QLatin1Char('\n'));
    }
    // The file's name says what failed; "Import failed" before the reason would only repeat it.
    QString reason = failure.message();
    // "Import failed: no text found" becomes "no text found"; a message without the prefix stays
    // whole.
    if (const QLatin1String prefix("Import failed: "); reason.startsWith(prefix))
        reason = reason.mid(prefix.size());
    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    _importFailures << QStringLiteral("\u201c%1\u201d: %2").arg(failure.fileName(), reason);
    // A first failure reads as one sentence. From the second on, the message gives the count and
    // then a line for each, earlier ones included, because the new message replaces the one on
    // screen.
    if (_importFailures.size() == 1)
        return QStringLiteral("\u201c%1\u201d could not be imported: %2").arg(failure.fileName(), reason);
    return QStringLiteral("%1 files could not be imported:\n").arg(_importFailures.size())
        + _importFailures.join(QLatin1Char('\n'));
}

void LibraryProvider::dismissImportFailures()
{
    // Only the collected failures go; the message on screen is cleared by clearError().
    _importFailures.clear();
}

void LibraryProvider::clearError()
{
    // The collected import failures stay, so after this call alone the next failed import still
    // lists the earlier ones.
    _setError(std::nullopt);
}
