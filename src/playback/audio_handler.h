// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media_session.h"

class AudioPlayer;

// Publishes what the program plays to the system's media session: a playback state rebuilt from
// every event of the audio player, and the now-playing item the playback controller sets per chunk.
// One-way: transport requests from the session are accepted and ignored; the program is driven
// from its own screens. UI thread only; lives as long as the player it watches.
class QuillwaveAudioHandler : public MediaSessionHandler
{
    Q_OBJECT

public:
    explicit QuillwaveAudioHandler(AudioPlayer &player, QObject *parent = nullptr);

    // What the media session is started with: the channel "Quillwave Playback" under the maker's
    // reverse domain, and an ongoing notification while playing.
    static MediaSessionConfig sessionConfig();

    // "Paragraph 3 of 12" under the document title.
    void updateNowPlaying(qint64 chunkIndex, const QString &documentTitle,
                          std::optional<std::chrono::milliseconds> duration, qint64 totalChunks);
    void setNowPlayingInfo(const QString &subtitle, std::optional<std::chrono::milliseconds> duration,
                           const QString &title);

private:
    MediaPlaybackState _transformEvent() const;

    AudioPlayer &_player;
};
