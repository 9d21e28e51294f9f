// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"

#include <QHash>
#include <QList>
#include <QString>

// Which voice reads a chunk in a given language. In this order: the voice the listener chose for
// this document (for its main language only), the voice chosen for the language in the settings,
// the program's voice when it speaks the language (or the language is not known), then the
// language's own default: an added Piper voice of the language, a packaged one, the English
// built-in voice for English, the built-in espeak-ng voice of the language. A language without any
// voice is read with the program's voice, and said so. Languages are ISO 639-1 codes ("de"); a
// voice's language is the code before its region ("fr_BE" is French). A value; any thread.
class VoiceChooser
{
public:
    struct Choice
    {
        VoiceModel voice;
        // No voice speaks the language: voice is the program's voice, read in its stead.
        bool noVoiceForLanguage = false;
    };

    VoiceChooser() = default;
    // available: every voice, in the order the settings list them. defaultVoice: the program's voice
    // (the settings' chosen voice). perLanguage: language → voice id chosen in the settings.
    VoiceChooser(QList<VoiceModel> available, VoiceModel defaultVoice, QHash<QString, QString> perLanguage = {});

    // The voice the listener picked for one document ("Read this document with…"), which applies to
    // the document's main language; an empty id clears it.
    void setDocumentVoice(const QString &mainLanguage, const QString &voiceId);

    Choice voiceFor(const QString &language) const;
    // The voices that speak language, in list order.
    QList<VoiceModel> voicesFor(const QString &language) const;
    // What the language would be read with when nothing is chosen for it; nothing for a language no
    // voice speaks.
    std::optional<VoiceModel> defaultFor(const QString &language) const;

    // The ISO 639-1 code of a voice's language ("en_US" → "en").
    static QString languageOf(const VoiceModel &voice);

private:
    std::optional<VoiceModel> _find(const QString &id) const;

    QList<VoiceModel> _available;
    VoiceModel _defaultVoice;
    QHash<QString, QString> _perLanguage;
    QString _documentLanguage;
    QString _documentVoiceId;
};
