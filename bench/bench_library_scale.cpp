// SPDX-License-Identifier: GPL-3.0-or-later
// The library at scale:
//   first_start_library_ms  the very first start of the real program (no database, no data folder)
//                     to its empty library drawn;
// then a library of 10,000 documents, filled once, and
//   start_library_ms  second start of the real program to the library drawn with every row,
//   search_ms         one search character typed to the list updated and drawn,
//   import_update_ms  one more document imported: from the document stored (the import service's
//                     `complete`) to its row shown and drawn; the import itself is not timed.
// Runs the real root, window, database and import with a file dialog that answers at once and
// the null audio output. Run by hand: QT_QPA_PLATFORM=offscreen build/bench/bench_library_scale
#include "app/quillwave_app.h"
#include "bench_frames.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "platform/mpv_audio_player.h"
#include "providers/library_provider.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/running_app.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int LibrarySize = 10000;

// Fills the library in one transaction: going through the repository one row at a time would
// take minutes and measures nothing of interest here. Each document has one chunk, so that the
// start-up does not take it for an interrupted import.
bool fillLibrary(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(databasePath).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *document = nullptr;
    sqlite3_stmt *chunk = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db,
                              "INSERT INTO documents (title, original_file_name, file_type, local_file_path, "
                              "imported_at, updated_at, last_opened_at, total_chunks, current_chunk_index, "
                              "progress_percent) VALUES (?, ?, 'txt', ?, ?, ?, ?, 1, 0, 0.0)",
                              -1, &document, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (?, 0, 'Text.')", -1,
                              &chunk, nullptr)
            == SQLITE_OK;
    const LocalDateTime now = LocalDateTime::now();
    for (int i = 0; ok && i < LibrarySize; ++i) {
        const QByteArray title = QStringLiteral("Document %1 of the big library").arg(i).toUtf8();
        const QByteArray imported = now.addMicroseconds(-qint64(i) * 60'000'000).toIsoText().toUtf8();
        const QByteArray opened = now.addMicroseconds(-qint64(i) * 30'000'000).toIsoText().toUtf8();
        sqlite3_bind_text(document, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(document, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(document, 3, "/nowhere", -1, SQLITE_STATIC);
        sqlite3_bind_text(document, 4, imported.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(document, 5, imported.constData(), -1, SQLITE_TRANSIENT);
        if (i % 3 == 0)
            sqlite3_bind_text(document, 6, opened.constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(document, 6);
        ok = sqlite3_step(document) == SQLITE_DONE;
        sqlite3_reset(document);
        sqlite3_bind_int64(chunk, 1, sqlite3_last_insert_rowid(db));
        ok = ok && sqlite3_step(chunk) == SQLITE_DONE;
        sqlite3_reset(chunk);
    }
    sqlite3_finalize(document);
    sqlite3_finalize(chunk);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

AppPlatform benchPlatform(FakeFilePicker **picker)
{
    return AppPlatform { .filePicker =
                             [picker] {
                                 auto created = std::make_unique<FakeFilePicker>();
                                 *picker = created.get();
                                 return created;
                             },
                         .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } };
}

int listCount(RunningApp &app)
{
    QObject *list = app.find(QStringLiteral("documentList"));
    return list ? list->property("count").toInt() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    TempKnownFolders folders;
    folders.setExecutableFolder(SpeechBuild::executableFolder());
    FakeFilePicker *picker = nullptr;

    QElapsedTimer clock;
    qint64 firstStartMs = 0;
    {
        // First start: creates the database; the speech data is read where it is installed.
        clock.start();
        RunningApp first(folders, benchPlatform(&picker));
        if (!first.waitUntilReady() || !waitUntil([&] { return listCount(first) == 0; }, 60000)
            || !waitForFrame(first.window())) {
            std::fprintf(stderr, "the first start failed\n");
            return 1;
        }
        firstStartMs = clock.elapsed();
    }
    if (!fillLibrary(QDir(folders.databasesFolder()).filePath(QStringLiteral("quillwave.db")))) {
        std::fprintf(stderr, "filling the library failed\n");
        return 1;
    }

    clock.restart();
    RunningApp app(folders, benchPlatform(&picker));
    if (!app.waitUntilReady() || !waitUntil([&] { return listCount(app) == LibrarySize; }, 60000)
        || !waitForFrame(app.window())) {
        std::fprintf(stderr, "the library of %d documents was not shown (list count %d)\n", LibrarySize,
                     listCount(app));
        return 1;
    }
    const qint64 startMs = clock.elapsed();

    LibraryProvider *library = app.root().libraryProvider();
    clock.restart();
    library->search(QStringLiteral("7"));
    const int matching = int(library->documents().size());
    if (!waitUntil([&] { return listCount(app) == matching; }) || !waitForFrame(app.window()))
        return 1;
    const qint64 searchMs = clock.elapsed();
    library->clearSearch();
    waitForFrame(app.window());

    const QString path = QDir(folders.root()).filePath(QStringLiteral("one more.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("One more document, imported into a library of ten thousand.\n");
    file.close();
    picker->answerWithFile(path);
    // The stage stream hands `complete` to its listeners only after the import went on, so the
    // clock is started by the service's own announcement, at the moment the document is stored:
    // a timer's start() is the one slot that takes no argument there, and its remaining time
    // tells how long ago that was.
    QTimer stored;
    stored.setSingleShot(true);
    stored.setTimerType(Qt::PreciseTimer); // a coarse one rounds its expiry, and so its remaining time
    stored.setInterval(std::chrono::hours(1));
    QObject::connect(&app.root().dependencies().importService->stageStream(), SIGNAL(_published(ImportStage)), &stored,
                     SLOT(start()), Qt::DirectConnection);
    const std::optional<Document> imported = await(library->importDocument());
    if (!imported || !waitUntil([&] { return listCount(app) == LibrarySize + 1; }) || !waitForFrame(app.window()))
        return 1;
    const qint64 importMs = stored.interval() - stored.remainingTime();

    std::printf("first_start_library_ms=%lld\nstart_library_ms=%lld\nsearch_ms=%lld\nimport_update_ms=%lld\n",
                static_cast<long long>(firstStartMs), static_cast<long long>(startMs), static_cast<long long>(searchMs),
                static_cast<long long>(importMs));
    return 0;
}
