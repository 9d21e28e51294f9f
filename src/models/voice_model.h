// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

// Which engine of the synthesis worker speaks a voice.
enum class VoiceEngine
{
    piper, // a Piper model run by sherpa-onnx: packaged with the program or added by the user
    builtIn, // a Flite voice compiled into the worker: always there, reports word times
    espeak, // an espeak-ng voice of the worker: a language other than English, reports word times
};

// One voice the program can read with: its id, display name, language, the engine that runs it and
// what that engine loads. For a Piper voice the absolute paths of its unpacked model file, tokens
// file and the shared espeak-ng data folder; for a built-in voice modelPath holds the engine's own
// name of the voice and the other paths are empty (an espeak-ng voice may name its data folder in
// dataDir). An immutable value.
struct VoiceModel
{
    QString id;
    QString name;
    QString language;
    QString modelPath;
    QString tokensPath;
    QString dataDir;
    VoiceEngine engine = VoiceEngine::piper;
    // A Piper voice the user added (it can be removed again).
    bool isAdded = false;

    // Flite and espeak-ng voices alike: nothing to add or remove, nothing to unpack.
    bool isBuiltIn() const { return engine != VoiceEngine::piper; }

    friend bool operator==(const VoiceModel &, const VoiceModel &) = default;

    // "VoiceModel(id: …, name: …, language: …)"; the paths are not shown.
    QString toString() const
    {
        return QStringLiteral("VoiceModel(id: %1, name: %2, language: %3)").arg(id, name, language);
    }
};

inline size_t qHash(const VoiceModel &model, size_t seed = 0)
{
    return qHashMulti(seed, model.id, model.name, model.language, model.modelPath, model.tokensPath, model.dataDir,
                      int(model.engine), model.isAdded);
}

// The first packaged Piper voice: the home of the shared espeak-ng data, and the voice of fresh
// settings. A build without packaged Piper voices reads with DefaultBuiltInVoiceId instead.
inline const QString DefaultVoiceId = QStringLiteral("en_US-amy-medium");
// The clearest of the built-in voices.
inline const QString DefaultBuiltInVoiceId = QStringLiteral("flite-cmu_us_rms");
