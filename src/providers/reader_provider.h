// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"
#include "models/playback_state.h"
#include "models/resume_option.h"
#include "models/text_chunk.h"
#include "models/voice_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DatabaseRepository;
class PlaybackController;

// The reader: one open document, a window of at most 20 of its chunks, the current chunk, the
// resume decision, and the playback state mirrored from the controller, whose transport it
// drives. Outlives the reader screen; closing the screen stops nothing. UI thread only.
class ReaderProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY changed)
    Q_PROPERTY(qint64 totalChunks READ totalChunks NOTIFY changed)
    Q_PROPERTY(bool hasChunk READ hasChunk NOTIFY changed)
    Q_PROPERTY(QString chunkText READ chunkText NOTIFY changed)
    Q_PROPERTY(int highlightStart READ highlightStart NOTIFY changed)
    Q_PROPERTY(int highlightLength READ highlightLength NOTIFY changed)
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(QString playbackError READ playbackError NOTIFY changed)
    Q_PROPERTY(double progressPercent READ progressPercent NOTIFY changed)
    Q_PROPERTY(double currentSpeed READ currentSpeed NOTIFY changed)
    Q_PROPERTY(QString currentVoiceId READ currentVoiceId NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(QString resumeOption READ resumeOptionName NOTIFY changed)
    Q_PROPERTY(bool storageFullDetected READ storageFullDetected NOTIFY changed)
    // The sleep timer's countdown, or that it paused playback; empty when there is nothing to say.
    Q_PROPERTY(QString sleepTimerText READ sleepTimerText NOTIFY sleepTimerChanged)

public:
    ReaderProvider(DatabaseRepository &repository, PlaybackController &controller, QObject *parent = nullptr);

    const std::optional<Document> &currentDocument() const { return _currentDocument; }
    const std::optional<TextChunk> &currentChunk() const { return _currentChunk; }
    const QList<TextChunk> &loadedChunks() const { return _loadedChunks; }
    const PlaybackState &playbackState() const { return _playbackState; }
    double currentSpeed() const { return _currentSpeed; }
    QString currentVoiceId() const { return _currentVoiceId; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    ResumeOption resumeOption() const { return _resumeOption; }
    qint64 savedChunkIndex() const { return _savedChunkIndex; }
    bool storageFullDetected() const { return _storageFullDetected; }
    double progressPercent() const;
    QString sleepTimerText() const;

    QCoro::Task<> openDocument(qint64 documentId);
    QCoro::Task<> continueFromLastPosition();
    QCoro::Task<> startFromBeginning();
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> stop();
    QCoro::Task<> nextChunk();
    QCoro::Task<> previousChunk();
    void setVoice(const VoiceModel &voiceModel);
    QCoro::Task<> setSpeed(double speed);
    // Ends the subscription to the controller; the model is unusable afterwards.
    void dispose();

    // What the screen calls; each starts the operation without waiting for it.
    Q_INVOKABLE void requestOpen(qint64 documentId) { openDocument(documentId); }
    Q_INVOKABLE void requestContinue() { continueFromLastPosition(); }
    Q_INVOKABLE void requestRestart() { startFromBeginning(); }
    Q_INVOKABLE void requestPlay() { play(); }
    Q_INVOKABLE void requestPause() { pause(); }
    Q_INVOKABLE void requestResume() { resume(); }
    Q_INVOKABLE void requestStop() { stop(); }
    Q_INVOKABLE void requestNext() { nextChunk(); }
    Q_INVOKABLE void requestPrevious() { previousChunk(); }
    Q_INVOKABLE void requestSpeed(double speed) { setSpeed(speed); }
    // Switches to the installed voice with this id; an unknown id changes nothing.
    Q_INVOKABLE void requestVoice(const QString &voiceId);

    // The installed voices the reader's selector offers.
    void setAvailableVoiceModels(const QList<VoiceModel> &models) { _availableVoiceModels = models; }

    // Presentation, for the screen.
    bool hasDocument() const { return _currentDocument.has_value(); }
    QString title() const;
    QString positionLabel() const;
    qint64 totalChunks() const { return _currentDocument ? _currentDocument->totalChunks : 0; }
    bool hasChunk() const { return _currentChunk.has_value(); }
    QString chunkText() const { return _currentChunk ? _currentChunk->text : QString(); }
    int highlightStart() const;
    int highlightLength() const;
    QString statusName() const;
    QString playbackError() const { return _playbackState.error.value_or(QString()); }
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }
    QString resumeOptionName() const;

Q_SIGNALS:
    void changed();
    void sleepTimerChanged();

private:
    void _listenToPlaybackState();
    QCoro::Task<> _onPlaybackState(PlaybackState state);
    QCoro::Task<> _loadChunkWindow(qint64 documentId, qint64 centreIndex);
    QCoro::Task<> _navigateToChunk(qint64 index);
    QCoro::Task<> _updateCurrentChunk(qint64 index);
    bool _selectLoaded(qint64 index);
    bool _isLoaded(qint64 index) const;

    DatabaseRepository &_repository;
    PlaybackController &_controller;
    std::optional<Document> _currentDocument;
    std::optional<TextChunk> _currentChunk;
    QList<TextChunk> _loadedChunks;
    PlaybackState _playbackState = PlaybackState::initial();
    double _currentSpeed = 1.0;
    QString _currentVoiceId;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    ResumeOption _resumeOption = ResumeOption::none;
    qint64 _savedChunkIndex = 0;
    bool _storageFullDetected = false;
    QMetaObject::Connection _playbackSubscription;
    QList<VoiceModel> _availableVoiceModels;
};
