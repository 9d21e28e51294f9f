// SPDX-License-Identifier: GPL-3.0-or-later
#include "real_playback.h"

#include "playback/audio_handler.h"
#include "support/speech_build.h"

// Builds the parts in member order, each from those before it: the media session creates the audio
// handler around the player, and the controller is given that handler together with the same
// player.
RealPlayback::RealPlayback()
    : repository(folders.databasesFolder())
    , cache(repository, folders)
    , engine(cache, SpeechBuild::workerProgram())
    , player(QStringLiteral("null"))
    , controller(
          *session.init<QuillwaveAudioHandler>([this] { return std::make_unique<QuillwaveAudioHandler>(player); },
                                               QuillwaveAudioHandler::sessionConfig()),
          player, repository, SpeechBuild::unpackedVoice(folders), engine, &audioSession)
{
}
