// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_handler.h"

#include "platform/audio_player.h"
#include "utils/speed_validator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <cmath>

// Player events rebuild the playback state, the now-playing setters build the media item, and
// followReader derives the transport state from the reader. Requests from the session go the other
// way: they are checked against the ReaderState last given to followReader and then run one of the
// stored actions; seek alone also drives the player itself. That copy of the state therefore has
// to be kept current by its owner, since running an action changes nothing in it here.
QuillwaveAudioHandler::QuillwaveAudioHandler(AudioPlayer &player, QObject *parent)
    : MediaSessionHandler(parent)
    , _player(player)
{
    connect(&_player, &AudioPlayer::playbackEvent, this, [this] { publishPlaybackState(_transformEvent()); });
    // A chunk loaded without waiting for its length gets it a moment later; the desktop's
    // now-playing panel needs it for its progress bar.
    connect(&_player, &AudioPlayer::durationChanged, this, [this](std::optional<std::chrono::milliseconds> length) {
        // Only an item without a length is filled in, so a length given for the chunk is not
        // replaced when the player reports that of another file.
        if (length && mediaItem() && !mediaItem()->duration) {
            MediaItem item = *mediaItem();
            item.duration = length;
            publishMediaItem(std::move(item));
        }
    });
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
    // Set first, because setNowPlayingInfo builds the track id from it. Index 2 of 12 in document
    // 7 shows as "Paragraph 3 of 12", but its id stays zero-based: document/7/chunk/2.
    _nowPlayingChunk = chunkIndex;
    setNowPlayingInfo(QStringLiteral("Paragraph %1 of %2").arg(chunkIndex + 1).arg(totalChunks), duration,
                      documentTitle);
}

void QuillwaveAudioHandler::setNowPlayingInfo(const QString &subtitle,
                                              std::optional<std::chrono::milliseconds> duration, const QString &title)
{
    // The item is replaced whole, so the chapter is put in again from _chapter. Document id and
    // voice come from _reader, and followReader does not republish the item: call it before this
    // for them to be current.
    publishMediaItem(MediaItem {
        .id = QStringLiteral("current_chunk"),
        .title = title,
        .artist = subtitle,
        .duration = duration,
        .playable = true,
        .trackId = _reader.documentId
            ? QStringLiteral("document/%1/chunk/%2").arg(*_reader.documentId).arg(_nowPlayingChunk)
            : QString(),
        .voiceName = _reader.voiceName,
        .chapter = _chapter,
    });
}

void QuillwaveAudioHandler::setChapter(const QString &chapter)
{
    if (chapter == _chapter)
        return;
    _chapter = chapter;
    // With no item yet the chapter is only remembered, and the next setNowPlayingInfo publishes
    // it.
    if (std::optional<MediaItem> item = mediaItem()) {
        item->chapter = chapter;
        publishMediaItem(*item);
    }
}

void QuillwaveAudioHandler::clearNowPlaying()
{
    _nowPlayingChunk = 0;
    // Otherwise position() would report the old chunk's place for the next one until
    // followChunkPosition is called again.
    _chunkPosition.reset();
    clearMediaItem();
}

void QuillwaveAudioHandler::followReader(const ReaderState &state)
{
    if (state == _reader)
        return;
    _reader = state;
    publishTransportState(_transportFor(_reader));
}

MediaTransportState QuillwaveAudioHandler::_transportFor(const ReaderState &reader) const
{
    const bool hasDocument = reader.documentId.has_value() && reader.totalChunks > 0;
    MediaSessionStatus status = MediaSessionStatus::stopped;
    // Preparing the next chunk is part of reading aloud: the desktop keeps showing it as playing
    // rather than flickering to stopped between chunks.
    if (reader.status == PlaybackStatus::playing || reader.status == PlaybackStatus::synthesizing)
        status = MediaSessionStatus::playing;
    else if (reader.status == PlaybackStatus::paused)
        status = MediaSessionStatus::paused;
    // While synthesizing, the status is playing but canPause and canSeek are false. With 12
    // chunks, index 10 can go next (11 < 12) and index 11 cannot.
    return MediaTransportState {
        .status = status,
        .rate = reader.speed,
        .canPlay = hasDocument,
        // The controller can pause only a chunk that is sounding.
        .canPause = reader.status == PlaybackStatus::playing,
        .canGoNext = hasDocument && reader.shownChunkIndex + 1 < reader.totalChunks,
        .canGoPrevious = hasDocument && reader.shownChunkIndex > 0,
        .canSeek = reader.status == PlaybackStatus::playing || reader.status == PlaybackStatus::paused,
    };
}

bool QuillwaveAudioHandler::_chunkLoaded() const
{
    return _reader.status == PlaybackStatus::playing || _reader.status == PlaybackStatus::paused;
}

std::chrono::milliseconds QuillwaveAudioHandler::position() const
{
    if (!_chunkLoaded())
        return std::chrono::milliseconds { 0 };
    // The chunk's own position wins; the player's counts within one file and stands in until
    // followChunkPosition has been called.
    return _chunkPosition.value_or(_player.position());
}

void QuillwaveAudioHandler::play()
{
    // Paused resumes in place and other resting states start afresh. While playing or synthesizing
    // the request is dropped, so a repeated press does not start the chunk again.
    if (_reader.status == PlaybackStatus::paused) {
        if (_actions.resume)
            _actions.resume();
    } else if (_reader.status != PlaybackStatus::playing && _reader.status != PlaybackStatus::synthesizing) {
        if (_actions.play)
            _actions.play();
    }
}

void QuillwaveAudioHandler::pause()
{
    if (_reader.status == PlaybackStatus::playing && _actions.pause)
        _actions.pause();
}

void QuillwaveAudioHandler::playPause()
{
    // The reader screen's play button: pause while playing, otherwise play or resume.
    if (_reader.status == PlaybackStatus::playing)
        pause();
    else
        play();
}

void QuillwaveAudioHandler::stop()
{
    // Unlike pause, this also reaches a chunk still being synthesised.
    if (_reader.status != PlaybackStatus::idle && _actions.stop)
        _actions.stop();
}

void QuillwaveAudioHandler::skipToNext()
{
    if (_actions.next && transportState().canGoNext)
        _actions.next();
}

void QuillwaveAudioHandler::skipToPrevious()
{
    if (_actions.previous && transportState().canGoPrevious)
        _actions.previous();
}

void QuillwaveAudioHandler::seek(std::chrono::milliseconds position)
{
    // Only within a chunk that is loaded, and only with the reader wired: before that, requests
    // from the session change nothing.
    if (!_actions.play || !_chunkLoaded())
        return;
    const std::optional<std::chrono::milliseconds> length = _player.duration();
    if (position < std::chrono::milliseconds { 0 })
        position = std::chrono::milliseconds { 0 };
    // Past the end the chunk is over: go on to the next one as the end of a chunk does.
    if (length && position >= *length) {
        skipToNext();
        return;
    }
    // With no known length there is no upper limit. The signal carries the corrected position: a
    // request for -500 ms is announced as 0.
    _player.seek(position);
    emit seeked(position);
}

double QuillwaveAudioHandler::nearestSpeed(double rate)
{
    const QList<double> &speeds = SpeedValidator::validSpeeds();
    // NaN would fail every comparison below and infinity is equally far from every speed, so both
    // would end up as the first speed in the list.
    if (!std::isfinite(rate))
        return 1.0;
    double best = speeds.first();
    for (double speed : speeds) {
        // Strictly less, so of two equally near speeds the earlier in the list is kept.
        if (std::abs(speed - rate) < std::abs(best - rate))
            best = speed;
    }
    return best;
}

void QuillwaveAudioHandler::setRate(double rate)
{
    // Zero has to be caught before the snapping below, which would turn it into the nearest real
    // speed.
    if (rate == 0.0) {
        pause();
        return;
    }
    if (!_actions.setSpeed || !std::isfinite(rate) || rate < 0.0)
        return;
    // Compared after snapping, so a rate that rounds to the current speed does not run setSpeed.
    const double speed = nearestSpeed(rate);
    if (speed != _reader.speed)
        _actions.setSpeed(speed);
}

MediaPlaybackState QuillwaveAudioHandler::_transformEvent() const
{
    // Read once, so the button offered and the playing flag agree.
    const bool playing = _player.playing();
    // The compact indices point into controls: 0 previous, 1 play or pause, 3 next, leaving out
    // stop at 2. Reordering the controls means changing them too.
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
