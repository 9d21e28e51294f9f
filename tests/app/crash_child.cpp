// SPDX-License-Identifier: GPL-3.0-or-later
// The program the crash tests kill: the real root with every real service (database, import,
// synthesis worker, libmpv with the null output), only the file-open dialog answered. It tells the
// test on standard output what it is doing, one line per event, so the test can kill it at a
// chosen moment.
//
//   crash_child <folder> import <file>         import the file, then wait
//   crash_child <folder> play <document id>    read the document aloud from its saved chunk
#include "app/quillwave_app.h"
#include "platform/mpv_audio_player.h"
#include "playback/reading_session.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <utility>

namespace {

// Runs one command in the real program without a window and prints its progress for a parent
// process to read. main() builds the root on the given folder, waits for Ready, then starts
// importFile() or play(), whose signal handlers print through report(). report() flushes each
// line, since output to a pipe is buffered and a killed process would take unflushed lines with
// it. Once the event loop runs, only a failed start ends it from here; a finished command leaves
// the process waiting.
void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<> importFile(QuillwaveApp &root)
{
    LibraryProvider *library = root.libraryProvider();
    // Shared, because the connection keeps its lambda after this coroutine has finished.
    auto lastLabel = std::make_shared<QString>();
    QObject::connect(library, &LibraryProvider::importChanged, library, [library, lastLabel] {
        // importChanged may come several times within one stage; only a new label is printed.
        if (library->isImporting() && library->importStageLabel() != *lastLabel) {
            *lastLabel = library->importStageLabel();
            report(QStringLiteral("stage ") + *lastLabel);
        }
    });
    const std::optional<Document> document = co_await library->importDocument();
    if (document)
        report(QStringLiteral("imported %1 %2").arg(*document->id).arg(document->totalChunks));
    else
        report(QStringLiteral("failed ") + library->errorMessageText());
}

QCoro::Task<> play(QuillwaveApp &root, qint64 documentId)
{
    ReadingSession *controller = root.dependencies().readingSession;
    // Connected before the document opens, so no state change that play() causes is missed. Chunk
    // indexes start at 0: the third chunk prints “playing 2”.
    QObject::connect(controller, &ReadingSession::stateChanged, controller, [](const PlaybackState &state) {
        if (state.status == PlaybackStatus::playing)
            report(QStringLiteral("playing %1").arg(state.currentChunkIndex));
        else if (state.status == PlaybackStatus::error)
            report(QStringLiteral("error ") + state.error.value_or(QString()));
    });
    ReaderProvider *reader = root.readerProvider();
    co_await reader->openDocument(documentId);
    if (reader->resumeOptionName() == QLatin1String("continueOrRestart"))
        co_await reader->continueFromLastPosition();
    co_await reader->play();
}

} // namespace

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[2] != QLatin1String("import") && args[2] != QLatin1String("play"))) {
        std::fprintf(stderr, "usage: crash_child <folder> import <file> | play <document id>\n");
        return 2;
    }

    TempKnownFolders folders(args[1]);
    folders.setExecutableFolder(SpeechBuild::executableFolder());
    // For play this stays empty, and the picker below is given no answer.
    const QString file = args[2] == QLatin1String("import") ? args[3] : QString();
    AppPlatform platform { .filePicker =
                               [file] {
                                   auto picker = std::make_unique<FakeFilePicker>();
                                   if (!file.isEmpty())
                                       picker->answerWithFile(file);
                                   return picker;
                               },
                           .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } };
    QuillwaveApp root(folders, platform);
    bool started = false;
    // Connected before initState(), which sets the status changes going.
    QObject::connect(&root, &QuillwaveApp::statusChanged, &app, [&] {
        switch (root.status()) {
        case QuillwaveApp::Status::Initializing:
            return;
        case QuillwaveApp::Status::DatabaseError:
        case QuillwaveApp::Status::Failed:
            report(QStringLiteral("start failed ") + root.failureText());
            QCoreApplication::exit(1);
            return;
        case QuillwaveApp::Status::Ready:
            // exchange() returns the old value: false at the first Ready, true at a later one, so
            // the command runs once.
            if (std::exchange(started, true))
                return;
            report(QStringLiteral("ready"));
            // The returned task may be dropped: a QCoro coroutine starts at once and carries on
            // from the event loop. It holds root by reference, which main() keeps until the loop
            // ends.
            if (args[2] == QLatin1String("import"))
                importFile(root);
            else
                play(root, args[3].toLongLong());
            return;
        }
    });
    root.initState();
    return QCoreApplication::exec();
}
