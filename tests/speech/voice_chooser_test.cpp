// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/voice_chooser.h"

#include <gtest/gtest.h>

namespace {

// Checks which voice reads a language, using a small set of made-up voices that need no model
// files. A chooser is built from the voice list, the program's voice and optional choices per
// language, and a document voice can be set on it afterwards. The first test asks for the final
// choice under different settings, the second looks at the steps beneath it: the language code,
// the voices for a language and its default.
VoiceModel voice(const char *id, const char *language, VoiceEngine engine, bool added = false)
{
    VoiceModel v;
    v.id = id;
    v.name = id;
    v.language = language;
    v.engine = engine;
    v.isAdded = added;
    return v;
}

const VoiceModel Amy = voice("en_US-amy-medium", "en_US", VoiceEngine::piper);
// The only voice marked as added, and the only Piper voice for German, so it competes with
// EspeakDe.
const VoiceModel Thorsten = voice("de_DE-thorsten-medium", "de_DE", VoiceEngine::piper, true);
const VoiceModel Rms = voice("flite-cmu_us_rms", "en_US", VoiceEngine::builtIn);
const VoiceModel EspeakDe = voice("espeak-de", "de", VoiceEngine::espeak);
const VoiceModel EspeakFr = voice("espeak-fr", "fr", VoiceEngine::espeak);
// The id has a hyphen and the language an underscore, yet both French voices must be found under
// "fr".
const VoiceModel EspeakFrBe = voice("espeak-fr-BE", "fr_BE", VoiceEngine::espeak);

} // namespace

TEST(VoiceChooser, EachLanguageHasItsOwnVoice)
{
    const QList<VoiceModel> all { Amy, Thorsten, Rms, EspeakDe, EspeakFr, EspeakFrBe };
    struct Case
    {
        const char *name;
        // Held by value, so each row carries its own voice list, program voice and choices.
        VoiceChooser chooser;
        const char *language;
        QString expected;
        bool noVoice;
    };
    VoiceChooser overridden(all, Amy, { { "fr", "espeak-fr-BE" } });
    // This must come before the table, whose rows copy the chooser as it is at that point.
    overridden.setDocumentVoice("de", "espeak-de");
    const Case cases[] = {
        { "English: the program's voice", VoiceChooser(all, Amy), "en", Amy.id, false },
        { "unknown: the program's voice", VoiceChooser(all, Amy), "", Amy.id, false },
        { "an added Piper voice before espeak-ng", VoiceChooser(all, Amy), "de", Thorsten.id, false },
        { "espeak-ng for a language without Piper", VoiceChooser(all, Amy), "fr", EspeakFr.id, false },
        { "the settings' choice for the language", overridden, "fr", EspeakFrBe.id, false },
        { "the document's voice for its main language", overridden, "de", EspeakDe.id, false },
        { "the document's voice does not reach other languages", overridden, "en", Amy.id, false },
        { "no voice: the program's, said", VoiceChooser(all, Amy), "sw", Amy.id, true },
        { "a chosen voice that went: the default", VoiceChooser(all, Amy, { { "de", "gone" } }), "de", Thorsten.id,
          false },
        { "the Flite voice when it is the program's", VoiceChooser(all, Rms), "en", Rms.id, false },
    };
    for (const Case &c : cases) {
        const VoiceChooser::Choice choice = c.chooser.voiceFor(QString::fromLatin1(c.language));
        EXPECT_EQ(choice.voice.id, c.expected) << c.name;
        // Amy is the answer for both "" and "sw", so the id alone can't tell them apart: the flag
        // is set only for "sw", a known language without a voice.
        EXPECT_EQ(choice.noVoiceForLanguage, c.noVoice) << c.name;
    }
}

TEST(VoiceChooser, AVoiceSpeaksTheLanguageBeforeItsRegion)
{
    EXPECT_EQ(VoiceChooser::languageOf(Amy), "en");
    EXPECT_EQ(VoiceChooser::languageOf(EspeakFrBe), "fr");
    // The region may follow a hyphen as well as an underscore.
    EXPECT_EQ(VoiceChooser::languageOf(voice("x", "pt-BR", VoiceEngine::espeak)), "pt");
    const VoiceChooser chooser({ Amy, Rms, EspeakFr, EspeakFrBe }, Amy);
    const QList<VoiceModel> french = chooser.voicesFor("fr");
    ASSERT_EQ(french.size(), 2);
    // The plain French voice comes first, in the order of the list given to the chooser.
    EXPECT_EQ(french[0].id, EspeakFr.id);
    EXPECT_EQ(chooser.defaultFor("en")->id, Amy.id);
    // A language without voices gives an empty result, so callers must test it before reading the
    // id.
    EXPECT_FALSE(chooser.defaultFor("sw"));
}
