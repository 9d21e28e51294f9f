// SPDX-License-Identifier: GPL-3.0-or-later
// The pronunciation screens over the real models and database: the global list from the settings,
// and "Pronounce as…" and the document's list from the reader, in the light and the dark look.
#include "fake_reader_model.h"
#include "providers/pronunciation_provider.h"
#include "speech/pronunciation_book.h"
#include "speech/pronunciation_list.h"
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/screen_harness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// Each test runs once per look, the parameter being true for dark. Settings, library and
// pronunciations are real and share one repository; only the reader is the fake, so a word can be
// "spoken" without any playback.
class PronunciationScreensTest : public ::testing::TestWithParam<bool>
{
protected:
    // The order matters: theme, document and pronunciation provider are in place before the
    // harness builds the screens. If the ASSERT fails, the test body is skipped but TearDown still
    // runs.
    void SetUp() override
    {
        const bool dark = GetParam();
        suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        models.setSettings([&](AppSettings &s) { s.theme = dark ? "dark" : "light"; });
        documentId = models.addDocument("Harry's year", FileType::txt, 2, 10.0, 1);
        models.settings.setPronunciations(&provider);
        reader.update([](FakeReaderModel &r) {
            r.hasDocument = true;
            r.title = "Harry's year";
            r.totalChunks = 3;
            r.positionLabel = "1/3";
            r.hasChunk = true;
            r.chunkText = "Hermione smiled at Ron, and Ron's owl hooted.";
            // Start 0 and length 8 cover exactly "Hermione" in the text above, the word the reader
            // test expects to be offered.
            r.highlightStart = 0;
            r.highlightLength = 8;
            // Turned into the enumerator by its first letter: "playing" becomes "Playing". A name
            // that matches no enumerator would give -1, so it must be spelled as the enum has it.
            r.status = "playing";
        });
        await(models.settings.loadSettings());
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, &reader, 900, 680);
        ASSERT_TRUE(harness->isValid());
        // Shown, so that the pictures are laid out and drawn as on a screen.
        if (ScreenHarness::screenshotsWanted())
            harness->window()->show();
        harness->settle(200);
    }
    // Makes any QML warning a failure of the test during which it appeared, whatever else was
    // checked.
    void TearDown() override
    {
        EXPECT_TRUE(harness->qmlWarnings().isEmpty()) << harness->qmlWarnings().join("\n").toStdString();
    }
    void type(const QString &field, const QString &text) { harness->find(field)->setProperty("text", text); }
    // Reads the saved text from the repository, not from the provider, so a rule that only reached
    // the screen does not pass. No owner means the global list, an id that document's own.
    QString stored(std::optional<qint64> owner) { return await(models.repository.getPronunciationList(owner)); }

    QString suffix;
    // The order of these members is the order of construction: reader and book need the models,
    // the provider needs the book, and the harness comes last so that the screens are destroyed
    // before what they show.
    ReadingModels models;
    FakeReaderModel reader { models.repository, models.controller };
    PronunciationBook book { models.repository };
    PronunciationProvider provider { book, &models.controller };
    qint64 documentId = 0;
    std::unique_ptr<ScreenHarness> harness;
};

} // namespace

TEST_P(PronunciationScreensTest, TheGlobalListIsEditedFromTheSettings)
{
    ASSERT_NE(harness->openRoute("/settings"), nullptr);
    harness->settle(200);
    harness->click("pronunciationsRow");
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("pronunciationsPage"));
    EXPECT_TRUE(harness->isShown("pronunciationEmpty"));

    type("pronunciationFind", "Hermione");
    type("pronunciationReplacement", "her my oh nee");
    harness->click("pronunciationAdd");
    type("pronunciationFind", "Tolkien");
    // Index 1 takes the replacement as phonemes, index 0 as ordinary text, so the two entries
    // cover both kinds.
    harness->find("pronunciationAction")->setProperty("currentIndex", 1);
    type("pronunciationReplacement", "ˈtɒlkiːn");
    harness->click("pronunciationAdd");
    // Saving is asynchronous. The second entry is awaited, then the stored text is parsed to see
    // that the first one is still there.
    ASSERT_TRUE(waitUntil([&] { return stored(std::nullopt).contains("Tolkien"); }));
    EXPECT_EQ(PronunciationList::parse(stored(std::nullopt)).rules.size(), 2);
    EXPECT_FALSE(harness->isShown("pronunciationEmpty"));

    // A bad entry is refused in plain words and changes nothing.
    type("pronunciationFind", "(unclosed");
    // Index 2 reads the search text as a regular expression, in which "(unclosed" is invalid for
    // want of its closing bracket. The action goes back to 0, so the replacement "x" cannot be
    // what is refused.
    harness->find("pronunciationMatch")->setProperty("currentIndex", 2);
    harness->find("pronunciationAction")->setProperty("currentIndex", 0);
    type("pronunciationReplacement", "x");
    harness->click("pronunciationAdd");
    harness->settle();
    EXPECT_TRUE(harness->text("pronunciationMessage").startsWith("This entry cannot be used: the regular expression"));
    EXPECT_EQ(provider.globalEntries()->rowCount(), 2);
    harness->settle(1000);
    // The suffix keeps the light and the dark run from writing to the same picture.
    harness->screenshot("pronunciations" + suffix);

    // Buttons are numbered by position from 0, so this removes "Hermione", the first added, and
    // "Tolkien" remains.
    harness->click("removePronunciation0");
    ASSERT_TRUE(waitUntil([&] { return !stored(std::nullopt).contains("Hermione"); }));
    EXPECT_EQ(provider.globalEntries()->rowCount(), 1);
}

TEST_P(PronunciationScreensTest, PronounceAsFromTheReaderKeepsTheWordForThisDocument)
{
    ASSERT_NE(harness->openRoute("/reader", documentId), nullptr);
    harness->settle(200);
    QObject *hook = harness->find("pronunciationsButton");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->property("currentWord").toString(), "Hermione") << "the word being spoken";

    // Called directly with the word, in place of choosing it in the text; the dialog has to open
    // with that word filled in.
    QMetaObject::invokeMethod(hook, "pronounceWord", Q_ARG(QVariant, QVariant("Hermione")));
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("pronounceAsDialog"));
    EXPECT_EQ(harness->text("pronounceWord"), "Hermione");
    type("pronounceSay", "her my oh nee");
    harness->screenshot("pronounce_as" + suffix);
    harness->click("pronounceSave");
    ASSERT_TRUE(waitUntil([&] { return stored(documentId).contains("her my oh nee"); }));
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("pronounceAsDialog"));
    EXPECT_EQ(stored(std::nullopt), "") << "this document only";

    // Said anew, the word's entry is replaced, not added to.
    QMetaObject::invokeMethod(hook, "pronounceWord", Q_ARG(QVariant, QVariant("hermione")));
    harness->settle(300);
    type("pronounceSay", "her-MY-oh-nee");
    harness->click("pronounceSave");
    ASSERT_TRUE(waitUntil([&] { return stored(documentId).contains("her-MY-oh-nee"); }));
    EXPECT_EQ(provider.documentEntries()->rowCount(), 1);

    // Phonemes a voice cannot read are refused while the dialog stays open.
    QMetaObject::invokeMethod(hook, "pronounceWord", Q_ARG(QVariant, QVariant("Ron")));
    harness->settle(300);
    harness->find("pronounceAction")->setProperty("currentIndex", 1);
    // The snowman is no phonetic sign, and with index 1 chosen the text is checked as phonemes. As
    // ordinary text this check would not apply.
    type("pronounceSay", "r☃n");
    harness->click("pronounceSave");
    harness->settle();
    EXPECT_TRUE(harness->isShown("pronounceAsDialog"));
    EXPECT_TRUE(harness->text("pronounceMessage").contains("is not one a voice can read"));
    // The refused dialog is still open and has to go before the document's list is opened and
    // pictured.
    harness->click("pronounceCancel");
    harness->settle(300);

    QMetaObject::invokeMethod(harness->find("documentPronunciationsDialog"), "open");
    harness->settle(400);
    harness->screenshot("document_pronunciations" + suffix);
}

// The generator names the runs, so a failure reads "Light" or "Dark" instead of 0 or 1. The names
// must differ from each other and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Themes, PronunciationScreensTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });
