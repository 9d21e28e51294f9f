// SPDX-License-Identifier: GPL-3.0-or-later
#include "media_session.h"

// Stores what the program publishes about playback and tells listeners, and passes the system's
// transport requests to the handler. Each publish method stores the new value before it emits, so
// a listener that reads the getters sees the state it was told of. Requests made before init() has
// set a handler do nothing.
void MediaSessionHandler::publishPlaybackState(MediaPlaybackState state)
{
    _playbackState = std::move(state);
    emit playbackStateChanged(_playbackState);
}

void MediaSessionHandler::publishMediaItem(MediaItem item)
{
    _mediaItem = std::move(item);
    emit mediaItemChanged(_mediaItem);
}

void MediaSessionHandler::clearMediaItem()
{
    if (!_mediaItem)
        return;
    _mediaItem.reset();
    emit mediaItemChanged(_mediaItem);
}

void MediaSessionHandler::publishTransportState(MediaTransportState state)
{
    // A repeated state stays silent, so listeners hear of real changes only.
    if (state == _transportState)
        return;
    _transportState = state;
    emit transportStateChanged(_transportState);
}

void MediaSession::requestPlay()
{
    if (_handler)
        _handler->play();
}

void MediaSession::requestPause()
{
    if (_handler)
        _handler->pause();
}

void MediaSession::requestStop()
{
    if (_handler)
        _handler->stop();
}

void MediaSession::requestSkipToNext()
{
    if (_handler)
        _handler->skipToNext();
}

void MediaSession::requestSkipToPrevious()
{
    if (_handler)
        _handler->skipToPrevious();
}

void MediaSession::requestSeek(std::chrono::milliseconds position)
{
    if (_handler)
        _handler->seek(position);
}
