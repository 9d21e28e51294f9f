// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"
#include "models/playback_state.h"
#include "models/reading_state.h"
#include "models/resume_option.h"
#include "models/storage_exceptions.h"
#include "models/text_chunk.h"
#include "models/voice_model.h"
#include "providers/bookmark_list_model.h"
#include "providers/chapter_list_model.h"
#include "providers/speech_rate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <limits>
#include <optional>

class ChapterFinder;
class DatabaseRepository;
class ReadingSession;
class SettingsProvider;

// The reader: one open document, a window of at most 20 of its chunks, the current chunk, the
// resume decision, and the playback state mirrored from the reading session, whose transport it
// drives. The session may still be reading another document: its state is shown, and its
// transport used, only while it reads the open one. Outlives the reader screen; closing the
// screen stops nothing. UI thread only.
class ReaderProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY documentChanged)
    Q_PROPERTY(QString title READ title NOTIFY documentChanged)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY documentChanged)
    // An int: the QML tooling knows no 64-bit integers, and no document has 2^31 chunks.
    Q_PROPERTY(int totalChunks READ totalChunkCount NOTIFY documentChanged)
    Q_PROPERTY(bool hasChunk READ hasChunk NOTIFY documentChanged)
    Q_PROPERTY(QString chunkText READ chunkText NOTIFY documentChanged)
    Q_PROPERTY(int highlightStart READ highlightStart NOTIFY positionChanged)
    Q_PROPERTY(int highlightLength READ highlightLength NOTIFY positionChanged)
    Q_PROPERTY(ReadingState::Status status READ status NOTIFY playbackChanged)
    Q_PROPERTY(QString playbackError READ playbackError NOTIFY playbackChanged)
    Q_PROPERTY(double progressPercent READ progressPercent NOTIFY playbackChanged)
    Q_PROPERTY(double currentSpeed READ currentSpeed NOTIFY documentChanged)
    Q_PROPERTY(QString currentVoiceId READ currentVoiceId NOTIFY documentChanged)
    // The document's main language: its code and its name ("German"); empty when not known.
    Q_PROPERTY(QString documentLanguage READ documentLanguage NOTIFY documentChanged)
    Q_PROPERTY(QString documentLanguageName READ documentLanguageName NOTIFY documentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY documentChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY documentChanged)
    Q_PROPERTY(ReadingState::Resume resumeOption READ resumeChoice NOTIFY documentChanged)
    Q_PROPERTY(bool storageFullDetected READ storageFullDetected NOTIFY playbackChanged)
    // What the user should hear about once, oldest first, until a screen has shown it (see
    // noticeShown): the audio is not being kept, the reading position cannot be saved.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The sleep timer's countdown, or that it paused playback; empty when there is nothing to say.
    Q_PROPERTY(QString sleepTimerText READ sleepTimerText NOTIFY sleepTimerChanged)
    // The open document's table of contents; its current chapter follows the word being read.
    Q_PROPERTY(ChapterListModel *chapters READ chapters CONSTANT)
    Q_PROPERTY(BookmarkListModel *bookmarks READ bookmarks CONSTANT)
    // "Chapter: 4 min left · Book: 3 h 05 min left" at the current speed, from the voice's
    // measured pace; empty before the document's lengths are known.
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY timeLeftChanged)
    // The open document was read to its end: Play starts it again.
    Q_PROPERTY(bool finished READ finished NOTIFY playbackChanged)
    // The title of another document being read (or paused) while this one is open; empty when none.
    Q_PROPERTY(QString otherReadingTitle READ otherReadingTitle NOTIFY playbackChanged)
    Q_PROPERTY(double otherReadingDocumentId READ otherReadingDocumentId NOTIFY playbackChanged)

public:
    ReaderProvider(DatabaseRepository &repository, ReadingSession &session, QObject *parent = nullptr);

    const std::optional<Document> &currentDocument() const { return _currentDocument; }
    const std::optional<TextChunk> &currentChunk() const { return _currentChunk; }
    const QList<TextChunk> &loadedChunks() const { return _loadedChunks; }
    const PlaybackState &playbackState() const { return _playbackState; }
    double currentSpeed() const;
    QString currentVoiceId() const;
    // The name of the voice reading, as the voice lists show it; the id when the voice is not listed.
    QString currentVoiceName() const;
    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    ResumeOption resumeOption() const { return _resumeOption; }
    qint64 savedChunkIndex() const { return _savedChunkIndex; }
    bool storageFullDetected() const { return _storageFullDetected; }
    double progressPercent() const;
    QString notice() const { return _notices.value(0); }
    // The screen on top has shown the notice; the next one, if any, takes its place.
    Q_INVOKABLE void noticeShown();

    enum class OpenMode
    {
        askWhereToStart, // offer to continue or restart when the document was read before
        continueReading, // go on from the saved position without asking
    };

    // Opening the document being read always goes straight to the chunk being read.
    QCoro::Task<> openDocument(qint64 documentId, OpenMode mode = OpenMode::askWhereToStart);
    QCoro::Task<> continueFromLastPosition();
    QCoro::Task<> startFromBeginning();
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> stop();
    QCoro::Task<> nextChunk();
    QCoro::Task<> previousChunk();
    // Both go through the settings when there are any, so that the choice is stored, reaches the
    // session at once and is the one every screen shows.
    QCoro::Task<> setVoice(VoiceModel voiceModel);
    QCoro::Task<> setSpeed(double speed);
    void setSettings(SettingsProvider *settings) { _settings = settings; }
    // Where the chapters of a document kept before chapters were are found when it is opened;
    // without one, such a document shows none.
    void setChapterFinder(ChapterFinder *finder) { _chapterFinder = finder; }
    ChapterListModel *chapters() const { return _chapters; }
    BookmarkListModel *bookmarks() const { return _bookmarks; }
    QString timeLeftText() const { return _timeLeftText; }
    // The time the rest of the chapter and of the book take at the current speed; none before the
    // document's lengths are known.
    struct TimeLeft
    {
        qint64 chapterMs = 0;
        qint64 bookMs = 0;
    };
    std::optional<TimeLeft> timeLeft() const;
    const SpeechRate &speechRate() const { return _rate; }
    // A bookmark at the word being read (or at the start of the paragraph shown, when not reading).
    QCoro::Task<> addBookmark(QString note);
    // Reading goes on from the bookmark's paragraph.
    QCoro::Task<> goToBookmark(int row);
    QCoro::Task<> renameBookmark(int row, QString note);
    QCoro::Task<> deleteBookmark(int row);
    // The word of the chunk shown that holds this UTF-16 position: {start, length, text}; an empty
    // map when the position is on white space or outside the text. For the text's context menu.
    Q_INVOKABLE QVariantMap wordAt(int position) const;
    // Reading starts at the sentence that holds this position of the chunk shown.
    Q_INVOKABLE void requestReadFrom(int position)
    {
        _start(_playFrom(_currentChunk ? _currentChunk->chunkIndex : 0, std::max(position, 0)),
               QStringLiteral("Failed to read from here: "));
    }
    Q_INVOKABLE void requestAddBookmark(const QString &note)
    {
        _start(addBookmark(note), QStringLiteral("Failed to add the bookmark: "));
    }
    Q_INVOKABLE void requestBookmark(int row)
    {
        _start(goToBookmark(row), QStringLiteral("Failed to go to the bookmark: "));
    }
    Q_INVOKABLE void requestRenameBookmark(int row, const QString &note)
    {
        _start(renameBookmark(row, note), QStringLiteral("Failed to rename the bookmark: "));
    }
    Q_INVOKABLE void requestDeleteBookmark(int row)
    {
        _start(deleteBookmark(row), QStringLiteral("Failed to delete the bookmark: "));
    }
    // Starts reading at the chapter's first word (row of the contents); the next and the previous
    // chapter from the one being read (the previous one restarts the current chapter when reading
    // is well into it).
    QCoro::Task<> goToChapter(int row);
    QCoro::Task<> nextChapter();
    QCoro::Task<> previousChapter();
    Q_INVOKABLE void requestChapter(int row)
    {
        _start(goToChapter(row), QStringLiteral("Failed to go to the chapter: "));
    }
    Q_INVOKABLE void requestNextChapter()
    {
        _start(nextChapter(), QStringLiteral("Failed to go to the next chapter: "));
    }
    Q_INVOKABLE void requestPreviousChapter()
    {
        _start(previousChapter(), QStringLiteral("Failed to go to the previous chapter: "));
    }

    // Ends the subscription to the session; the model is unusable afterwards.
    void dispose();

    // What the screen calls; each starts the operation without waiting for it, through the one
    // helper that logs a failure and shows it as the playback error.
    Q_INVOKABLE void requestOpen(qint64 documentId, bool continueReading = false)
    {
        _start(openDocument(documentId, continueReading ? OpenMode::continueReading : OpenMode::askWhereToStart),
               QStringLiteral("Failed to open document: "));
    }
    Q_INVOKABLE void requestContinue() { _start(continueFromLastPosition(), QStringLiteral("Failed to continue: ")); }
    Q_INVOKABLE void requestRestart() { _start(startFromBeginning(), QStringLiteral("Failed to start again: ")); }
    Q_INVOKABLE void requestPlay() { _start(play(), QStringLiteral("Failed to play: ")); }
    Q_INVOKABLE void requestPause() { _start(pause(), QStringLiteral("Failed to pause: ")); }
    Q_INVOKABLE void requestResume() { _start(resume(), QStringLiteral("Failed to resume: ")); }
    Q_INVOKABLE void requestStop() { _start(stop(), QStringLiteral("Failed to stop: ")); }
    Q_INVOKABLE void requestNext() { _start(nextChunk(), QStringLiteral("Failed to go to the next chunk: ")); }
    // By sentence while this document is being read (see ReadingSession::nextSentence); by chunk
    // otherwise.
    QCoro::Task<> nextSentence();
    QCoro::Task<> previousSentence();
    Q_INVOKABLE void requestNextSentence()
    {
        _start(nextSentence(), QStringLiteral("Failed to go to the next sentence: "));
    }
    Q_INVOKABLE void requestPreviousSentence()
    {
        _start(previousSentence(), QStringLiteral("Failed to go to the previous sentence: "));
    }
    Q_INVOKABLE void requestPrevious()
    {
        _start(previousChunk(), QStringLiteral("Failed to go to the previous chunk: "));
    }
    Q_INVOKABLE void requestSpeed(double speed)
    {
        _start(setSpeed(speed), QStringLiteral("Failed to change the speed: "));
    }
    // Switches to the installed voice with this id; an unknown id changes nothing.
    Q_INVOKABLE void requestVoice(const QString &voiceId);
    // "Read this document with…": the voice for the open document's main language; empty: none.
    Q_INVOKABLE void requestDocumentVoice(const QString &voiceId);
    QString documentLanguage() const;
    QString documentLanguageName() const;

    // The installed voices the reader's selector offers.
    void setAvailableVoiceModels(const QList<VoiceModel> &models) { _availableVoiceModels = models; }
    // Where the audio cache lives: audio that cannot be kept is then said to be so for its reason,
    // a full disk or a folder that cannot be written.
    void setAudioCacheFolder(const QString &folder) { _audioCacheFolder = folder; }

    // Presentation, for the screen.
    bool hasDocument() const { return _currentDocument.has_value(); }
    QString title() const;
    QString positionLabel() const;
    qint64 totalChunks() const { return _currentDocument ? _currentDocument->totalChunks : 0; }
    int totalChunkCount() const { return int(std::min<qint64>(totalChunks(), std::numeric_limits<int>::max())); }
    bool hasChunk() const { return _currentChunk.has_value(); }
    QString chunkText() const { return _currentChunk ? _currentChunk->text : QString(); }
    int highlightStart() const { return _highlightStart; }
    int highlightLength() const { return _highlightLength; }
    ReadingState::Status status() const;
    ReadingState::Resume resumeChoice() const { return ReadingState::fromResumeOption(_resumeOption); }
    // The written forms, for logs and tests: "playing", "continueOrRestart".
    QString statusName() const { return ReadingState::name(status()); }
    QString playbackError() const;
    // Whether the session is busy with the open document (and not with another one).
    bool ownsPlayback() const;
    // Read to its end and still standing there: stepped back after the end, Play reads from there.
    bool finished() const
    {
        return ownsPlayback() && _playbackState.finished && _currentChunk
            && _currentChunk->chunkIndex == _playbackState.currentChunkIndex;
    }
    QString otherReadingTitle() const;
    double otherReadingDocumentId() const;
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }
    QString resumeOptionName() const { return ReadingState::name(resumeChoice()); }
    QString sleepTimerText() const;

Q_SIGNALS:
    // Three groups, so that the position ticks of playback redraw only the highlight: the open
    // document and its chunk (with the speed and voice), the playback status, and the position.
    void documentChanged();
    void playbackChanged();
    void positionChanged();
    void sleepTimerChanged();
    void noticeChanged();
    void timeLeftChanged();

private:
    // Queues a notice once per episode of trouble: the storage-full one until reading stops, the
    // position one until a position is saved again.
    void _tell(const QString &text);
    QString _audioNotKeptNotice() const;
    void _onPositionNotSaved(StorageProblem problem);
    void _start(QCoro::Task<> work, QString failurePrefix);
    // The playback state as far as it concerns the open document: idle at its current chunk
    // while the session reads another one.
    PlaybackState _shownState() const;
    void _listenToPlaybackState();
    // Every group changed.
    void _notifyAll();
    // Computes the highlighted word once per change; answers whether it moved.
    bool _updateHighlight();
    QCoro::Task<> _onPlaybackState(PlaybackState state);
    QCoro::Task<> _open(QPointer<ReaderProvider> self, qint64 documentId, OpenMode mode);
    QCoro::Task<> _loadChunkWindow(qint64 documentId, qint64 centreIndex);
    QCoro::Task<> _navigateToChunk(qint64 index);
    QCoro::Task<> _updateCurrentChunk(qint64 index);
    bool _selectLoaded(qint64 index);
    bool _isLoaded(qint64 index) const;
    QCoro::Task<> _loadChapters(QPointer<ReaderProvider> self, Document document);
    QCoro::Task<> _reloadBookmarks();
    // Reading starts at that chunk (shown first).
    QCoro::Task<> _playFrom(qint64 chunkIndex, qint64 charOffset = 0);
    // The current chapter follows the chunk and word being read (or shown, when not reading).
    void _updateChapter();
    void _updateTimeLeft();
    // A chunk was heard to its end: the voice's pace learns from it.
    void _learnPace(const PlaybackState &previous, const PlaybackState &state);

    DatabaseRepository &_repository;
    ReadingSession &_session;
    std::optional<Document> _currentDocument;
    std::optional<TextChunk> _currentChunk;
    QList<TextChunk> _loadedChunks;
    PlaybackState _playbackState = PlaybackState::initial();
    SettingsProvider *_settings = nullptr;
    std::optional<QString> _actionError;
    int _highlightStart = -1;
    int _highlightLength = 0;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    ResumeOption _resumeOption = ResumeOption::none;
    qint64 _savedChunkIndex = 0;
    // The word of the saved chunk reading stopped at; play starts at its sentence, once.
    qint64 _savedCharOffset = 0;
    bool _storageFullDetected = false;
    QStringList _notices;
    bool _positionNotSavedTold = false;
    QMetaObject::Connection _playbackSubscription;
    QList<VoiceModel> _availableVoiceModels;
    QString _audioCacheFolder;
    ChapterListModel *_chapters = new ChapterListModel(this);
    BookmarkListModel *_bookmarks = new BookmarkListModel(this);
    SpeechRate _rate;
    QList<qint64> _chunkStarts; // of the open document; empty until read
    QString _timeLeftText;
    ChapterFinder *_chapterFinder = nullptr;
};
