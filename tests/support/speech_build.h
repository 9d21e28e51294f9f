// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"
#include "platform/known_folders.h"

#include <QString>

// Where the build put the synthesis worker and the packaged assets (the generated test voice under
// every voice id, and espeak-ng-data), for tests that run the real speech path.
namespace SpeechBuild {

// build/src/quillwave-tts-worker
QString workerProgram();
// build/src: the folder that holds data/app_assets, as the running program's folder would.
QString executableFolder();
// Generated broken voices: "voice_without_metadata.onnx", "voice_without_espeak_voice.onnx".
QString fixture(const QString &name);
// A voice packaged by the build (model, tokens and the shared espeak-ng data), read in place as the
// asset service does; fails the test when it is missing.
VoiceModel unpackedVoice(const KnownFolders &folders, const QString &id = DefaultVoiceId);

} // namespace SpeechBuild
