// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

struct TextChunk;

// The voices a reading session reads in: the program's voice (the settings' choice, else the
// default), every voice with the one chosen per language, and one document's own voice; and which
// of them reads a given chunk (see VoiceChooser). Each setter says whether the voice a chunk is
// read in may have changed, so that the session makes the chunk being read again. UI thread.
class SessionVoices
{
public:
    explicit SessionVoices(VoiceModel defaultVoiceModel);

    // The voice id written into cache keys and file names.
    QString voiceId() const { return _voiceId; }
    const std::optional<VoiceModel> &selectedVoiceModel() const { return _selectedVoiceModel; }
    VoiceModel programVoice() const { return _selectedVoiceModel.value_or(_defaultVoiceModel); }

    bool setVoiceModel(const VoiceModel &voiceModel);
    bool setVoiceId(const QString &voiceId);
    // Every voice and the voice chosen per language in the settings; false when nothing changed.
    bool setLanguageVoices(const QList<VoiceModel> &available, const QHash<QString, QString> &perLanguage);
    // The voice chosen for one document's main language; false when nothing changed.
    bool setDocumentVoice(qint64 documentId, const QString &mainLanguage, const QString &voiceId);

    struct Choice
    {
        QString voiceId; // for the cache key: the program's voice goes by voiceId()
        std::optional<VoiceModel> voice; // another voice, which the engine must learn first
        QString notice; // the chunk's language has no voice: said once per language
    };
    Choice chooseFor(const TextChunk &chunk);

private:
    const VoiceModel _defaultVoiceModel;
    std::optional<VoiceModel> _selectedVoiceModel;
    QString _voiceId = DefaultVoiceId;
    QList<VoiceModel> _availableVoices;
    QHash<QString, QString> _voicePerLanguage;
    std::optional<qint64> _documentVoiceOf; // the document _documentVoice belongs to
    QString _documentLanguage;
    QString _documentVoice;
    QSet<QString> _announcedLanguages;
};
