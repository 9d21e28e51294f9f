// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/playback_state.h"
#include "platform/media_session.h"

#include <functional>

class AudioPlayer;

// Publishes what the program plays to the system's media session: a playback state rebuilt from
// every event of the audio player, the now-playing item the reading session sets per chunk,
// and the reader's state (document, status, speed, voice) for the desktop's transport controls.
// Transport requests from the session run the reader's own actions, the ones its buttons run;
// until those are given (setReaderActions) the requests are accepted and ignored.
// UI thread only; lives as long as the player it watches.
class QuillwaveAudioHandler : public MediaSessionHandler
{
    Q_OBJECT

public:
    // The reader's actions, as its screen runs them.
    struct ReaderActions
    {
        std::function<void()> play;
        std::function<void()> pause;
        std::function<void()> resume;
        std::function<void()> stop;
        std::function<void()> next;
        std::function<void()> previous;
        std::function<void(double)> setSpeed;
    };

    // What the reader shows.
    struct ReaderState
    {
        std::optional<qint64> documentId;
        qint64 totalChunks = 0;
        qint64 shownChunkIndex = 0;
        PlaybackStatus status = PlaybackStatus::idle;
        double speed = 1.0;
        QString voiceName;

        friend bool operator==(const ReaderState &, const ReaderState &) = default;
    };

    explicit QuillwaveAudioHandler(AudioPlayer &player, QObject *parent = nullptr);

    void setReaderActions(ReaderActions actions) { _actions = std::move(actions); }
    void followReader(const ReaderState &state);
    const ReaderState &readerState() const { return _reader; }

    std::chrono::milliseconds position() const override;
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void skipToNext() override;
    void skipToPrevious() override;
    void seek(std::chrono::milliseconds position) override;
    // Snapped to the nearest speech speed; zero pauses, as the desktop means it.
    void setRate(double rate) override;
    static double nearestSpeed(double rate);

    // What the media session is started with: the channel "Quillwave Playback" under the maker's
    // reverse domain, and an ongoing notification while playing.
    static MediaSessionConfig sessionConfig();

    // "Paragraph 3 of 12" under the document title.
    void updateNowPlaying(qint64 chunkIndex, const QString &documentTitle,
                          std::optional<std::chrono::milliseconds> duration, qint64 totalChunks);
    void setNowPlayingInfo(const QString &subtitle, std::optional<std::chrono::milliseconds> duration,
                           const QString &title);
    // The chapter being read, published with the item now playing (empty: none).
    void setChapter(const QString &chapter);
    // The document being read went away: nothing of it is shown any more.
    void clearNowPlaying();
    // Where the chunk being read stands. A chunk played in parts is several files in the player,
    // each starting at 0: the position the desktop reads is the chunk's, not the file's.
    void followChunkPosition(std::chrono::milliseconds position) { _chunkPosition = position; }

private:
    MediaPlaybackState _transformEvent() const;
    MediaTransportState _transportFor(const ReaderState &reader) const;
    bool _chunkLoaded() const;

    AudioPlayer &_player;
    ReaderActions _actions;
    ReaderState _reader;
    qint64 _nowPlayingChunk = 0;
    QString _chapter;
    std::optional<std::chrono::milliseconds> _chunkPosition;
};
