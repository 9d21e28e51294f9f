// SPDX-License-Identifier: GPL-3.0-or-later
// The real program from its root, with the real synthesis worker and the test voice: import a DOCX
// through the (answered) file dialog, open it, play it, watch the highlight and the chunk move, go
// back and see the progress; and a worker that dies under the reader.
#include "app/quillwave_app.h"
#include "platform/mpv_audio_player.h"
#include "playback/reading_session.h"
#include "providers/reader_provider.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/fake_file_picker.h"
#include "support/process_probe.h"
#include "support/running_app.h"
#include "support/screen_harness.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QSet>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class ReadingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        app = std::make_unique<RunningApp>(
            folders,
            AppPlatform { .filePicker =
                              [this] {
                                  auto fake = std::make_unique<FakeFilePicker>();
                                  picker = fake.get();
                                  return fake;
                              },
                          .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } });
        ASSERT_TRUE(app->waitUntilReady());
        ASSERT_NE(picker, nullptr);
        root = &app->root();
    }

    QObject *find(const QString &name) const { return app->find(name); }

    // Imports a DOCX of these paragraphs through the library's import button.
    Document importDocx(const QStringList &texts)
    {
        QStringList paragraphs;
        for (const QString &text : texts)
            paragraphs << fixtures::docxParagraph({ text });
        const QString path = QDir(folders.root()).filePath("little.docx");
        fixtures::writeDocx(path, paragraphs);
        picker->answerWithFile(path);

        ScreenHarness::click(find("importButton"));
        LibraryProvider *library = root->libraryProvider();
        EXPECT_TRUE(waitUntil([&] { return library->documents().size() == 1 && !library->isImporting(); }, 60000));
        return library->documents().value(0);
    }

    // Opens the document from its row and waits until the play button can be pressed.
    void openFromLibrary(const Document &document)
    {
        const QString rowName = QStringLiteral("documentRow_%1").arg(*document.id);
        ASSERT_TRUE(waitUntil([&] { return find(rowName) != nullptr; }));
        ScreenHarness::click(find(rowName));
        ReaderProvider *reader = root->readerProvider();
        ASSERT_TRUE(waitUntil([&] { return reader->hasChunk() && !reader->isLoading(); }, 30000));
        ASSERT_TRUE(waitUntil(
            [&] { return find("playPauseButton") && find("playPauseButton")->property("enabled").toBool(); }));
    }

    TempKnownFolders folders;
    FakeFilePicker *picker = nullptr;
    std::unique_ptr<RunningApp> app;
    QuillwaveApp *root = nullptr;
};

} // namespace

TEST_F(ReadingEndToEnd, ImportOpenPlayAndComeBackToTheProgress)
{
    // Three paragraphs, long enough to be three chunks.
    const Document document = importDocx({ "The first paragraph has a handful of words to read aloud.",
                                           "The second paragraph follows the first and is read next.",
                                           "The third paragraph ends the little document." });
    ASSERT_GE(document.totalChunks, 1);
    openFromLibrary(document);
    ReaderProvider *reader = root->readerProvider();
    ScreenHarness::click(find("playPauseButton"));

    // The highlight moves through the words while the chunks advance.
    QSet<int> highlighted;
    QSet<QString> positions;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (reader->statusName() == "playing" && reader->highlightLength() > 0)
                highlighted.insert(reader->highlightStart());
            positions.insert(reader->positionLabel());
            return highlighted.size() >= 2 && positions.size() >= 2;
        },
        120000))
        << "highlights " << highlighted.size() << ", positions " << positions.size();

    // The position of the chunk being read is stored as it starts; let that write land, as a
    // person listening for a moment would.
    await(reader->stop());
    waitUntil([] { return false; }, 1500);
    QMetaObject::invokeMethod(find("readyApp"), "goBack");
    LibraryProvider *library = root->libraryProvider();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<Document> documents = library->documents();
            return !documents.isEmpty() && documents.first().progressPercent > 0.0;
        },
        30000));
    const QString rowName = QStringLiteral("documentRow_%1").arg(*document.id);
    ASSERT_TRUE(waitUntil([&] {
        QObject *line = ScreenHarness::findIn(find(rowName), "rowImportedLine");
        return line && !line->property("text").toString().endsWith("Progress: 0%");
    }));
}

TEST_F(ReadingEndToEnd, AWorkerKilledWhileItSynthesizesIsShownAndTheNextPlayWorks)
{
    // One long sentence: a chunk whose synthesis keeps the worker busy long enough to be killed.
    QString longSentence = QStringLiteral("The quick brown fox jumps over the lazy dog");
    while (longSentence.size() < 1800)
        longSentence += QStringLiteral(", and the quick brown fox jumps over the lazy dog");
    const Document document = importDocx({ "A short opening line.", longSentence + ".", "A short closing line." });
    ASSERT_EQ(document.totalChunks, 3);
    openFromLibrary(document);
    ReaderProvider *reader = root->readerProvider();
    // Until the audio is heard to move, the start of a chunk is still being confirmed; stopping
    // only then leaves nothing waiting when the test ends.
    const auto listenAMoment = [&] {
        return waitUntil(
            [&] {
                const PlaybackState state = root->dependencies().readingSession->currentState();
                return state.status == PlaybackStatus::playing && state.position > std::chrono::milliseconds(0);
            },
            60000);
    };

    // The last chunk is read to its end first, so the worker is up and idle before the one it will
    // die on: from the last chunk nothing is made ahead, and a chunk heard to its end was made
    // whole. The long chunk was never asked for, so its synthesis can only start with the play
    // below, and the worker is busy with nothing else when it is killed.
    await(reader->nextChunk());
    await(reader->nextChunk());
    ASSERT_TRUE(reader->chunkText().contains("closing")) << reader->chunkText().toStdString();
    ScreenHarness::click(find("playPauseButton"));
    ASSERT_TRUE(
        waitUntil([&] { return reader->progressPercent() >= 100.0 && reader->statusName() != "playing"; }, 60000))
        << reader->statusName().toStdString() << " " << reader->playbackError().toStdString();
    const qint64 worker = ProcessProbe::childNamed(QStringLiteral("quillwave-tts-worker"));
    ASSERT_GT(worker, 0);
    await(reader->previousChunk());
    ASSERT_TRUE(reader->chunkText().contains("The quick brown fox")) << reader->chunkText().toStdString();

    SignalWhenBusy killer(worker, SIGKILL);
    ScreenHarness::click(find("playPauseButton"));
    ASSERT_TRUE(waitUntil([&] { return reader->statusName() == "error"; }, 60000))
        << reader->statusName().toStdString();
    ASSERT_TRUE(killer.sent()) << "the synthesis ended before the worker could be killed";

    // The reader screen tells the listener what happened.
    QObject *bar = ScreenHarness::findIn(find("readerScreen"), "messageBar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return bar->property("text").toString().contains(
            "The speech engine stopped unexpectedly while reading. Press Play to go on");
    })) << bar->property("text").toString().toStdString();

    // Pressing play again reads the chunk, with a new worker.
    ASSERT_TRUE(waitUntil([&] { return find("playPauseButton")->property("enabled").toBool(); }));
    ScreenHarness::click(find("playPauseButton"));
    ASSERT_TRUE(listenAMoment()) << reader->playbackError().toStdString();
    EXPECT_TRUE(reader->chunkText().contains("The quick brown fox")) << reader->chunkText().toStdString();
    EXPECT_NE(ProcessProbe::childNamed(QStringLiteral("quillwave-tts-worker")), worker);
    await(reader->stop());
}
