// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "providers/reader_provider.h"
#include "support/fake_audio_player.h"
#include "support/fake_tts_engine.h"
#include "support/screen_models.h"

// The three real models and the real reading session over one temporary database, wired as
// the application wires them; only the player and the speech engine are scriptable stand-ins,
// with short time limits so that a failing start fails quickly.
struct ReadingModels : ScreenModels
{
    ReadingModels();

    // Whether the controller reports this status (waiting generously).
    bool waitForStatus(PlaybackStatus status);

    FakeAudioPlayer player;
    QuillwaveAudioHandler handler { player };
    FakeTtsEngine engine;
    AudioSession session;
    ReadingSession controller;
    ReaderProvider reader { repository, controller };
};
