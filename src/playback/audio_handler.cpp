// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_handler.h"

#include "platform/audio_player.h"

QuillwaveAudioHandler::QuillwaveAudioHandler(AudioPlayer &player, QObject *parent)
    : MediaSessionHandler(parent)
    , _player(player)
{
    connect(&_player, &AudioPlayer::playbackEvent, this, [this] { publishPlaybackState(_transformEvent()); });
    // Like any listener, the session starts from the player's latest state.
    publishPlaybackState(_transformEvent());
}

MediaSessionConfig QuillwaveAudioHandler::sessionConfig()
{
    return MediaSessionConfig {
        .androidNotificationChannelId = QStringLiteral("app.quillwave.audio"),
        .androidNotificationChannelName = QStringLiteral("Quillwave Playback"),
        .androidNotificationOngoing = true,
    };
}

void QuillwaveAudioHandler::updateNowPlaying(qint64 chunkIndex, const QString &documentTitle,
                                             std::optional<std::chrono::milliseconds> duration, qint64 totalChunks)
{
    setNowPlayingInfo(QStringLiteral("Paragraph %1 of %2").arg(chunkIndex + 1).arg(totalChunks), duration,
                      documentTitle);
}

void QuillwaveAudioHandler::setNowPlayingInfo(const QString &subtitle,
                                              std::optional<std::chrono::milliseconds> duration, const QString &title)
{
    publishMediaItem(MediaItem {
        .id = QStringLiteral("current_chunk"),
        .title = title,
        .artist = subtitle,
        .duration = duration,
        .playable = true,
    });
}

MediaPlaybackState QuillwaveAudioHandler::_transformEvent() const
{
    const bool playing = _player.playing();
    return MediaPlaybackState{
        .controls = {
            {MediaAction::skipToPrevious, QStringLiteral("Previous")},
            playing ? MediaControl{MediaAction::pause, QStringLiteral("Pause")}
                    : MediaControl{MediaAction::play, QStringLiteral("Play")},
            {MediaAction::stop, QStringLiteral("Stop")},
            {MediaAction::skipToNext, QStringLiteral("Next")},
        },
        .systemActions = {MediaAction::seek, MediaAction::seekForward, MediaAction::seekBackward},
        .androidCompactActionIndices = {0, 1, 3},
        .processingState = _player.processingState(),
        .playing = playing,
        .updatePosition = _player.position(),
        .bufferedPosition = _player.bufferedPosition(),
        .speed = _player.speed(),
        .queueIndex = _player.currentIndex(),
    };
}
