// SPDX-License-Identifier: GPL-3.0-or-later
#include "voice_chooser.h"

// Tries the stored choices from the narrowest to the widest and falls through whenever one does
// not apply. Stored ids are looked up in the available list on each call, so an id without a
// matching voice is passed over silently. Languages are compared as exact strings with the
// lower-case code that languageOf cuts from a voice, so callers must pass that form.
VoiceChooser::VoiceChooser(QList<VoiceModel> available, VoiceModel defaultVoice, QHash<QString, QString> perLanguage)
    : _available(std::move(available))
    , _defaultVoice(std::move(defaultVoice))
    , _perLanguage(std::move(perLanguage))
{
}

void VoiceChooser::setDocumentVoice(const QString &mainLanguage, const QString &voiceId)
{
    _documentLanguage = mainLanguage;
    _documentVoiceId = voiceId;
}

QString VoiceChooser::languageOf(const VoiceModel &voice)
{
    // "es_419" and "es-419" both give "es"; a code without a region passes through, lower-cased.
    return voice.language.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
}

std::optional<VoiceModel> VoiceChooser::_find(const QString &id) const
{
    for (const VoiceModel &voice : _available) {
        if (voice.id == id)
            return voice;
    }
    return std::nullopt;
}

QList<VoiceModel> VoiceChooser::voicesFor(const QString &language) const
{
    QList<VoiceModel> voices;
    for (const VoiceModel &voice : _available) {
        if (languageOf(voice) == language)
            voices.append(voice);
    }
    return voices;
}

std::optional<VoiceModel> VoiceChooser::defaultFor(const QString &language) const
{
    const QList<VoiceModel> voices = voicesFor(language);
    // Added before packaged before built-in; among built-in ones the English Flite voices come
    // before espeak-ng's, as the list has them.
    for (const VoiceModel &voice : voices) {
        if (voice.isAdded)
            return voice;
    }
    if (!voices.isEmpty())
        return voices.first();
    return std::nullopt;
}

VoiceChooser::Choice VoiceChooser::voiceFor(const QString &language) const
{
    if (language.isEmpty())
        return { _defaultVoice, false };
    if (!_documentVoiceId.isEmpty() && language == _documentLanguage) {
        if (const auto voice = _find(_documentVoiceId))
            return { *voice, false };
    }
    // An id that _find does not know falls through to the rules below, just as an unknown document
    // voice does.
    if (const auto chosen = _perLanguage.constFind(language); chosen != _perLanguage.constEnd()) {
        if (const auto voice = _find(*chosen))
            return { *voice, false };
    }
    if (languageOf(_defaultVoice) == language)
        return { _defaultVoice, false };
    if (const auto voice = defaultFor(language))
        return { *voice, false };
    // The flag tells the caller that this voice speaks another language.
    return { _defaultVoice, true };
}
