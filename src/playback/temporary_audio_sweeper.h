// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <optional>
#include <utility>

class CacheManager;
class ReadingSession;
struct PlaybackState;

// Removes the temporary audio of a chunk (written to the temporary folder because the cache could
// not be written) as soon as playback has moved past it: to another chunk, or stopped, finished or
// failed. Such files are never reused, and on a full disk every megabyte counts. Files in the
// cache proper are never touched. UI thread.
class TemporaryAudioSweeper : public QObject
{
    Q_OBJECT

public:
    TemporaryAudioSweeper(ReadingSession &controller, const CacheManager &cacheManager, QObject *parent = nullptr);

private:
    void _onState(const PlaybackState &state);

    ReadingSession &_controller;
    const CacheManager &_cacheManager;
    // The document and chunk heard last, whose temporary audio goes once playback leaves it.
    std::optional<std::pair<qint64, qint64>> _heard;
};
