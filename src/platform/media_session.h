// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/audio_player.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The now-playing item the system's media display shows.
struct MediaItem
{
    QString id;
    QString title;
    QString artist;
    std::optional<std::chrono::milliseconds> duration;
    bool playable = true;
    // Unique per chunk of a document ("document/7/chunk/3"), so that the desktop's now-playing
    // panel sees a new item at every chunk; empty before the first chunk.
    QString trackId;
    // The voice that reads the item.
    QString voiceName;
    // The chapter being read, when the document has chapters.
    QString chapter;

    friend bool operator==(const MediaItem &, const MediaItem &) = default;
};

enum class MediaAction
{
    skipToPrevious,
    play,
    pause,
    stop,
    skipToNext,
    seek,
    seekForward,
    seekBackward
};

// One button of the media display's transport controls.
struct MediaControl
{
    MediaAction action;
    QString label;

    friend bool operator==(const MediaControl &, const MediaControl &) = default;
};

// The playback state the media display shows; empty until the first one is published.
struct MediaPlaybackState
{
    QList<MediaControl> controls;
    QList<MediaAction> systemActions;
    QList<int> androidCompactActionIndices;
    ProcessingState processingState = ProcessingState::idle;
    bool playing = false;
    std::chrono::milliseconds updatePosition { 0 };
    std::chrono::milliseconds bufferedPosition { 0 };
    double speed = 1.0;
    std::optional<int> queueIndex;

    friend bool operator==(const MediaPlaybackState &, const MediaPlaybackState &) = default;
};

// What the desktop shows of the reading as a whole (not of the player, which goes idle between
// chunks) and which transport requests can do something now.
enum class MediaSessionStatus
{
    stopped,
    playing,
    paused
};

struct MediaTransportState
{
    MediaSessionStatus status = MediaSessionStatus::stopped;
    // The speech speed.
    double rate = 1.0;
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;

    friend bool operator==(const MediaTransportState &, const MediaTransportState &) = default;
};

// The settings the media session is started with.
struct MediaSessionConfig
{
    QString androidNotificationChannelId;
    QString androidNotificationChannelName;
    bool androidNotificationOngoing = false;

    friend bool operator==(const MediaSessionConfig &, const MediaSessionConfig &) = default;
};

// The program's side of the media session: what it publishes, and the transport requests from the
// system, which a handler may act on (the default ignores them). UI thread only.
class MediaSessionHandler : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const MediaPlaybackState &playbackState() const { return _playbackState; }
    const std::optional<MediaItem> &mediaItem() const { return _mediaItem; }
    const MediaTransportState &transportState() const { return _transportState; }
    // Where the current item is now; read when asked, as the desktop reads it.
    virtual std::chrono::milliseconds position() const { return _playbackState.updatePosition; }

    // Transport requests from the system's media controls.
    virtual void play() { }
    virtual void pause() { }
    virtual void playPause() { }
    virtual void stop() { }
    virtual void skipToNext() { }
    virtual void skipToPrevious() { }
    virtual void seek(std::chrono::milliseconds) { }
    virtual void setRate(double) { }

signals:
    void playbackStateChanged(const MediaPlaybackState &state);
    void mediaItemChanged(const std::optional<MediaItem> &item);
    void transportStateChanged(const MediaTransportState &state);
    // The position jumped within the current item (a seek), not by playing on.
    void seeked(std::chrono::milliseconds position);

protected:
    void publishPlaybackState(MediaPlaybackState state);
    void publishMediaItem(MediaItem item);
    // Nothing is playing any more, and nothing of what was is shown.
    void clearMediaItem();
    void publishTransportState(MediaTransportState state);

private:
    MediaPlaybackState _playbackState;
    std::optional<MediaItem> _mediaItem;
    MediaTransportState _transportState;
};

// The system's media session. This desktop has no system-side service: the session accepts its
// configuration (kept for inspection), builds and owns the one handler, and passes the system's
// transport requests to it; nothing is published to the system. UI thread only.
class MediaSession
{
public:
    template<typename Handler>
    Handler *init(const std::function<std::unique_ptr<Handler>()> &builder, MediaSessionConfig config)
    {
        auto handler = builder();
        Handler *result = handler.get();
        _handler = std::move(handler);
        _config = std::move(config);
        return result;
    }

    const std::optional<MediaSessionConfig> &config() const { return _config; }
    MediaSessionHandler *handler() const { return _handler.get(); }

    // What the system's media controls would send.
    void requestPlay();
    void requestPause();
    void requestStop();
    void requestSkipToNext();
    void requestSkipToPrevious();
    void requestSeek(std::chrono::milliseconds position);

private:
    std::optional<MediaSessionConfig> _config;
    std::unique_ptr<MediaSessionHandler> _handler;
};
