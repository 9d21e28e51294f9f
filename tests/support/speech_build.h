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
// The packaged model and tokens of a voice, unpacked into {documents folder}/models/{id} the way the
// asset service does, with the shared espeak-ng data; fails the test when they are missing.
VoiceModel unpackedVoice(const KnownFolders &folders, const QString &id = DefaultVoiceId);

} // namespace SpeechBuild
