// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_voices.h"

#include "models/text_chunk.h"
#include "speech/voice_chooser.h"

// Holds the voice settings of a session and resolves them for one chunk at a time. The setters
// store their values and report a difference; chooseFor builds a new chooser from what is stored,
// so a change takes effect at its next call. While the list of available voices is empty, every
// chunk gets _voiceId.
SessionVoices::SessionVoices(VoiceModel defaultVoiceModel)
    : _defaultVoiceModel(std::move(defaultVoiceModel))
{
}

bool SessionVoices::setVoiceModel(const VoiceModel &voiceModel)
{
    // Compared before the id is overwritten, and by id alone: a model differing in other fields is
    // stored but reports false.
    const bool changed = voiceModel.id != _voiceId;
    _voiceId = voiceModel.id;
    _selectedVoiceModel = voiceModel;
    return changed;
}

bool SessionVoices::setVoiceId(const QString &voiceId)
{
    // The selected model stays as it was, so programVoice() can carry another id than _voiceId.
    return std::exchange(_voiceId, voiceId) != voiceId;
}

bool SessionVoices::setLanguageVoices(const QList<VoiceModel> &available, const QHash<QString, QString> &perLanguage)
{
    if (available == _availableVoices && perLanguage == _voicePerLanguage)
        return false;
    _availableVoices = available;
    _voicePerLanguage = perLanguage;
    return true;
}

bool SessionVoices::setDocumentVoice(qint64 documentId, const QString &mainLanguage, const QString &voiceId)
{
    // An unset _documentVoiceOf equals no id, so the first call reports a change.
    if (_documentVoiceOf == documentId && _documentLanguage == mainLanguage && _documentVoice == voiceId)
        return false;
    _documentVoiceOf = documentId;
    _documentLanguage = mainLanguage;
    _documentVoice = voiceId;
    return true;
}

SessionVoices::Choice SessionVoices::chooseFor(const TextChunk &chunk)
{
    if (_availableVoices.isEmpty())
        return { .voiceId = _voiceId };
    const VoiceModel program = programVoice();
    VoiceChooser chooser(_availableVoices, program, _voicePerLanguage);
    if (_documentVoiceOf == chunk.documentId)
        chooser.setDocumentVoice(_documentLanguage, _documentVoice);
    const VoiceChooser::Choice chosen = chooser.voiceFor(chunk.language);
    Choice choice;
    if (chosen.noVoiceForLanguage && !_announcedLanguages.contains(chunk.language)) {
        // Marked as soon as the notice is made: a caller that drops it does not get it again.
        _announcedLanguages.insert(chunk.language);
        choice.notice
            = QStringLiteral("No voice for this language is installed; reading with %1.").arg(chosen.voice.name);
    }
    // The program's voice goes by the id the settings hold, which may name no listed voice.
    if (chosen.voice.id == program.id || chosen.voice.id == _voiceId) {
        // If the program's model is "a" and _voiceId is "b", choosing "a" returns "b", with voice
        // left empty.
        choice.voiceId = _voiceId;
    } else {
        choice.voiceId = chosen.voice.id;
        choice.voice = chosen.voice;
    }
    return choice;
}
