// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_reader_model.h"
#include "providers/theme_palette.h"
#include "providers/typography.h"
#include "support/coro_helpers.h"
#include "support/layout_check.h"
#include "support/reading_models.h"
#include "support/screen_harness.h"
#include "support/screen_models.h"
#include "support/seed_document.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

// Every screen, page, dialog and state in light and dark with a small library. Offscreen it checks
// that each one comes up without a QML warning and with no text cut and nothing drawn over
// another; under xvfb-run with QUILLWAVE_SCREENSHOTS set to a folder it also writes one PNG per
// view for a person to look at. Run with a larger desktop text size (QT_FONT_DPI=192 is GNOME's
// text scaling at 200 %), the window starts at 1280 x 800, where everything must still fit.
class ScreenshotsTest : public ::testing::TestWithParam<bool>
{
protected:
    // Settings, voices and documents are stored before the harness is built, so the screens come
    // up on a filled library. The test body starts only once the library model has listed the four
    // documents.
    void SetUp() override
    {
        dark = GetParam();
        suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        models.setSettings([&](AppSettings &s) {
            s.theme = dark ? "dark" : "light";
            s.sleepTimerEnabled = true;
        });
        // The one voice of the five marked as added. The Settings test clicks
        // removeVoice_tonetest, so this id and that object name have to change together.
        VoiceModel added = ScreenModels::voice("tonetest", "Tonetest", "en_US");
        added.isAdded = true;
        models.settings.setAvailableVoiceModels(
            { ScreenModels::voice("piper-en_US-ryan-high", "Ryan (Piper)", "en_US"), added,
              ScreenModels::voice("flite-cmu_us_rms", "Built-in: US English, male", "en_US"),
              ScreenModels::voice("flite-cmu_us_slt", "Built-in: US English, female", "en_US"),
              ScreenModels::voice("flite-cmu_us_awb", "Built-in: Scottish English, male", "en_GB") });
        // This document has to stay the first one added: the tests look for documentRow_1 and open
        // the reader on id 1, and they pass this title along with that id.
        models.addDocument("Pride and Prejudice", FileType::epub, 2, 42.5, 1);
        models.addDocument("Quarterly report with a very long title that has to be cut somewhere near the end",
                           FileType::pdf, 30, 0.0);
        models.addDocument("Meeting notes", FileType::docx, 6 * 24, 100.0, 3 * 24);
        models.addDocument("Shopping list", FileType::txt, 20 * 24, 12.0, 9 * 24);
        // The fake reader is given one consistent moment of reading: chunk 3 of 120 is 3 / 120 =
        // 2.5 %, which is why the label and the percentage must be edited together.
        reader.update([](FakeReaderModel &r) {
            r.hasDocument = true;
            r.title = "Pride and Prejudice";
            r.totalChunks = 120;
            r.positionLabel = "3/120";
            r.hasChunk = true;
            r.chunkText
                = "It is a truth universally acknowledged, that a single man in possession of a good fortune, "
                  "must be in want of a wife.\n\nHowever little known the feelings or views of such a man may be "
                  "on his first entering a neighbourhood, this truth is so well fixed in the minds of the "
                  "surrounding families, that he is considered the rightful property of some one or other of "
                  "their daughters.";
            r.progressPercent = 2.5;
            r.status = "playing";
            // The highlight is a character offset and a length into chunkText. The offset is
            // searched for rather than written down: "single" starts at 47 and has 6 characters,
            // so 47 to 52 are marked, and a change to the words before it cannot shift the mark.
            r.highlightStart = int(r.chunkText.indexOf("single"));
            r.highlightLength = 6;
            r.currentVoiceId = "flite-cmu_us_awb";
        });
        // QT_FONT_DPI must have reached the screens' type scale, or the large-text run proves nothing.
        const int fontDpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        // Must be read before the window size is chosen, because largeText() looks at this member.
        // When QT_FONT_DPI is unset or not a number the variable reads as 0 and the comparison
        // below is left out.
        textScale = Typography().scale();
        if (fontDpi > 0)
            ASSERT_DOUBLE_EQ(textScale, fontDpi / Typography::ReferenceDpi);
        const QSize size = largeText() ? QSize(1280, 800) : QSize(900, 680);
        harness
            = std::make_unique<ScreenHarness>(&models.settings, &models.library, &reader, size.width(), size.height());
        ASSERT_TRUE(harness->isValid());
        // The library model fills in the background. Without this wait a test could look for a
        // document row that has not been created yet.
        ASSERT_TRUE(waitUntil([&] { return models.library.documents().size() == 4; }));
        harness->settle(200);
    }
    // Warnings gather in the harness during the whole test and are checked once here, so a warning
    // raised by an early view still fails the test after later views have come up well.
    void TearDown() override
    {
        EXPECT_TRUE(harness->qmlWarnings().isEmpty()) << harness->qmlWarnings().join("\n").toStdString();
    }
    // The small margin over 1.0 keeps a rounding difference from counting as large text. With
    // QT_FONT_DPI=192 the scale is 2.0 and this is true.
    bool largeText() const { return textScale > 1.01; }
    // Takes one view: waits until nothing in the window moves, writes the picture under the name
    // plus the theme suffix, then checks the layout. The checks are EXPECTs, so one bad view is
    // reported and the test goes on to the next.
    void shot(const QString &name)
    {
        EXPECT_TRUE(waitUntil([&] { return LayoutCheck::atRest(harness->window()); })) << name.toStdString();
        harness->settle(50);
        harness->screenshot(name + suffix);
        // At the desktop's usual text size everything fits down to the window's minimum; at a
        // larger one, from 1280 x 800 up.
        const QSize size = harness->window()->size();
        // The picture has been taken by now; only the layout check is left out. Either side being
        // too small is enough, so 480 x 480 with large text is not judged, while 1600 x 900 is.
        if (largeText() && (size.width() < 1280 || size.height() < 800))
            return;
        const QStringList faults = LayoutCheck::problems(harness->window());
        EXPECT_TRUE(faults.isEmpty()) << (name + suffix).toStdString() << " at " << size.width() << "x" << size.height()
                                      << ", text at " << textScale * 100 << " %:\n"
                                      << faults.join('\n').toStdString();
    }
    // Gives the drop-down list belonging to a combo box. A missing box is recorded with EXPECT,
    // since gtest's ASSERT macros cannot be used in a function that returns a value, and the
    // callers then skip their call on null.
    QObject *popupOf(const QString &box) const
    {
        QObject *control = harness->find(box);
        EXPECT_NE(control, nullptr) << box.toStdString();
        return control ? control->property("popup").value<QObject *>() : nullptr;
    }
    void openPopup(const QString &box)
    {
        if (QObject *popup = popupOf(box))
            QMetaObject::invokeMethod(popup, "open");
        // Time for the list to finish opening before the caller takes its picture.
        harness->settle(300);
    }
    // Needed after each openPopup() before going on to another view, or the open list would still
    // lie over it.
    void closePopup(const QString &box)
    {
        if (QObject *popup = popupOf(box))
            QMetaObject::invokeMethod(popup, "close");
        harness->settle(300);
    }

    bool dark = false;
    qreal textScale = 1.0;
    QString suffix;
    // With the real playback controller (over a scripted engine and player), so that the library
    // can show a document being read.
    ReadingModels models;
    // Built from parts of models, so it has to be declared after it: members are initialised in
    // the order they are declared.
    FakeReaderModel reader { models.repository, models.controller };
    // Declared last so that it is destroyed first: the screens go away while the models and the
    // reader they point to still exist.
    std::unique_ptr<ScreenHarness> harness;
};

TEST_P(ScreenshotsTest, Library)
{
    EXPECT_EQ(harness->ready()->property("darkTheme").toBool(), dark);
    shot("library");

    QObject *screen = harness->top();
    QObject *row = harness->find("documentRow_1");
    ASSERT_NE(row, nullptr);
    // Parameters without a type in a QML function appear to C++ as QVariant, so every argument is
    // wrapped in one. With plain types the call by name would find no matching method.
    QMetaObject::invokeMethod(screen, "openRowMenu", Q_ARG(QVariant, QVariant::fromValue(row)), Q_ARG(QVariant, 1),
                              Q_ARG(QVariant, "Pride and Prejudice"), Q_ARG(QVariant, 200), Q_ARG(QVariant, 30));
    shot("library_row_menu");
    harness->click("deleteEntry");
    shot("library_delete_dialog");
    // Cancelled, not confirmed, because the rename step below still works on document 1.
    harness->click("deleteCancelButton");
    harness->settle(300);

    QMetaObject::invokeMethod(screen, "openRename", Q_ARG(QVariant, 1), Q_ARG(QVariant, "Pride and Prejudice"));
    // Three blanks are text but no title. The dialog has to remain open after the confirm click,
    // since its cancel button is clicked once the picture is taken.
    harness->find("renameField")->setProperty("text", "   ");
    harness->click("renameConfirmButton");
    shot("library_rename_empty");
    harness->click("renameCancelButton");
    harness->settle(300);

    // No title among the four documents contains this word, so the list is left with nothing to
    // show.
    harness->find("searchField")->setProperty("text", "zebra");
    shot("library_no_results");
    harness->click("clearSearchButton");

    // The bar is called directly with a ready-made error, so the picture needs no failing import.
    QMetaObject::invokeMethod(harness->find("messageBar"), "show",
                              Q_ARG(QVariant, "Import failed: Unsupported file type: .xyz"), Q_ARG(QVariant, "Dismiss"),
                              Q_ARG(QVariant, 0));
    shot("library_error_bar");
}

// The library while a document is read: the now-playing bar at its foot, at a roomy size and at
// the window's minimum, playing and paused. The bar keeps its title, position and buttons inside
// the window and leaves the last row and the import button clear.
TEST_P(ScreenshotsTest, LibraryWhileReading)
{
    // Seeded in the real repository because this test reads through the real controller and leaves
    // the fake reader aside. The title is too long for a narrow bar, and the 12 chunks give the
    // "Chunk 1 of 12" expected below.
    const qint64 id = seedDocument(
        models.repository,
        { .title = "The History of the Decline and Fall of the Roman Empire, volume the first, with notes",
          .fileType = FileType::epub,
          .lastOpenedAt = LocalDateTime::now(),
          .chunks = 12,
          .textPrefix = "Rome" });
    await(models.reader.openDocument(id));
    await(models.reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    // The document was added after the library had loaded, so the model has to be told to load
    // again. The four from SetUp and this one make five.
    models.library.requestLoad();
    ASSERT_TRUE(waitUntil([&] { return models.library.documents().size() == 5 && harness->isShown("nowPlayingBar"); }));

    // Both boxes are mapped to scene coordinates, since each item's own position is relative to
    // its parent. Half a pixel is allowed on each side for rounding, and an item squeezed to zero
    // width counts as not inside.
    const auto inside = [](QQuickItem *item, QQuickItem *frame) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF bounds = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        return box.width() > 0 && bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
    };
    const auto item = [&](const char *name) { return qobject_cast<QQuickItem *>(harness->find(name)); };
    struct Look
    {
        int width, height;
        const char *name;
    };
    for (const Look &look :
         { Look { 1280, 800, "library_now_playing" }, Look { 480, 480, "small_library_now_playing" } }) {
        // The small size is not promised for large text, so that run looks at 1280 x 800 alone.
        if (largeText() && look.width < 1280)
            continue;
        harness->window()->resize(look.width, look.height);
        harness->settle(200);
        QQuickItem *bar = item("nowPlayingBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(harness->text("nowPlayingPosition"), "Chunk 1 of 12");
        EXPECT_TRUE(harness->text("nowPlayingTitle").startsWith("The History of the Decline"));
        for (const char *part : { "nowPlayingTitle", "nowPlayingPosition", "nowPlayingPlayPause", "nowPlayingStop" })
            EXPECT_TRUE(inside(item(part), bar)) << look.name << ": " << part;
        EXPECT_TRUE(inside(bar, harness->window()->contentItem())) << look.name;
        const QColor barColor = bar->property("background").value<QObject *>()->property("color").value<QColor>();
        // 4.5 to 1 is the usual WCAG minimum contrast for body text, measured here against the
        // bar's own background and not the window's.
        for (const char *text : { "nowPlayingTitle", "nowPlayingPosition" })
            EXPECT_GE(ThemePalette::contrast(item(text)->property("color").value<QColor>(), barColor), 4.5)
                << look.name << ": " << text;
        const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QQuickItem *button = item("importButton");
        EXPECT_FALSE(button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).intersects(barBox))
            << look.name;
        shot(look.name);
    }
    // The window keeps the last size the loop gave it: 480 x 480 at the usual text size, 1280 x
    // 800 with large text.
    await(models.reader.pause());
    ASSERT_TRUE(waitUntil([&] { return models.library.readingPaused(); }));
    harness->settle(200);
    shot("small_library_now_playing_paused");
}

TEST_P(ScreenshotsTest, EmptyLibrary)
{
    await(models.settings.clearLibrary());
    models.library.requestLoad();
    // Both conditions are needed: the picture is to show the finished empty state, not a load
    // still going on.
    ASSERT_TRUE(waitUntil([&] { return models.library.isEmpty() && !models.library.isLoading(); }));
    shot("library_empty");
}

TEST_P(ScreenshotsTest, Settings)
{
    harness->openRoute("/settings");
    shot("settings");
    auto *list = harness->find("settingsList");
    // The furthest a list can scroll is its content height less its visible height: with 1000 of
    // content in a view of 600 that is 400, which puts the last row at the bottom edge.
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->property("height").toDouble());
    shot("settings_bottom");
    list->setProperty("contentY", 0);
    harness->click("voiceRow");
    shot("settings_voice_dialog");
    harness->click("removeVoice_tonetest");
    shot("settings_remove_voice_dialog");
    // The removal question lies over the voice dialog, so cancelling it leaves the voice dialog
    // open, and that one is closed separately.
    harness->click("removeVoiceCancel");
    harness->settle(300);
    QMetaObject::invokeMethod(harness->find("voiceDialog"), "close");
    harness->settle(300);
    harness->click("clearLibraryRow");
    shot("settings_clear_library_dialog");
    harness->click("clearLibraryCancel");
    harness->settle(300);

    openPopup("speedBox");
    shot("settings_speed_list");
    closePopup("speedBox");

    harness->pushPage("AboutScreen");
    shot("about");
    auto *flick = harness->top()->findChild<QQuickItem *>();
    Q_UNUSED(flick);
    harness->pushPage("LicencesPage");
    shot("licences");
    const QList<QObject *> entries = ScreenHarness::findAllIn(harness->top(), "licenceEntryHeader");
    ASSERT_FALSE(entries.isEmpty());
    ScreenHarness::click(entries.value(1));
    shot("licences_open");
    // The licences were pushed on top of the about page, so two steps back are needed to reach the
    // settings again.
    harness->goBack();
    harness->goBack();
    harness->pushPage("TermsPage");
    shot("terms");
    harness->goBack();
    harness->pushPage("PrivacyPage");
    shot("privacy");
}

// The reader's states are reached by changing the fake model under an open screen. Each update
// changes just the fields it names, so the order of the steps matters: later pictures build on
// what earlier ones left.
TEST_P(ScreenshotsTest, Reader)
{
    harness->openRoute("/reader", 1);
    shot("reader_playing");
    reader.update([](FakeReaderModel &r) { r.status = "paused"; });
    shot("reader_paused");
    openPopup("readerSpeedBox");
    shot("reader_speed_list");
    closePopup("readerSpeedBox");
    openPopup("readerVoiceBox");
    shot("reader_voice_list");
    closePopup("readerVoiceBox");
    reader.update([](FakeReaderModel &r) {
        QStringList words;
        // The text is far longer than the view. Each 37th word is hyphenated (36, 73, 110 and so
        // on), and 400 % 37 is 30, so "word400" stays a plain word and can be found once for the
        // highlight.
        for (int i = 0; i < 500; ++i)
            words << (i % 37 == 36 ? QStringLiteral("well-known") : QStringLiteral("word%1").arg(i));
        r.chunkText = words.join(' ');
        r.status = "playing";
        r.highlightStart = int(r.chunkText.indexOf("word400"));
        r.highlightLength = 7;
    });
    shot("reader_long_chunk_follows_word");
    // Back to a short text, so that the storage and resume pictures are not taken over the 500
    // words.
    reader.update([](FakeReaderModel &r) {
        r.chunkText
            = QStringLiteral("It is a truth universally acknowledged, that a single man in possession of a good "
                             "fortune, must be in want of a wife.");
        r.highlightStart = int(r.chunkText.indexOf("single"));
        r.highlightLength = 6;
    });
    reader.update([](FakeReaderModel &r) {
        r.status = "synthesizing";
        r.storageFullDetected = true;
    });
    reader.tell("Storage is full, so the audio is not being kept. Reading goes on; free some disk space to keep it "
                "for next time.");
    shot("reader_synthesizing_storage_full");
    // The resume option is set first and the screen then left and opened again, so that the new
    // reader screen finds it on opening.
    reader.update([](FakeReaderModel &r) {
        r.status = "idle";
        r.resumeOption = "continueOrRestart";
    });
    harness->goBack();
    harness->openRoute("/reader", 1);
    shot("reader_resume_dialog");
    harness->click("resumeContinueButton");
    harness->settle(300);
    reader.update([](FakeReaderModel &r) {
        r.errorMessage = "Document not found";
        r.hasDocument = false;
    });
    shot("reader_error");
}

TEST_P(ScreenshotsTest, SmallestWindow)
{
    // The window's minimum size: nothing may overlap. (At a large text size, the window needs more.)
    if (largeText())
        GTEST_SKIP() << "the window's minimum size is for the usual text size";
    harness->window()->resize(480, 480);
    harness->settle(200);
    shot("small_library");
    harness->openRoute("/reader", 1);
    shot("small_reader");
    harness->goBack();
    harness->openRoute("/settings");
    shot("small_settings");
    harness->pushPage("AboutScreen");
    shot("small_about");
    // Twice, first from the about page and then from the settings, so the reader is opened from
    // the library again.
    harness->goBack();
    harness->goBack();
    harness->openRoute("/reader", 1);
    openPopup("readerVoiceBox");
    shot("small_reader_voice_list");
    closePopup("readerVoiceBox");
}

TEST_P(ScreenshotsTest, WideWindow)
{
    // A wide window: the reading text keeps its measure and the transport stays centred.
    harness->window()->resize(1600, 900);
    // This size is above 1280 x 800 both ways, so shot() checks the layout with large text as
    // well.
    harness->settle(200);
    harness->openRoute("/reader", 1);
    shot("wide_reader");
}

TEST_P(ScreenshotsTest, ContentsAndBookmarks)
{
    // The chapter being read under the title, the contents drawer with the current chapter marked,
    // and the bookmarks, at 1280 x 800 and at the window's minimum.
    reader.chapters()->setChapters(
        { { .level = 1, .title = "Volume I", .chunkIndex = 0 },
          { .level = 2, .title = "Chapter 1", .chunkIndex = 0 },
          { .level = 2, .title = "Chapter 2", .chunkIndex = 2 },
          { .level = 2, .title = "Chapter 3: in which Mr. Bingley's sisters pay a call", .chunkIndex = 4 },
          { .level = 1, .title = "Volume II", .chunkIndex = 60 },
          { .level = 2, .title = "Chapter 24", .chunkIndex = 60 } });
    // Puts the reading in Chapter 2, which starts at chunk 2. The first bookmark below is on that
    // same chunk and has a note; the second has none, so both forms are drawn.
    reader.chapters()->setPosition(2, 0);
    reader.bookmarks()->setBookmarks({ { .chunkIndex = 2, .note = "Mr. Bennet's reply" }, { .chunkIndex = 9 } });
    for (const QSize size : { QSize(1280, 800), QSize(480, 480) }) {
        if (largeText() && size.width() < 1280)
            continue;
        // Keeps the pictures of the two passes apart, as in reader_chapter_1280x800_dark.
        const QString tag = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        harness->window()->resize(size);
        harness->settle(200);
        harness->openRoute("/reader", 1);
        shot("reader_chapter" + tag);
        harness->click("contentsButton");
        harness->settle(400);
        EXPECT_TRUE(harness->isShown("contentsList"));
        shot("reader_contents" + tag);
        harness->find("drawerTabs")->setProperty("currentIndex", 1);
        harness->settle(200);
        shot("reader_bookmarks" + tag);
        QObject *drawer = harness->find("contentsDrawer");
        ASSERT_NE(drawer, nullptr);
        QMetaObject::invokeMethod(drawer, "close");
        harness->settle(400);
        harness->click("bookmarkButton");
        harness->settle(300);
        shot("reader_bookmark_dialog" + tag);
        // Rejecting closes the dialog without accepting what it shows, so the second pass starts
        // from the same bookmarks.
        QMetaObject::invokeMethod(harness->find("bookmarkDialog"), "reject");
        harness->settle(300);
        harness->goBack();
    }
}

// Runs every test of the fixture twice, false for light and true for dark. The lambda gives the
// runs readable names, such as Themes/ScreenshotsTest.Library/Dark.
INSTANTIATE_TEST_SUITE_P(Themes, ScreenshotsTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });
