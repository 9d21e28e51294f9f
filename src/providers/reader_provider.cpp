// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader_provider.h"

#include "import/chapter_finder.h"
#include "import/document_languages.h"
#include "models/app_exception.h"
#include "models/storage_exceptions.h"
#include "playback/chunk_window_calculator.h"
#include "playback/reading_session.h"
#include "playback/word_highlighter.h"
#include "providers/display_format.h"
#include "providers/settings_provider.h"
#include "storage/database_repository.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "utils/writable_folder.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <algorithm>

// Ties the one open document to a reading session that may be busy with another. It loads a window
// of the document's chunks, decides where reading starts, and derives highlight, chapter, progress
// and time left from the session's state. ownsPlayback decides whether that state or an idle one
// is shown, and whether pause and stop act. Session changes arrive through _onPlaybackState; the
// user's moves go through _navigateToChunk and then _notifyAll. Many methods are coroutines, so
// state can change, or the provider can go, while they wait.
ReaderProvider::ReaderProvider(DatabaseRepository &repository, ReadingSession &session, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _session(session)
{
    _listenToPlaybackState();
    // Speed and voice live in the session and are only read through here, so its change is passed
    // on as a change of what the page shows.
    connect(&_session, &ReadingSession::speechChanged, this, &ReaderProvider::documentChanged);
    // A new speed or voice changes the time left at once.
    connect(&_session, &ReadingSession::speechChanged, this, &ReaderProvider::_updateTimeLeft);
    connect(&_session, &ReadingSession::sleepTimerChanged, this, &ReaderProvider::sleepTimerChanged);
    // The document's id is dropped: the trouble lies with the library, and the notice does not
    // name a document.
    connect(&_session, &ReadingSession::readingPositionNotSaved, this,
            [this](qint64, StorageProblem problem) { _onPositionNotSaved(problem); });
    // A save that works again re-arms the notice, so a later failure is told anew.
    connect(&_session, &ReadingSession::readingPositionSaved, this, [this] { _positionNotSavedTold = false; });
    // Said once per language (the session keeps count), in the notice bar the screen shows.
    connect(&_session, &ReadingSession::languageWithoutVoice, this, [this](const QString &text) { _tell(text); });
}

QString ReaderProvider::documentLanguage() const
{
    // No document and no known language both give an empty string.
    return _currentDocument && _currentDocument->language ? *_currentDocument->language : QString();
}

QString ReaderProvider::documentLanguageName() const
{
    return DisplayFormat::languageName(documentLanguage());
}

void ReaderProvider::requestDocumentVoice(const QString &voiceId)
{
    if (!_currentDocument || !_currentDocument->id)
        return;
    const qint64 id = *_currentDocument->id;
    // The copy held here and the session take the voice before it is stored, so it is in use at
    // once. A failed write shows as the action error.
    _currentDocument->voiceId = voiceId;
    _session.setDocumentVoice(id, documentLanguage(), voiceId);
    Q_EMIT documentChanged();
    _start(_repository.setDocumentVoice(id, voiceId), QStringLiteral("Failed to keep the document's voice: "));
}

namespace {

const QString StorageFullNotice = QStringLiteral(
    "Storage is full, so the audio is not being kept. Reading goes on; free some disk space to keep it for next time.");

QString positionNotSavedNotice(StorageProblem problem)
{
    const QString start = QStringLiteral("Your reading position cannot be saved: ");
    switch (problem) {
    case StorageProblem::Full:
        return start
            + QStringLiteral("the disk that holds the library is full. Reading goes on; free some disk space and "
                             "your place will be kept again.");
    case StorageProblem::InUse:
        return start
            + QStringLiteral("another program is using the library. Reading goes on; close the other program (or "
                             "the other Quillwave window) and your place will be kept again.");
    // Every problem other than a full disk or a library in use gets the wording about write
    // access.
    default:
        return start
            + QStringLiteral("the library cannot be written to. Reading goes on; check that its disk is not "
                             "read-only and that you may write to its folder.");
    }
}

} // namespace

QString ReaderProvider::_audioNotKeptNotice() const
{
    // Without a folder there is nothing to check, so the storage-full notice is used.
    if (_audioCacheFolder.isEmpty())
        return StorageFullNotice;
    // Less than a few chunks' worth of room is a full disk for the audio.
    constexpr qint64 MinimumFreeBytes = qint64(8) << 20;
    // The session's document, not the open one, because the audio belongs to what is being read.
    // Document 12 is checked in the subfolder "12"; with no document, the cache folder itself is.
    const std::optional<qint64> document = _session.currentDocumentId();
    const QString folder = document ? QDir(_audioCacheFolder).filePath(QString::number(*document)) : _audioCacheFolder;
    // Below 8 MiB free, the disk counts as full here even if small writes would still succeed.
    if (WritableFolder::check(folder, MinimumFreeBytes) == WritableFolder::Trouble::full)
        return StorageFullNotice;
    // Every other result of the check ends here. The notice names the cache folder, not the
    // document's subfolder.
    return QStringLiteral("The audio cannot be kept: %1 cannot be written. Reading goes on; check that its disk is "
                          "not read-only and that you may write to that folder.")
        .arg(QDir::toNativeSeparators(_audioCacheFolder));
}

void ReaderProvider::_tell(const QString &text)
{
    // A text still waiting is not queued twice; once it has been shown and removed, it can be
    // queued again.
    if (_notices.contains(text))
        return;
    _notices.append(text);
    // A text that joins behind others leaves the front of the queue as it was, so only the first
    // one is signalled.
    if (_notices.size() == 1)
        Q_EMIT noticeChanged();
}

void ReaderProvider::noticeShown()
{
    if (_notices.isEmpty())
        return;
    // The next notice in the queue, if there is one, comes to the front, and the signal announces
    // it or the now empty queue.
    _notices.removeFirst();
    Q_EMIT noticeChanged();
}

void ReaderProvider::_onPositionNotSaved(StorageProblem problem)
{
    // Each failed save reports again, so the flag holds it to one notice until a save succeeds.
    if (_positionNotSavedTold)
        return;
    _positionNotSavedTold = true;
    _tell(positionNotSavedNotice(problem));
}

QString ReaderProvider::sleepTimerText() const
{
    return DisplayFormat::sleepTimerText(_session.sleepTimerRemaining(), _session.pausedBySleepTimer());
}

void ReaderProvider::_start(QCoro::Task<> work, QString failurePrefix)
{
    // A new action drops the error of the last one, so what playbackError shows belongs to the
    // latest attempt.
    _actionError.reset();
    GuardedTask::start(std::move(work), { lcModels, std::move(failurePrefix), this, [this](const QString &text) {
                                             _actionError = text;
                                             Q_EMIT playbackChanged();
                                         } });
}

bool ReaderProvider::ownsPlayback() const
{
    // A session without a document has an empty id, which does not equal a stored document's.
    // Whether it is playing or paused makes no difference here.
    return _currentDocument && _session.currentDocumentId() == _currentDocument->id;
}

QString ReaderProvider::otherReadingTitle() const
{
    // Empty unless the session is reading something other than the open document;
    // otherReadingDocumentId relies on this to decide whether it has an id to give.
    if (!_currentDocument || ownsPlayback() || !_session.isReading())
        return {};
    return _session.documentTitle();
}

double ReaderProvider::otherReadingDocumentId() const
{
    // -1 means there is no other reading. A double holds whole ids exactly up to 2^53.
    return otherReadingTitle().isEmpty() ? -1.0 : double(_session.currentDocumentId().value_or(-1));
}

PlaybackState ReaderProvider::_shownState() const
{
    if (ownsPlayback())
        return _playbackState;
    // While the session belongs to another document, this page looks idle at its own chunk and
    // takes over neither the other's position nor its error.
    PlaybackState idle = PlaybackState::initial();
    idle.currentChunkIndex = _currentChunk ? _currentChunk->chunkIndex : 0;
    return idle;
}

double ReaderProvider::currentSpeed() const
{
    return _session.speed();
}

QString ReaderProvider::currentVoiceId() const
{
    return _session.voiceId();
}

QString ReaderProvider::currentVoiceName() const
{
    const QString id = currentVoiceId();
    for (const VoiceModel &model : _availableVoiceModels) {
        if (model.id == id)
            return model.name;
    }
    // A voice missing from the available models is shown by its id.
    return id;
}

QString ReaderProvider::playbackError() const
{
    // A failed action of the user comes before an error the session reports.
    if (_actionError)
        return *_actionError;
    return _shownState().error.value_or(QString());
}

void ReaderProvider::_listenToPlaybackState()
{
    // Through the same guarded path as every operation: a chunk window that cannot be read (a
    // storage failure) is logged and shown, not lost in a task nobody awaits.
    _playbackSubscription = connect(&_session, &ReadingSession::stateChanged, this, [this](const PlaybackState &state) {
        GuardedTask::start(
            _onPlaybackState(state),
            { lcModels, QStringLiteral("Failed to follow the reading: "), this, [this](const QString &text) {
                 _actionError = text;
                 Q_EMIT playbackChanged();
             } });
    });
}

void ReaderProvider::dispose()
{
    // Ends only the following of playback states; the other connections last as long as the
    // objects do.
    disconnect(_playbackSubscription);
}

// Read chunks over all chunks: a chunk counts once it has been read, so the bar starts at 0 %
// and reaches 100 % only when the last chunk has been read to its end.
double ReaderProvider::progressPercent() const
{
    // Also keeps the division below from meeting a total of zero.
    if (!_currentDocument || _currentDocument->totalChunks <= 0)
        return 0.0;
    const double total = double(_currentDocument->totalChunks);
    if (ownsPlayback()) {
        // Needed because the index alone never gets there: the last of 10 chunks has index 9,
        // which would show as 90 %.
        if (_playbackState.finished)
            return 100.0;
        // With 10 chunks, reading the one at index 3 shows 30 %: three are read and the fourth is
        // not yet.
        if (_session.isReading())
            return std::clamp(double(_playbackState.currentChunkIndex) / total * 100.0, 0.0, 100.0);
    }
    // Not reading it now (stopped, it can be stepped through): where the reader stands, and a
    // finished document as finished until the user chooses where to start.
    if (_resumeOption == ResumeOption::completedRestart)
        return 100.0;
    const qint64 index = _currentChunk ? _currentChunk->chunkIndex : 0;
    return std::clamp(double(index) / total * 100.0, 0.0, 100.0);
}

// The state is taken by value because it is still used after a wait, when the reference the signal
// passed may no longer be valid.
QCoro::Task<> ReaderProvider::_onPlaybackState(PlaybackState state)
{
    QPointer<ReaderProvider> self(this);
    // Kept before it is overwritten; every comparison below is between this and the new state.
    const PlaybackState previous = _playbackState;
    _playbackState = state;
    if (state.storageFull && !_storageFullDetected) {
        // Holds the notice to one while the storage stays full; going idle clears the flag, so the
        // next reading can tell it again.
        _storageFullDetected = true;
        _tell(_audioNotKeptNotice());
    }
    if (state.status == PlaybackStatus::idle)
        _storageFullDetected = false;
    const bool chunkMoved = state.currentChunkIndex != previous.currentChunkIndex;
    // Done before the wait below, while the chunk starts still belong to what was just heard.
    if (chunkMoved)
        _learnPace(previous, state);
    // Follow the chunk being read only when it belongs to the open document.
    if (chunkMoved && ownsPlayback())
        co_await _updateCurrentChunk(state.currentChunkIndex);
    // Loading a window can outlast the provider, so this check comes before any member is used
    // again.
    if (!self)
        co_return;
    // Nothing but the position differs, so the document and playback signals can be left out.
    const bool positionOnly = !chunkMoved && state.status == previous.status && state.error == previous.error
        && state.storageFull == previous.storageFull && state.finished == previous.finished;
    if (positionOnly) {
        // The 100 ms tick: only the highlight can move.
        if (_updateHighlight()) {
            _updateChapter();
            Q_EMIT positionChanged();
        }
        co_return;
    }
    // The highlight goes first: _updateChapter reads _highlightStart, and the other order would
    // place the chapter and the time left by the previous word.
    _updateHighlight();
    _updateChapter();
    // A new chunk changes the text and the position label, which belong to the document's signal.
    if (chunkMoved)
        Q_EMIT documentChanged();
    Q_EMIT playbackChanged();
    Q_EMIT positionChanged();
}

void ReaderProvider::_notifyAll()
{
    // The derived values are brought up to date before any signal, in the same order as in
    // _onPlaybackState, so a listener reads them fresh.
    _updateHighlight();
    _updateChapter();
    Q_EMIT documentChanged();
    Q_EMIT playbackChanged();
    Q_EMIT positionChanged();
}

bool ReaderProvider::_isLoaded(qint64 index) const
{
    return std::any_of(_loadedChunks.cbegin(), _loadedChunks.cend(),
                       [index](const TextChunk &c) { return c.chunkIndex == index; });
}

bool ReaderProvider::_selectLoaded(qint64 index)
{
    for (const TextChunk &chunk : std::as_const(_loadedChunks)) {
        if (chunk.chunkIndex == index) {
            // A copy, so the current chunk stays valid when _loadedChunks is replaced by another
            // window.
            _currentChunk = chunk;
            return true;
        }
    }
    // The current chunk is left as it was; the caller decides on a fallback.
    return false;
}

QCoro::Task<> ReaderProvider::_loadChunkWindow(qint64 documentId, qint64 centreIndex)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const QList<qint64> window = ChunkWindowCalculator::getWindow(centreIndex, _currentDocument->totalChunks);
    // No window means there is nothing to show, so chunks of an earlier one are dropped too.
    if (window.isEmpty()) {
        _loadedChunks.clear();
        _currentChunk.reset();
        co_return;
    }
    // Only the size and the first index are passed, so the window is read as one unbroken run of
    // chunks.
    const QList<TextChunk> chunks
        = co_await _repository.getChunksForDocument(documentId, window.size(), window.first());
    if (!self)
        co_return;
    _loadedChunks = chunks;
    // If the wanted chunk is not among those read, the first one is shown, so that a window with
    // text does not leave the page blank.
    if (!_selectLoaded(centreIndex) && !_loadedChunks.isEmpty())
        _currentChunk = _loadedChunks.first();
}

QCoro::Task<> ReaderProvider::_navigateToChunk(qint64 index)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    // A step inside the loaded window costs no read; only leaving it fetches a new one around the
    // target.
    if (!_isLoaded(index))
        co_await _loadChunkWindow(*_currentDocument->id, index);
    if (!self)
        co_return;
    if (!_selectLoaded(index) && !_loadedChunks.isEmpty())
        _currentChunk = _loadedChunks.first();
}

QCoro::Task<> ReaderProvider::_updateCurrentChunk(qint64 index)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    if (!_isLoaded(index))
        co_await _loadChunkWindow(*_currentDocument->id, index);
    // This selects a chunk that was loaded already, when no window was read. An index that is not
    // found leaves the current chunk alone.
    if (self)
        _selectLoaded(index);
}

QCoro::Task<> ReaderProvider::openDocument(qint64 documentId, OpenMode mode)
{
    QPointer<ReaderProvider> self(this);
    // Nothing of the document shown before may remain: a failed open must not show its title,
    // text, progress or errors as if they were the new document's.
    _isLoading = true;
    _errorMessage.reset();
    _actionError.reset();
    _currentDocument.reset();
    _currentChunk.reset();
    _loadedChunks.clear();
    _resumeOption = ResumeOption::none;
    _savedChunkIndex = 0;
    _savedCharOffset = 0;
    _chapters->setChapters({});
    _bookmarks->setBookmarks({});
    // Without chunk starts timeLeft gives nothing, so no time is shown until _loadChapters has
    // read the new ones.
    _chunkStarts.clear();
    // Shows the emptied page in its loading state before the first wait.
    _notifyAll();
    // Awaited, so loading ends only after the open has finished or failed; a failure's text
    // becomes the page's error.
    co_await GuardedTask::run(_open(self, documentId, mode),
                              { lcModels, QStringLiteral("Failed to open document: "), this,
                                [this](const QString &text) { _errorMessage = text; } });
    if (!self)
        co_return;
    _isLoading = false;
    _notifyAll();
}

QCoro::Task<> ReaderProvider::_open(QPointer<ReaderProvider> self, qint64 documentId, OpenMode mode)
{
    std::optional<Document> document = co_await _repository.getDocument(documentId);
    if (!self)
        co_return;
    // A missing document is not an exception, so its error is set here.
    if (!document) {
        _errorMessage = QStringLiteral("Document not found");
        co_return;
    }
    // A document imported before languages were found gets them now, once.
    document = co_await DocumentLanguages::ensureFound(_repository, std::move(*document));
    if (!self)
        co_return;
    // Told before anything can be played, so the session knows this document's language and voice
    // from its first chunk.
    _session.setDocumentVoice(documentId, document->language.value_or(QString()), document->voiceId);
    _currentDocument = document;
    // The saved place is kept apart from the current chunk, because the user can step elsewhere
    // before continuing. play() and continueFromLastPosition() come back to it.
    _savedChunkIndex = document->currentChunkIndex;
    _savedCharOffset = document->currentCharOffset;
    // Stamps the last-opened time, which orders the library by recent reading. A library on a
    // full or read-only disk cannot take it, and the document is still there to be read.
    try {
        co_await _repository.saveReadingPosition(documentId, document->currentChunkIndex, document->currentCharOffset);
    } catch (const std::exception &e) {
        const StorageProblem problem = storageProblemOf(e);
        // A failure that is not a known storage problem makes the whole open fail.
        if (problem == StorageProblem::Unknown)
            throw;
        qCWarning(lcModels) << "opening without saving the place:" << textOf(e);
        // A damaged library is only logged here: the notice's wording covers a full disk, a
        // library in use and one that cannot be written.
        if (self && problem != StorageProblem::Damaged)
            _onPositionNotSaved(problem);
    }
    if (!self)
        co_return;
    // At least 0, so the clamp below has valid bounds even for a document without chunks.
    const qint64 last = std::max<qint64>(0, document->totalChunks - 1);
    // Stays 0 when no branch below applies, as for a document not yet begun; it opens at its first
    // chunk without a question.
    qint64 centre = 0;
    if (_session.isReading() && _session.currentDocumentId() == documentId) {
        // Being read: straight to the chunk being read, no question while it reads on.
        _resumeOption = ResumeOption::none;
        centre = _session.currentState().currentChunkIndex;
    } else if (mode == OpenMode::continueReading) {
        _resumeOption = ResumeOption::none;
        // A saved index past the end is brought back: 12 in a document of 10 chunks becomes 9.
        centre = std::clamp<qint64>(document->currentChunkIndex, 0, last);
    } else if (document->progressPercent >= 100.0) {
        // Tested before the continue-or-restart case, which a finished document would usually meet
        // as well.
        _resumeOption = ResumeOption::completedRestart;
        centre = document->currentChunkIndex;
    } else if (document->currentChunkIndex > 0 && document->progressPercent > 0.0) {
        _resumeOption = ResumeOption::continueOrRestart;
        centre = document->currentChunkIndex;
    }
    // The resume choice is already set, so the page can ask its question over the text at the
    // saved place.
    co_await _loadChunkWindow(documentId, centre);
    if (self)
        _updateChapter();
    // Not awaited: finding the chapters of an older document reads its copy again, which the
    // open does not wait for. Its failure is told as a notice: it ends in the background, and must
    // not take the place of what the user asked for meanwhile (a play that failed says so itself).
    GuardedTask::start(_loadChapters(self, *document),
                       { lcModels, QStringLiteral("Failed to read the chapters: "), this,
                         [this](const QString &text) { _tell(text); } });
}

QCoro::Task<> ReaderProvider::_loadChapters(QPointer<ReaderProvider> self, Document document)
{
    // With a chapter finder the chapters may have to be found first; without one, only the stored
    // ones are used.
    QList<Chapter> chapters = _chapterFinder ? co_await _chapterFinder->chaptersOf(document)
                                             : co_await _repository.chaptersOf(document.id.value_or(-1));
    // Another document may have been opened during the read, and these chapters must not land on
    // it. The same check follows the next read.
    if (!self || !_currentDocument || _currentDocument->id != document.id)
        co_return;
    _chapters->setChapters(std::move(chapters));
    // New chapters have no current one until the position is set, so it is set again here.
    _updateChapter();
    QList<qint64> starts = co_await _repository.chunkStartsOf(*document.id);
    if (!self || !_currentDocument || _currentDocument->id != document.id)
        co_return;
    _chunkStarts = std::move(starts);
    // Chapters alone were not enough for a time; with the chunk starts in place it can be worked
    // out.
    _updateTimeLeft();
    co_await _reloadBookmarks();
}

std::optional<ReaderProvider::TimeLeft> ReaderProvider::timeLeft() const
{
    // There is one start more than there are chunks, the last being the end of the text: 3 chunks
    // need 4 entries. Any other size means the starts are not loaded or do not fit this document.
    if (!_currentDocument || _chunkStarts.size() != _currentDocument->totalChunks + 1 || _chunkStarts.size() < 2)
        return std::nullopt;
    const qint64 chunk
        = std::clamp<qint64>(_currentChunk ? _currentChunk->chunkIndex : 0, 0, _currentDocument->totalChunks - 1);
    // With starts 0, 900, 1700 and the highlight at 40 in chunk 1, this is 940, which leaves 760
    // characters of the book. No highlight (-1) counts as the chunk's start.
    const qint64 here = _chunkStarts[chunk] + std::max(0, _highlightStart);
    const qint64 total = _chunkStarts.last();
    qint64 chapterEnd = total;
    const QList<Chapter> &chapters = _chapters->chapters();
    const int current = _chapters->currentIndex();
    // Before the first chapter the current index is -1, so the search begins at chapter 0. If no
    // later chapter starts beyond this place, the chapter ends with the book.
    for (int next = current + 1; next < chapters.size(); ++next) {
        const qint64 start
            = _chunkStarts.value(std::clamp<qint64>(chapters[next].chunkIndex, 0, _chunkStarts.size() - 1))
            + chapters[next].charOffset;
        // A chapter that starts at or before this place is passed over, so the time left in a
        // chapter is never negative or zero because of it.
        if (start > here) {
            chapterEnd = start;
            break;
        }
    }
    const QString voice = currentVoiceId();
    const double speed = currentSpeed();
    return TimeLeft { _rate.millisecondsFor(voice, chapterEnd - here, speed),
                      _rate.millisecondsFor(voice, total - here, speed) };
}

void ReaderProvider::_updateTimeLeft()
{
    QString text;
    // Without a value the text stays empty, which clears a time shown before.
    if (const std::optional<TimeLeft> left = timeLeft()) {
        const QString book = QStringLiteral("Book: %1 left").arg(SpeechRate::durationText(left->bookMs));
        // Before the first chapter, or without chapters, only the book's time is given.
        text = _chapters->currentIndex() >= 0
            ? QStringLiteral("Chapter: %1 left \u00B7 ").arg(SpeechRate::durationText(left->chapterMs)) + book
            : book;
    }
    // This runs at each move of the highlight, so the signal is sent only when the wording
    // differs.
    if (text == _timeLeftText)
        return;
    _timeLeftText = text;
    Q_EMIT timeLeftChanged();
}

void ReaderProvider::_learnPace(const PlaybackState &previous, const PlaybackState &state)
{
    // Going from chunk 4 to 5 while playing with a known duration counts as heard; a jump from 4
    // to 7 does not.
    const bool heardToItsEnd = previous.status == PlaybackStatus::playing && previous.duration
        && state.currentChunkIndex == previous.currentChunkIndex + 1;
    const qint64 chunk = previous.currentChunkIndex;
    // The start after this chunk is needed to measure its length, so nothing is learned before the
    // chunk starts are loaded or for another document.
    if (!heardToItsEnd || !ownsPlayback() || chunk < 0 || chunk + 1 >= _chunkStarts.size())
        return;
    // Heard from inside (its first words ended at once): the audio is of part of its text only.
    if (!previous.wordEnds.isEmpty() && previous.wordEnds.first() == 0)
        return;
    // With starts 900 and 1700 the chunk counts as 800 characters, recorded with its audio's
    // duration under the voice and speed in use.
    _rate.record(currentVoiceId(), _chunkStarts[chunk + 1] - _chunkStarts[chunk], previous.duration->count(),
                 currentSpeed());
}

QCoro::Task<> ReaderProvider::_reloadBookmarks()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    // Kept across the read, so bookmarks of a document closed meanwhile are not put into the list
    // of the next.
    const qint64 id = *_currentDocument->id;
    QList<Bookmark> bookmarks = co_await _repository.bookmarksOf(id);
    if (self && _currentDocument && _currentDocument->id == id)
        _bookmarks->setBookmarks(std::move(bookmarks));
}

QVariantMap ReaderProvider::wordAt(int position) const
{
    const QString text = chunkText();
    // The position has to be on a letter or digit itself; a space, quote or hyphen gives an empty
    // map.
    if (position < 0 || position >= text.size() || !text[position].isLetterOrNumber())
        return {};
    qsizetype start = position, end = position;
    const auto inWord = [](QChar c) { return c.isLetterOrNumber() || c == u'\'' || c == QChar(0x2019) || c == u'-'; };
    while (start > 0 && inWord(text[start - 1]))
        --start;
    while (end < text.size() && inWord(text[end]))
        ++end;
    // Drops a closing quote or hyphen: position 1 in "dogs' tails" first reaches past the
    // apostrophe, then gives start 0, length 4 and "dogs".
    while (end > start && !text[end - 1].isLetterOrNumber())
        --end;
    return { { QStringLiteral("start"), int(start) },
             { QStringLiteral("length"), int(end - start) },
             { QStringLiteral("text"), text.mid(start, end - start) } };
}

QCoro::Task<> ReaderProvider::addBookmark(QString note)
{
    if (!_currentDocument)
        co_return;
    Bookmark bookmark;
    bookmark.documentId = *_currentDocument->id;
    // While the session has this document, it knows the place to the character. Otherwise only the
    // chunk on the page is known.
    if (ownsPlayback()) {
        const ReadingPosition where = _session.position();
        bookmark.chunkIndex = where.chunkIndex;
        bookmark.charOffset = where.characterOffset;
    } else {
        bookmark.chunkIndex = _currentChunk ? _currentChunk->chunkIndex : 0;
    }
    // Trims the note and turns line breaks and runs of spaces into single spaces, so it fits on
    // one row.
    bookmark.note = note.simplified();
    bookmark.createdAt = LocalDateTime::now();
    co_await _repository.addBookmark(bookmark);
    // Read back from the store instead of added by hand, so the new row carries the stored id that
    // renaming and deleting go by.
    co_await _reloadBookmarks();
}

QCoro::Task<> ReaderProvider::goToBookmark(int row)
{
    if (row < 0 || row >= _bookmarks->count())
        co_return;
    // A copy, so the place stays valid if the bookmark list is replaced while the jump waits.
    const Bookmark bookmark = _bookmarks->bookmarks()[row];
    co_await _playFrom(bookmark.chunkIndex, bookmark.charOffset);
}

QCoro::Task<> ReaderProvider::renameBookmark(int row, QString note)
{
    if (row < 0 || row >= _bookmarks->count())
        co_return;
    co_await _repository.renameBookmark(_bookmarks->bookmarks()[row].id.value_or(-1), note.simplified());
    co_await _reloadBookmarks();
}

QCoro::Task<> ReaderProvider::deleteBookmark(int row)
{
    if (row < 0 || row >= _bookmarks->count())
        co_return;
    co_await _repository.deleteBookmark(_bookmarks->bookmarks()[row].id.value_or(-1));
    co_await _reloadBookmarks();
}

void ReaderProvider::_updateChapter()
{
    const qint64 chunk = _currentChunk ? _currentChunk->chunkIndex : 0;
    _chapters->setPosition(chunk, std::max(0, _highlightStart));
    // Only for the document being read; otherwise browsing here would put this chapter's title on
    // another document's reading.
    if (ownsPlayback())
        _session.setChapterTitle(_chapters->currentTitle());
    // Comes after setPosition, because the time left depends on which chapter is current.
    _updateTimeLeft();
}

QCoro::Task<> ReaderProvider::goToChapter(int row)
{
    const QList<Chapter> &chapters = _chapters->chapters();
    if (!_currentDocument || row < 0 || row >= chapters.size())
        co_return;
    // Both numbers are copied into the call, so the chapter list may be replaced while it waits.
    co_await _playFrom(chapters[row].chunkIndex, chapters[row].charOffset);
}

QCoro::Task<> ReaderProvider::_playFrom(qint64 chunk, qint64 charOffset)
{
    if (!_currentDocument || _currentDocument->totalChunks <= 0)
        co_return;
    QPointer<ReaderProvider> self(this);
    // Keeps a chapter or bookmark that points past the end on the last chunk.
    const qint64 chunkIndex = std::clamp<qint64>(chunk, 0, _currentDocument->totalChunks - 1);
    co_await _navigateToChunk(chunkIndex);
    if (!self)
        co_return;
    // Choosing a place answers the question of where to resume.
    _resumeOption = ResumeOption::none;
    _notifyAll();
    _session.setDocumentTitle(_currentDocument->title);
    // The saved offset belongs to the place left last time; after a jump, a later play() must not
    // use it.
    _savedCharOffset = 0;
    // An offset fits only its own chunk. If chunk 12 was clamped to 9, reading starts at the
    // beginning of 9.
    co_await _session.play(*_currentDocument->id, chunkIndex, chunkIndex == chunk ? charOffset : 0);
}

QCoro::Task<> ReaderProvider::nextSentence()
{
    // Sentences are stepped by the session while it reads this document; otherwise the button
    // moves by a whole chunk.
    if (ownsPlayback() && _session.isReading())
        co_await _session.nextSentence();
    else
        co_await nextChunk();
}

QCoro::Task<> ReaderProvider::previousSentence()
{
    // The same choice as in nextSentence, backwards.
    if (ownsPlayback() && _session.isReading())
        co_await _session.previousSentence();
    else
        co_await previousChunk();
}

QCoro::Task<> ReaderProvider::nextChapter()
{
    const int current = _chapters->currentIndex();
    // Before the first chapter the current index is -1, so this goes to chapter 0. At the last
    // chapter nothing happens.
    if (current + 1 < _chapters->count())
        co_await goToChapter(current + 1);
}

QCoro::Task<> ReaderProvider::previousChapter()
{
    // Well into a chapter, "previous" means its start, as a player's back button does.
    constexpr qint64 ChunksIntoChapter = 1;
    const int current = _chapters->currentIndex();
    if (current < 0)
        co_return;
    const qint64 chunk = _currentChunk ? _currentChunk->chunkIndex : 0;
    // For a chapter that starts at chunk 10, being at chunk 10 goes to the chapter before, and
    // being at 11 goes back to 10. The first chapter has none before it, so it goes to its own
    // start.
    const bool atStart = chunk - _chapters->chapters()[current].chunkIndex < ChunksIntoChapter;
    co_await goToChapter(atStart && current > 0 ? current - 1 : current);
}

QCoro::Task<> ReaderProvider::continueFromLastPosition()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 last = std::max<qint64>(0, _currentDocument->totalChunks - 1);
    // Only shows the saved chunk and starts no audio. The saved offset is kept, so the play() that
    // follows begins at the sentence left.
    co_await _navigateToChunk(std::clamp<qint64>(_savedChunkIndex, 0, last));
    if (!self)
        co_return;
    _resumeOption = ResumeOption::none;
    _notifyAll();
}

QCoro::Task<> ReaderProvider::startFromBeginning()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    // Dropped even when the saved chunk is chunk 0, where play() would otherwise begin partway in.
    _savedCharOffset = 0;
    co_await _navigateToChunk(0);
    if (!self)
        co_return;
    _resumeOption = ResumeOption::none;
    _notifyAll();
}

QCoro::Task<> ReaderProvider::play()
{
    if (!_currentDocument || !_currentChunk)
        co_return;
    // The media session names the document being read, which is this one from now on.
    _session.setDocumentTitle(_currentDocument->title);
    // A book read to its end starts again: replaying its last paragraph would only mark it unread.
    // Resuming a book starts at the sentence it was left in, not at its chunk's start.
    const bool again = finished();
    const qint64 chunkIndex = again ? 0 : _currentChunk->chunkIndex;
    // The saved offset applies only on the chunk it was saved in. With chunk 7 and offset 120
    // saved, playing at 7 starts at 120, and at 8 it starts at 0.
    const qint64 offset = !again && chunkIndex == _savedChunkIndex ? _savedCharOffset : 0;
    // Used once: playing the same chunk again later starts at its beginning.
    _savedCharOffset = 0;
    co_await _session.play(*_currentDocument->id, chunkIndex, offset);
}

QCoro::Task<> ReaderProvider::pause()
{
    // Another document's reading goes on; this page does not pause it. stop() keeps to the same
    // rule.
    if (ownsPlayback())
        co_await _session.pause();
}

// Paused on another document: play starts this one, it never wakes the other.
QCoro::Task<> ReaderProvider::resume()
{
    if (ownsPlayback())
        co_await _session.resume();
    else
        co_await play();
}

QCoro::Task<> ReaderProvider::stop()
{
    if (ownsPlayback())
        co_await _session.stop();
}

QCoro::Task<> ReaderProvider::nextChunk()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 next = (_currentChunk ? _currentChunk->chunkIndex : 0) + 1;
    const qint64 documentId = *_currentDocument->id;
    if (next < _currentDocument->totalChunks) {
        co_await _navigateToChunk(next);
        if (!self)
            co_return;
        // The page moves before the audio, so the new text is up while its sound is still being
        // prepared.
        _notifyAll();
        const PlaybackStatus status = _shownState().status;
        // Only a reading of this document goes on at the new chunk, and a paused one starts
        // playing there. While another document is read the shown status is idle, so it is not
        // interrupted.
        if (status == PlaybackStatus::playing || status == PlaybackStatus::paused)
            co_await _session.play(documentId, next);
    } else if (ownsPlayback()) {
        // Past the last chunk there is nothing to show, so the session decides what the end means.
        co_await _session.nextChunk();
    }
}

QCoro::Task<> ReaderProvider::previousChunk()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 previous = (_currentChunk ? _currentChunk->chunkIndex : 0) - 1;
    const qint64 documentId = *_currentDocument->id;
    // Before the first chunk the page stays where it is, and only a reading of this document is
    // told.
    if (previous < 0) {
        if (ownsPlayback())
            co_await _session.previousChunk();
        co_return;
    }
    co_await _navigateToChunk(previous);
    if (!self)
        co_return;
    _notifyAll();
    const PlaybackStatus status = _shownState().status;
    // As in nextChunk, stepping an idle document only turns the page.
    if (status == PlaybackStatus::playing || status == PlaybackStatus::paused)
        co_await _session.play(documentId, previous);
}

QCoro::Task<> ReaderProvider::setVoice(VoiceModel voiceModel)
{
    // With settings present the choice goes through them; without them the session is told
    // directly.
    if (_settings)
        co_await _settings->updateVoice(voiceModel);
    else
        _session.setVoiceModel(voiceModel);
}

void ReaderProvider::requestVoice(const QString &voiceId)
{
    // An id that is not among the available voices changes nothing and gives no error.
    for (const VoiceModel &model : std::as_const(_availableVoiceModels)) {
        if (model.id == voiceId) {
            _start(setVoice(model), QStringLiteral("Failed to change the voice: "));
            return;
        }
    }
}

QCoro::Task<> ReaderProvider::setSpeed(double speed)
{
    // A speed the validator refuses is dropped without a message, and the current one stays.
    if (!SpeedValidator::isValid(speed))
        co_return;
    if (_settings)
        co_await _settings->updateSpeed(speed);
    else
        _session.setSpeed(speed);
}

QString ReaderProvider::title() const
{
    return _currentDocument ? _currentDocument->title : QStringLiteral("Reader");
}

QString ReaderProvider::positionLabel() const
{
    if (!_currentDocument || _currentDocument->totalChunks <= 0)
        return {};
    // Counted from 1 for the reader: index 0 of 10 chunks shows as "1/10", as it does before any
    // chunk is loaded.
    const qint64 shown = _currentChunk ? _currentChunk->chunkIndex + 1 : 1;
    return QStringLiteral("%1/%2").arg(shown).arg(_currentDocument->totalChunks);
}

static std::optional<WordHighlighter::Range> highlightFor(const std::optional<TextChunk> &chunk,
                                                          const PlaybackState &state)
{
    // A paused chunk keeps its word marked, so the listener sees where reading stopped.
    const bool speaking = state.status == PlaybackStatus::playing || state.status == PlaybackStatus::paused;
    // The word is found from the position within the duration, so without a duration nothing can
    // be marked.
    if (!chunk || !speaking || !state.duration)
        return std::nullopt;
    return WordHighlighter::highlightedWord(chunk->text, state.position.count(), state.duration->count(),
                                            state.wordEnds);
}

bool ReaderProvider::_updateHighlight()
{
    // Uses the shown state, so the mark goes away when the session turns to another document.
    const auto range = highlightFor(_currentChunk, _shownState());
    // -1 with length 0 means no word is marked; the chapter and time calculations read it as the
    // chunk's start.
    const int start = range ? int(range->start) : -1;
    const int length = range ? int(range->length) : 0;
    // The result tells the playback tick whether anything moved, so most ticks within one word
    // send no signal.
    if (start == _highlightStart && length == _highlightLength)
        return false;
    _highlightStart = start;
    _highlightLength = length;
    return true;
}

ReadingState::Status ReaderProvider::status() const
{
    // Taken from the shown state, so this page reports idle while another document is being read.
    return ReadingState::fromPlaybackStatus(_shownState().status);
}
