// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"
#include "platform/asset_store.h"
#include "platform/known_folders.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// Lists the voices the program can read with: the packaged Piper voices (model, tokens and the shared
// espeak-ng data, read in place from the installed program's folder), the Piper voices the user
// added (kept under the per-user data folder), then the built-in voices of the worker: Flite's
// English ones, then espeak-ng's for the other languages. Keeps no state
// between calls. UI thread; calls are not expected to overlap.
class VoiceModelAssetService
{
public:
    VoiceModelAssetService(const KnownFolders &knownFolders, AssetStore &assetStore);

    // The folder of the added voices, one folder each.
    QString getModelsDirectory() const;
    QString getModelDirectory(const QString &id) const;
    // The first packaged Piper voice, or the best built-in voice when the build packages none.
    VoiceModel defaultVoice() const;
    // The packaged Piper voices, the added ones, then the built-in ones (Flite's, then espeak-ng's).
    QList<VoiceModel> getAvailableModels() const;
    // The English voices compiled into the worker, best first.
    static QList<VoiceModel> builtInVoices();
    // The espeak-ng voices of the worker, by language, with the packaged espeak-ng data.
    QList<VoiceModel> espeakVoices() const;
    // A packaged or built-in voice id.
    static bool isKnownVoiceId(const QString &id);

    // Converts the Piper voice at modelPath (with NAME.onnx.json beside it) into
    // {models folder}/{NAME}/, whole or not at all, and returns it; it is listed from now on, after
    // the packaged voices. Throws VoiceConversionException for a voice that cannot be taken (no
    // configuration beside it, not a Piper configuration, not espeak phonemes, an id that exists)
    // and Exception when the files cannot be written. Loading it is the caller's test.
    QCoro::Task<VoiceModel> addVoice(QString modelPath);
    // Deletes the files of an added voice; throws Exception for any other voice.
    void removeVoice(const QString &id);

private:
    QString _modelsDirectory() const;
    QString _packagedFolder(const QString &id) const;
    QList<VoiceModel> _packagedVoices() const;
    bool _isPackaged(const QString &id) const;
    QList<VoiceModel> _addedVoices() const;
    QString _sharedDataDir() const;

    const KnownFolders &_knownFolders;
    AssetStore &_assetStore;
};
