// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/audio_session.h"
#include "platform/media_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "storage/database_repository.h"
#include "support/temp_known_folders.h"

// Reading aloud through every real part over fresh temporary folders: the database, the audio
// cache, the synthesis worker with the test voice and libmpv with the null output, wired as the
// application wires them.
struct RealPlayback
{
    RealPlayback();

    TempKnownFolders folders;
    DatabaseRepository repository;
    CacheManager cache;
    SherpaOnnxTtsEngineService engine;
    MpvAudioPlayer player;
    MediaSession session;
    AudioSession audioSession;
    ReadingSession controller;
};
