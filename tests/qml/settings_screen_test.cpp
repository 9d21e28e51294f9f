// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/storage_exceptions.h"
#include "platform/asset_store.h"
#include "platform/url_opener.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/screen_harness.h"
#include "support/screen_models.h"
#include "support/speech_build.h"
#include "providers/theme_palette.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

// The settings screen and its sub-pages over the real settings model.
class SettingsScreenTest : public ::testing::Test
{
protected:
    // Opens the settings screen on what is stored at that moment. A test that needs particular
    // stored settings writes them before calling this; changes made to the model afterwards have
    // to reach the open screen by themselves.
    void show()
    {
        await(models.settings.loadSettings());
        // No reader model is given, as these tests stay on the settings and the pages below them.
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, nullptr);
        ASSERT_TRUE(harness->isValid());
        screen = harness->openRoute("/settings");
        ASSERT_NE(screen, nullptr);
    }
    // Relies on the naming rule of the rows: the text under "voiceRow" is the object
    // "voiceRowSubtitle".
    QString subtitle(const QString &row) const { return harness->text(row + "Subtitle"); }
    // The bar's list of all texts it has shown, not just the one on view. Dismissing a message
    // does not take it off, so tests compare the whole list or its growth.
    QStringList shownMessages() const { return harness->find("messageBar")->property("shownTexts").toStringList(); }

    ScreenModels models;
    // Declared after models so that the screens are destroyed before the models they use.
    std::unique_ptr<ScreenHarness> harness;
    QObject *screen = nullptr;
};

} // namespace

TEST_F(SettingsScreenTest, VoiceRowIsInertWithoutVoicesAndShowsTheVoiceThatReadsWhenTheSavedOneIsGone)
{
    // The saved id matches no voice, and at first there are no voices at all. With nothing to fall
    // back on, the row shows the bare id and cannot be opened.
    models.setSettings([](AppSettings &s) { s.selectedVoice = "en_GB-gone-medium"; });
    show();
    EXPECT_EQ(subtitle("voiceRow"), "en_GB-gone-medium");
    EXPECT_FALSE(harness->find("voiceRow")->property("enabled").toBool());
    EXPECT_FALSE(harness->isShown("voiceChevron"));

    // A saved voice that is gone reads with the first voice of the list, as at start-up: the row
    // and the dialog show that one rather than an id the user cannot find.
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US"),
                                              ScreenModels::voice("flite-cmu_us_rms", "Built-in", "en_US") });
    harness->settle();
    EXPECT_TRUE(harness->isShown("voiceChevron"));
    EXPECT_EQ(subtitle("voiceRow"), "Amy (en_US)");
    harness->click("voiceRow");
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("voiceDialog"));
    EXPECT_TRUE(harness->isShown("voiceCheck")); // on Amy's row
    // No voice management wired: no "Add a voice…".
    EXPECT_FALSE(harness->isShown("addVoiceButton"));
}

TEST_F(SettingsScreenTest, ChoosingAVoiceStoresItAndClosesTheDialog)
{
    show();
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US"),
                                              ScreenModels::voice("en_GB-alan-medium", "Alan", "en_GB") });
    harness->settle();
    // Nothing has been chosen yet, so the first voice of the list is shown. Alan is second, which
    // makes the later change of the row the effect of the click.
    EXPECT_EQ(subtitle("voiceRow"), "Amy (en_US)");
    harness->click("voiceRow");
    harness->settle(300);
    // Each option is named "voiceOption_" plus the voice's id, so the test picks a voice by id and
    // not by its place in the list.
    harness->click("voiceOption_en_GB-alan-medium");
    ASSERT_TRUE(waitUntil([&] { return models.settings.selectedVoice() == "en_GB-alan-medium"; }));
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("voiceDialog"));
    EXPECT_EQ(subtitle("voiceRow"), "Alan (en_GB)");
}

TEST_F(SettingsScreenTest, AnAddedVoiceIsNamedOnceAndRemovedOnlyWhenConfirmed)
{
    // A voice added by an earlier version, its language stored in its name; it is the one reading.
    FileAssetStore store { models.folders };
    VoiceModelAssetService assets { models.folders, store };
    SherpaOnnxTtsEngineService engine { models.cacheManager, SpeechBuild::workerProgram() };
    const QString folder = assets.getModelDirectory("tonetest");
    QDir().mkpath(folder);
    // The stored name already ends in the language. The row is expected to read "Tonetest (en_US)"
    // and not to have the language twice, and the removal question to name just "Tonetest". The
    // raw string needs its json delimiter because the text itself contains a closing bracket
    // followed by a quote, which would end a plain one.
    const QList<std::pair<QString, QByteArray>> files {
        { "tonetest.onnx", "model" },
        { "tokens.txt", "_ 0\n" },
        { "voice.json", R"json({"name": "Tonetest (en_US)", "language": "en_US"})json" },
    };
    // Each file is closed, and so written out in full, when its QFile goes out of scope at the end
    // of a pass. That has to happen before the voices are listed below.
    for (const auto &[name, bytes] : files) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    models.settings.setVoiceManagement(assets, engine, models.picker);
    models.settings.setAvailableVoiceModels(assets.getAvailableModels());
    // Comes before show(), which loads the stored settings, so the screen opens with the added
    // voice as the one that reads.
    models.setSettings([](AppSettings &s) { s.selectedVoice = "tonetest"; });
    show();
    EXPECT_EQ(subtitle("voiceRow"), "Tonetest (en_US)");

    // What was said when the dialog was last open does not greet it again.
    EXPECT_FALSE(await(models.settings.addVoiceFrom("/nowhere/gone.onnx")));
    EXPECT_FALSE(models.settings.voiceMessage().isEmpty());
    harness->click("voiceRow");
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("voiceDialog"));
    EXPECT_FALSE(harness->isShown("voiceMessage"));
    // Looks for the check mark inside one voice's row. A search of the whole window could find the
    // mark of another row and hide that the wrong voice is checked. A missing row counts as not
    // checked.
    const auto checkShownOn = [&](const QString &id) {
        QObject *row = harness->find("voiceOption_" + id);
        auto *check = row ? qobject_cast<QQuickItem *>(ScreenHarness::findIn(row, "voiceCheck")) : nullptr;
        return check && check->isVisible();
    };
    EXPECT_TRUE(checkShownOn("tonetest"));

    // Removal asks first; cancelled, nothing goes.
    harness->click("removeVoice_tonetest");
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("removeVoiceDialog"));
    EXPECT_TRUE(harness->text("removeVoiceText").startsWith("“Tonetest”"))
        << harness->text("removeVoiceText").toStdString();
    harness->click("removeVoiceCancel");
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("removeVoiceDialog"));
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Confirmed, it goes, and the voice that reads in its place is the one checked.
    harness->click("removeVoice_tonetest");
    harness->settle(300);
    harness->click("removeVoiceConfirm");
    // The click just starts the removal. The change of the selected voice is the sign that it has
    // got through, so the folder is looked at after that.
    ASSERT_TRUE(waitUntil([&] { return models.settings.selectedVoice() != "tonetest"; }));
    harness->settle(300);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(harness->isShown("voiceDialog"));
    // The replacement is not named in advance: the model is asked which voice is selected now, and
    // the mark has to be on that one.
    EXPECT_TRUE(checkShownOn(models.settings.selectedVoice())) << models.settings.selectedVoice().toStdString();
    // This fixture has no TearDown that looks at warnings, so the test does it itself, after rows
    // have come and gone in the open dialog.
    EXPECT_TRUE(harness->qmlWarnings().isEmpty()) << harness->qmlWarnings().join('\n').toStdString();
}

TEST_F(SettingsScreenTest, ASpeedOffTheListShowsItsOwnLabelButSelects1x)
{
    // 1.3 is not among the 11 speeds of the list. The row still tells the true speed, while the
    // box, which can only show an entry of its own, falls back to 1.0x at index 2.
    models.setSettings([](AppSettings &s) { s.speechRate = 1.3; });
    show();
    EXPECT_EQ(subtitle("speedRow"), "1.3x");
    QObject *box = harness->find("speedBox");
    EXPECT_EQ(box->property("currentText").toString(), "1.0x");
    EXPECT_EQ(box->property("count").toInt(), 11);

    // Sends the signal a user's pick would send, with index 1 for 0.75x. The signal alone does not
    // move the box, so its text changing below shows that it follows the stored speed.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 1));
    // Comparing for equality works because 0.75 has an exact binary form.
    ASSERT_TRUE(waitUntil([&] { return models.settings.speechRate() == 0.75; }));
    harness->settle();
    EXPECT_EQ(subtitle("speedRow"), "0.75x");
    EXPECT_EQ(box->property("currentText").toString(), "0.75x");
}

TEST_F(SettingsScreenTest, ThemeSwitchFollowsTheStoredThemeAndDarkensTheApplication)
{
    show();
    EXPECT_EQ(subtitle("themeRow"), "Light mode enabled");
    EXPECT_FALSE(harness->ready()->property("darkTheme").toBool());

    QObject *themeSwitch = harness->find("themeSwitch");
    // Setting checked from code does not send toggled, which Qt Quick Controls keeps for a user's
    // own action. The two lines together stand for one flick of the switch.
    themeSwitch->setProperty("checked", true);
    QMetaObject::invokeMethod(themeSwitch, "toggled");
    ASSERT_TRUE(waitUntil([&] { return models.settings.theme() == "dark"; }));
    harness->settle();
    EXPECT_EQ(subtitle("themeRow"), "Dark mode enabled");
    EXPECT_TRUE(harness->ready()->property("darkTheme").toBool());

    // Back again in the same window, to show that the look follows both ways and is not just set
    // once.
    themeSwitch->setProperty("checked", false);
    QMetaObject::invokeMethod(themeSwitch, "toggled");
    ASSERT_TRUE(waitUntil([&] { return models.settings.theme() == "light"; }));
    harness->settle();
    EXPECT_EQ(subtitle("themeRow"), "Light mode enabled");
    EXPECT_FALSE(harness->ready()->property("darkTheme").toBool());
}

// A drop-down list opened in either look draws every entry readable on its own box: the list's
// box must follow the look, not the window's start-up default.
TEST_F(SettingsScreenTest, DropDownListsAreReadableInBothLooks)
{
    show();
    for (const bool dark : { false, true }) {
        // The theme is changed under the open screen, so in the second pass the same box has to
        // open a list in the other look.
        await(models.settings.updateTheme(dark ? "dark" : "light"));
        harness->settle(200);
        QObject *box = harness->find("speedBox");
        auto *popup = box->property("popup").value<QObject *>();
        ASSERT_NE(popup, nullptr);
        QMetaObject::invokeMethod(popup, "open");
        harness->settle(400);
        auto *background = popup->property("background").value<QQuickItem *>();
        ASSERT_NE(background, nullptr);
        const QColor boxColour = background->property("color").value<QColor>();
        // Compares two truths, so it fails both ways: a light box in the dark look and a dark box
        // in the light one.
        EXPECT_EQ(ThemePalette::luminance(boxColour) < 0.2, dark) << boxColour.name().toStdString();
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(list, nullptr);
        int entries = 0;
        for (QObject *label : ScreenHarness::findAllIn(list, QString())) {
            // Labels are recognised by class, given as text because these are internal Qt Quick
            // classes without a public header. Entries of the list and other items that draw no
            // text are passed over.
            if (!label->inherits("QQuickIconLabel") && !label->inherits("QQuickText"))
                continue;
            if (label->property("text").toString().isEmpty())
                continue;
            ++entries;
            const QColor textColour = label->property("color").value<QColor>();
            EXPECT_GE(ThemePalette::contrast(textColour, boxColour), 4.5)
                << (dark ? "dark " : "light ") << label->property("text").toString().toStdString() << " "
                << textColour.name().toStdString() << " on " << boxColour.name().toStdString();
        }
        // Guards the loop above: if no label were recognised, no contrast would be measured and
        // the test would pass without having looked at anything.
        EXPECT_GE(entries, 5);
        // Closed before the theme changes, so that each look is judged on a list opened in it.
        QMetaObject::invokeMethod(popup, "close");
        harness->settle(300);
    }
}

TEST_F(SettingsScreenTest, SleepTimerSliderShowsOnlyWhileTheTimerIsOn)
{
    show();
    EXPECT_EQ(subtitle("timerRow"), "Off");
    EXPECT_FALSE(harness->isShown("timerSliderRow"));

    // Here the signal is sent without setting checked first, unlike in the theme test, so the
    // signal alone has to turn the timer on.
    QMetaObject::invokeMethod(harness->find("timerSwitch"), "toggled");
    ASSERT_TRUE(waitUntil([&] { return models.settings.sleepTimerEnabled(); }));
    harness->settle();
    EXPECT_EQ(subtitle("timerRow"), "Stop playing after 15 min");
    EXPECT_TRUE(harness->isShown("timerSliderRow"));
    QObject *slider = harness->find("timerSlider");
    EXPECT_EQ(slider->property("value").toDouble(), 15.0);

    // As with the switches, a value set from code does not send moved, so the signal is sent by
    // hand. 42 differs from the 15 shown at first, so the new subtitle can only come from this
    // change.
    slider->setProperty("value", 42.0);
    QMetaObject::invokeMethod(slider, "moved");
    ASSERT_TRUE(waitUntil([&] { return models.settings.sleepTimerMinutes() == 42; }));
    harness->settle();
    EXPECT_EQ(subtitle("timerRow"), "Stop playing after 42 min");
}

TEST_F(SettingsScreenTest, CleanUpsAskFirstAndReportSuccessOnlyWhenConfirmed)
{
    show();
    harness->click("clearCacheRow");
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("clearCacheDialog"));
    harness->click("clearCacheCancel");
    harness->settle(300);
    // The list of shown messages being empty proves that a cancelled question reports nothing, not
    // even for a moment.
    EXPECT_TRUE(shownMessages().isEmpty());

    harness->click("clearCacheRow");
    harness->settle(300);
    harness->click("clearCacheConfirm");
    // Compared as a whole list, so a second message or an earlier one would fail the test.
    ASSERT_TRUE(waitUntil([&] { return shownMessages() == QStringList { "Audio cache cleared successfully" }; }));

    harness->click("clearLibraryRow");
    harness->settle(300);
    harness->click("clearLibraryConfirm");
    // The cache message is still in the list, so this looks for the new text among the others.
    // Clearing the library gets a longer limit than the default.
    ASSERT_TRUE(waitUntil([&] { return shownMessages().contains("Library cleared successfully"); }, 15000));
    EXPECT_FALSE(harness->isShown("operationOverlay"));
}

TEST_F(SettingsScreenTest, AFailedCleanUpIsNotReportedAsSuccess)
{
    models.addDocument("Stays", FileType::txt, 1);
    // Makes just two kinds of write fail, picked by the text that describes them: those starting
    // with "delete document" and the one clearing all audio paths. Other writes still work, so the
    // screen loads as usual.
    models.repository.setWriteFaultHook([](const QString &text, int) {
        if (text.startsWith("delete document") || text == "clear all audio paths")
            throw Exception("disk full");
    });
    show();
    harness->click("clearCacheRow");
    harness->settle(300);
    harness->click("clearCacheConfirm");
    ASSERT_TRUE(waitUntil([&] { return !shownMessages().isEmpty(); }));
    EXPECT_EQ(shownMessages(), QStringList { "The audio cache could not be cleared. Please try again." });
    QMetaObject::invokeMethod(harness->find("messageBar"), "dismiss");

    harness->click("clearLibraryRow");
    harness->settle(300);
    harness->click("clearLibraryConfirm");
    // The second message makes the count two, because the dismissed one remains in the list.
    ASSERT_TRUE(waitUntil([&] { return shownMessages().size() == 2; }, 15000));
    EXPECT_EQ(shownMessages().last(), "The library could not be cleared completely. Please try again.");
    // Asks the repository itself, so the failure message is backed by the document still being
    // stored.
    EXPECT_EQ(await(models.repository.getAllDocuments()).size(), 1);
}

TEST_F(SettingsScreenTest, LeavingDuringACleanUpShowsNoMessageAndTheCleanUpFinishes)
{
    models.addDocument("Gone soon", FileType::txt, 1);
    show();
    harness->click("clearLibraryRow");
    harness->settle(300);
    harness->click("clearLibraryConfirm");
    // Checked straight after the click, with no waiting in between: the work has to be under way
    // at this point, or leaving the screen below would prove nothing.
    EXPECT_TRUE(models.settings.isOperationInProgress());
    harness->goBack();
    ASSERT_TRUE(waitUntil([&] { return !models.settings.isOperationInProgress(); }, 15000));
    // With the screen gone, the result is read from the repository: leaving must not have stopped
    // the clean-up.
    EXPECT_TRUE(await(models.repository.getAllDocuments()).isEmpty());
}

TEST_F(SettingsScreenTest, LegalRowsLeadToTheirPagesAndSupportOpensOnlyOurPage)
{
    QStringList opened;
    // Replaces the opening of a browser with a record of the addresses asked for. Returning true
    // tells the caller that the page was opened.
    UrlOpener::instance()->setLauncher([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    show();

    harness->click("supportRow");
    // Compared as a whole list, so one click must open exactly one page.
    EXPECT_EQ(opened, QStringList { "https://quillwave.app/support" });

    harness->click("termsRow");
    EXPECT_EQ(harness->top()->objectName(), "termsPage");
    EXPECT_EQ(harness->text("legalHeading"), "Terms and Conditions");
    EXPECT_EQ(harness->find("legalSections")->property("count").toInt(), 9);
    harness->goBack();

    harness->click("privacyRow");
    EXPECT_EQ(harness->top()->objectName(), "privacyPage");
    EXPECT_EQ(harness->find("legalSections")->property("count").toInt(), 8);
    harness->goBack();

    harness->click("aboutRow");
    QObject *about = harness->top();
    ASSERT_EQ(about->objectName(), "aboutScreen");
    EXPECT_EQ(harness->find("speechTiles")->property("count").toInt(), 4);
    EXPECT_EQ(harness->find("libraryTiles")->property("count").toInt(), 7);
    // The four speech components come before the divider, the libraries after it.
    auto *divider = qobject_cast<QQuickItem *>(harness->find("tileDivider"));
    ASSERT_NE(divider, nullptr);
    const QList<QObject *> speechTiles = ScreenHarness::findAllIn(about, "speechTile");
    const QList<QObject *> libraryTiles = ScreenHarness::findAllIn(about, "libraryTile");
    EXPECT_EQ(speechTiles.size(), 4);
    EXPECT_EQ(libraryTiles.size(), 7);
    // y() is measured from an item's parent, so these comparisons hold as long as the tiles and
    // the divider lie in the same parent.
    for (QObject *tile : speechTiles)
        EXPECT_LT(qobject_cast<QQuickItem *>(tile)->y(), divider->y());
    for (QObject *tile : libraryTiles)
        EXPECT_GT(qobject_cast<QQuickItem *>(tile)->y(), divider->y());
    QObject *firstSource = ScreenHarness::findIn(speechTiles.value(0), "tileSourceLink");
    ASSERT_NE(firstSource, nullptr);
    // A MouseArea's clicked carries an event the handler does not read.
    void *noEvent = nullptr;
    // The event class is internal to Qt Quick, so the signal is looked up by its full signature
    // and the argument is passed by type name. The direct connection runs the handler before
    // invoke() returns, so the recorded address can be read at once.
    const QMetaObject *meta = firstSource->metaObject();
    meta->method(meta->indexOfSignal("clicked(QQuickMouseEvent*)"))
        .invoke(firstSource, Qt::DirectConnection, QGenericArgument("QQuickMouseEvent*", &noEvent));
    EXPECT_EQ(opened.last(), "https://github.com/festvox/flite");

    // No browser could take the page: the user is told, with the address.
    UrlOpener::instance()->setLauncher([](const QUrl &) { return false; });
    meta->method(meta->indexOfSignal("clicked(QQuickMouseEvent*)"))
        .invoke(firstSource, Qt::DirectConnection, QGenericArgument("QQuickMouseEvent*", &noEvent));
    harness->settle(300);
    // Searched for inside the about page, because the settings screen beneath it has a message bar
    // of its own.
    const QString told = ScreenHarness::findIn(about, "messageBarText")->property("text").toString();
    EXPECT_TRUE(told.startsWith("No web browser could be opened")) << told.toStdString();
    EXPECT_TRUE(told.contains("https://github.com/festvox/flite"));

    harness->click("viewLicencesButton");
    EXPECT_EQ(harness->top()->objectName(), "licencesPage");
    const QList<QObject *> entries = ScreenHarness::findAllIn(harness->top(), "licenceEntry");
    ASSERT_EQ(entries.size(), 12); // the program, four speech components, seven libraries
    // An entry opens on the licence text itself, not a list again.
    harness->click(ScreenHarness::findIn(entries.first(), "licenceEntryHeader"));
    harness->settle();
    QObject *text = ScreenHarness::findIn(entries.first(), "licenceText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->property("text").toString().contains("GNU GENERAL PUBLIC LICENSE"));
    // Twice, from the licences to the about page and from there to the settings, where the support
    // row is.
    harness->goBack();
    harness->goBack();

    // The support row says so too when no browser opens.
    harness->click("supportRow");
    harness->settle(300);
    EXPECT_TRUE(harness->text("messageBarText").contains("https://quillwave.app/support"));
    // The opener is one object for the whole process, so the test's launcher is taken out again
    // before other tests use it.
    UrlOpener::instance()->setLauncher({});
}

TEST_F(SettingsScreenTest, AChangeThatCannotBeStoredSaysSoAndTheControlShowsTheValueInEffect)
{
    // One row for each control: which property is set, to what, which signal tells the screen,
    // what the control must show after the failure and how the message begins. For the speed,
    // index 6 is picked and index 2, which is 1.0x, has to come back.
    struct Case
    {
        const char *control;
        const char *property; // what the control shows
        QVariant picked; // what the user set it to
        const char *signal;
        QVariant inEffect;
        const char *says;
    } cases[] = {
        { "speedBox", "currentIndex", 6, "activated", 2, "The speed was not changed." },
        { "themeSwitch", "checked", true, "toggled", false, "The theme was not changed." },
        { "timerSwitch", "checked", true, "toggled", false, "The sleep timer was not changed." },
    };
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        // Every write now fails with SQLite's code for a full disk, which is what makes the
        // message name the disk as the reason. It is put in place after show(), so the screen
        // itself has loaded normally.
        models.repository.setWriteFaultHook([](const QString &, int) {
            throw SqliteException("simulated (code 13) while executing: UPDATE app_settings", 13 /* SQLITE_FULL */);
        });
        // Messages pile up over the three cases, so each case measures growth from here: from 0 to
        // 1, from 1 to 2, from 2 to 3.
        const qsizetype shownBefore = shownMessages().size();
        QObject *control = harness->find(c.control);
        // The control is first moved to the new value, as a user's action would leave it.
        // Otherwise it would never have shown the wrong value and its return to the old one would
        // prove nothing.
        control->setProperty(c.property, c.picked);
        // activated carries the chosen index and toggled carries nothing, so the two need
        // different calls to match their signatures.
        if (QString(c.signal) == "activated")
            QMetaObject::invokeMethod(control, c.signal, Q_ARG(int, c.picked.toInt()));
        else
            QMetaObject::invokeMethod(control, c.signal);
        ASSERT_TRUE(waitUntil([&] { return shownMessages().size() > shownBefore; }))
            << harness->qmlWarnings().join("\n").toStdString();
        harness->settle();
        const QString message = shownMessages().last();
        EXPECT_TRUE(message.startsWith(QString(c.says) + " The disk that holds the library is full"))
            << message.toStdString();
        EXPECT_EQ(control->property(c.property), c.inEffect);
        // Counted again after settling, so that a failed change which is reported twice is caught.
        EXPECT_EQ(shownMessages().size(), shownBefore + 1);
        models.repository.setWriteFaultHook({});
    }
    // The controls were checked in the loop; this makes sure the model kept the old values too.
    EXPECT_EQ(models.settings.speechRate(), 1.0);
    EXPECT_FALSE(models.settings.darkTheme());
    EXPECT_FALSE(models.settings.sleepTimerEnabled());
}
