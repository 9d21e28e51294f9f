// SPDX-License-Identifier: GPL-3.0-or-later
// The real program from its root: import a DOCX through the (answered) file dialog, open it, play it
// with the test voice, watch the highlight and the chunk move, go back and see the progress.
#include "app/quillwave_app.h"
#include "platform/mpv_audio_player.h"
#include "providers/reader_provider.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/fake_file_picker.h"
#include "support/screen_harness.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <gtest/gtest.h>

TEST(ReadingEndToEnd, ImportOpenPlayAndComeBackToTheProgress)
{
    TempKnownFolders folders;
    folders.setExecutableFolder(SpeechBuild::executableFolder());
    FakeFilePicker *picker = nullptr;
    AppPlatform platform { .filePicker =
                               [&picker] {
                                   auto fake = std::make_unique<FakeFilePicker>();
                                   picker = fake.get();
                                   return fake;
                               },
                           .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } };
    QuillwaveApp root(folders, platform);
    QQmlApplicationEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    engine.setInitialProperties({ { "app", QVariant::fromValue(&root) } });
    engine.load(QUrl("qrc:/qt/qml/Quillwave/qml/Main.qml"));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    root.initState();
    ASSERT_TRUE(waitUntil([&] { return root.status() == QuillwaveApp::Status::Ready; }, 60000));
    ASSERT_NE(picker, nullptr);
    QObject *window = engine.rootObjects().first();
    QQuickItem *content = qobject_cast<QQuickWindow *>(window)->contentItem();
    const auto find = [&](const QString &name) {
        QObject *found = ScreenHarness::findIn(window, name);
        return found ? found : ScreenHarness::findIn(content, name);
    };

    // Three paragraphs, long enough to be three chunks.
    QStringList paragraphs;
    for (const char *text : { "The first paragraph has a handful of words to read aloud.",
                              "The second paragraph follows the first and is read next.",
                              "The third paragraph ends the little document." })
        paragraphs << fixtures::docxParagraph({ text });
    const QString path = QDir(folders.root()).filePath("little.docx");
    fixtures::writeDocx(path, paragraphs);
    picker->answerWithFile(path);

    ScreenHarness::click(find("importButton"));
    LibraryProvider *library = root.libraryProvider();
    ASSERT_TRUE(waitUntil([&] { return library->documents().size() == 1 && !library->isImporting(); }, 60000));
    const Document document = library->documents().first();
    ASSERT_GE(document.totalChunks, 1);
    const QString rowName = QStringLiteral("documentRow_%1").arg(*document.id);
    ASSERT_TRUE(waitUntil([&] { return find(rowName) != nullptr; }));
    ScreenHarness::click(find(rowName));

    ReaderProvider *reader = root.readerProvider();
    ASSERT_TRUE(waitUntil([&] { return reader->hasChunk() && !reader->isLoading(); }, 30000));
    ASSERT_TRUE(
        waitUntil([&] { return find("playPauseButton") && find("playPauseButton")->property("enabled").toBool(); }));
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
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<Document> documents = library->documents();
            return !documents.isEmpty() && documents.first().progressPercent > 0.0;
        },
        30000));
    ASSERT_TRUE(waitUntil([&] {
        QObject *line = ScreenHarness::findIn(find(rowName), "rowImportedLine");
        return line && !line->property("text").toString().endsWith("Progress: 0%");
    }));
}
