// SPDX-License-Identifier: GPL-3.0-or-later
// Killing the program must never cost the library: after a SIGKILL in the middle of an import or
// of reading aloud, the next start opens the database, SQLite finds it intact, every document in
// the library opens at a chunk and the place in it is kept.
#include "app/quillwave_app.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_audio_player.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "support/wav_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// The child program of this test (crash_child.cpp), reporting one line per event.
class CrashChild
{
public:
    // The modifier runs in the child before it starts (for limits that a full disk would impose).
    CrashChild(const TempKnownFolders &folders, const QStringList &arguments,
               const std::function<void()> &childModifier = {})
    {
        if (childModifier)
            _process.setChildProcessModifier(childModifier);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            while (_process.canReadLine())
                _lines << QString::fromUtf8(_process.readLine()).trimmed();
        });
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(QUILLWAVE_TEST_CRASH_CHILD), QStringList { folders.root() } + arguments);
    }

    ~CrashChild() { kill(); }

    // The first line starting with the prefix, once it has come; empty after the time-out.
    QString waitForLine(const QString &prefix, int timeoutMs = 120000)
    {
        QString found;
        waitUntil(
            [&] {
                for (const QString &line : std::as_const(_lines)) {
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return _process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    // SIGKILL: no destructor, no flush, no clean-up of any kind runs in the child.
    void kill()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        _process.waitForFinished(10000);
    }

    QStringList lines() const { return _lines; }

private:
    QProcess _process;
    QStringList _lines;
};

QString databasePath(const TempKnownFolders &folders)
{
    return QDir(folders.databasesFolder()).filePath(QStringLiteral("quillwave.db"));
}

// Every row SQLite's own checks return; a sound file gives exactly {"ok"} and no foreign-key rows.
QStringList sqliteCheck(const QString &path, const char *pragma)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("cannot open: ") + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
        rows << columns.join(QLatin1Char(' '));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The cached WAV files that are not whole: a file cut short would be played as the chunk's whole
// audio.
QStringList cutShortWavFiles(const TempKnownFolders &folders)
{
    QStringList bad;
    QDirIterator it(QDir(folders.cacheFolder()).filePath(QStringLiteral("audio_cache")), { QStringLiteral("*.wav") },
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isWholeWavFile(path))
            bad << path;
    }
    return bad;
}

struct NextStart
{
    QList<Document> documents;
};

// Starts the program again on the same folders, as its user would after the crash, and checks
// that the database and every document in the library came through.
NextStart expectLibraryIntactAfterRestart(const TempKnownFolders &folders)
{
    NextStart result;
    AppPlatform platform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                           .audioPlayer = [] { return std::make_unique<FakeAudioPlayer>(); } };
    QuillwaveApp root(folders, platform);
    root.initState();
    EXPECT_TRUE(waitUntil([&] { return root.status() != QuillwaveApp::Status::Initializing; }, 60000));
    EXPECT_EQ(root.status(), QuillwaveApp::Status::Ready) << root.failureText().toStdString();
    if (root.status() != QuillwaveApp::Status::Ready)
        return result;

    EXPECT_EQ(sqliteCheck(databasePath(folders), "PRAGMA integrity_check"), QStringList { QStringLiteral("ok") });
    EXPECT_EQ(sqliteCheck(databasePath(folders), "PRAGMA foreign_key_check"), QStringList {});

    DatabaseRepository &repository = *root.dependencies().repository;
    result.documents = await(repository.getAllDocuments());
    LibraryProvider *library = root.libraryProvider();
    await(library->loadDocuments());
    EXPECT_EQ(library->documents().size(), result.documents.size());
    ReaderProvider *reader = root.readerProvider();
    for (const Document &document : std::as_const(result.documents)) {
        SCOPED_TRACE(qPrintable(document.title));
        EXPECT_GE(document.totalChunks, 1);
        EXPECT_EQ(await(repository.getChunkCount(*document.id)), document.totalChunks);
        EXPECT_TRUE(QFile::exists(document.localFilePath)) << qPrintable(document.localFilePath);
        await(reader->openDocument(*document.id));
        EXPECT_EQ(reader->errorMessageText(), QString());
        EXPECT_TRUE(reader->hasChunk());
    }
    EXPECT_EQ(cutShortWavFiles(folders), QStringList {});

    // No copy of a book is left behind by an import that never finished.
    QStringList kept;
    for (const Document &document : std::as_const(result.documents))
        kept << QFileInfo(document.localFilePath).fileName();
    kept.sort();
    EXPECT_EQ(QDir(QDir(folders.dataFolder()).filePath(QStringLiteral("imports")))
                  .entryList(QDir::Files | QDir::Hidden, QDir::Name),
              kept);
    return result;
}

// A book-sized text: many paragraphs, so that storing its chunks is one long transaction.
QString writeLongText(const TempKnownFolders &folders, int paragraphs)
{
    const QString path = QDir(folders.root()).filePath(QStringLiteral("long book.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < paragraphs; ++i) {
        file.write(QStringLiteral("Paragraph %1 of the long book goes on for a while, so that every chunk carries a "
                                  "realistic amount of text to the database and the batch takes its time. It "
                                  "ends here with a full stop.\n\n")
                       .arg(i)
                       .toUtf8());
    }
    return path;
}

QString writeShortText(const TempKnownFolders &folders)
{
    const QString path = QDir(folders.root()).filePath(QStringLiteral("short story.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 8; ++i)
        file.write(QStringLiteral("This is sentence number %1 of the short story.\n\n").arg(i + 1).toUtf8());
    return path;
}

qint64 importedDocumentId(const QString &line)
{
    return line.section(QLatin1Char(' '), 1, 1).toLongLong();
}

enum class KillPoint
{
    Copying,
    Extracting,
    Saving,
    // While the chunk batch is being written: the database file grows inside an open transaction.
    InsideChunkBatch,
};

std::ostream &operator<<(std::ostream &os, KillPoint point)
{
    static const char *names[] = { "Copying", "Extracting", "Saving", "InsideChunkBatch" };
    return os << names[static_cast<int>(point)];
}

} // namespace

TEST(CrashRecovery, KilledDuringALargeImport)
{
    TempKnownFolders folders;
    const QString book = writeLongText(folders, 30000);

    // One complete import first, so that a stored document is at stake in every crash below.
    qint64 keptId = 0;
    {
        CrashChild child(folders, { QStringLiteral("import"), book });
        const QString imported = child.waitForLine(QStringLiteral("imported"));
        ASSERT_FALSE(imported.isEmpty()) << child.lines().join(QLatin1Char('\n')).toStdString();
        keptId = importedDocumentId(imported);
    }

    for (const KillPoint point :
         { KillPoint::Copying, KillPoint::Extracting, KillPoint::Saving, KillPoint::InsideChunkBatch }) {
        SCOPED_TRACE(testing::PrintToString(point));
        CrashChild child(folders, { QStringLiteral("import"), book });
        switch (point) {
        case KillPoint::Copying:
            ASSERT_FALSE(child.waitForLine(QStringLiteral("stage Copying")).isEmpty());
            break;
        case KillPoint::Extracting:
            ASSERT_FALSE(child.waitForLine(QStringLiteral("stage Extracting")).isEmpty());
            break;
        case KillPoint::Saving:
            ASSERT_FALSE(child.waitForLine(QStringLiteral("stage Saving")).isEmpty());
            break;
        case KillPoint::InsideChunkBatch: {
            ASSERT_FALSE(child.waitForLine(QStringLiteral("stage Saving")).isEmpty());
            const QString database = databasePath(folders);
            const qint64 sizeBefore = QFileInfo(database).size();
            ASSERT_TRUE(waitUntil(
                [&] {
                    return QFile::exists(database + QStringLiteral("-journal"))
                        && QFileInfo(database).size() > sizeBefore + 1024 * 1024;
                },
                60000))
                << "the chunk batch was never seen in progress";
            break;
        }
        }
        child.kill();

        const NextStart next = expectLibraryIntactAfterRestart(folders);
        ASSERT_FALSE(next.documents.isEmpty());
        EXPECT_TRUE(std::any_of(next.documents.cbegin(), next.documents.cend(), [keptId](const Document &d) {
            return d.id == keptId;
        })) << "the document imported before the crash is gone";
    }
}

TEST(CrashRecovery, KilledWhileReadingAloud)
{
    TempKnownFolders folders;
    qint64 documentId = 0;
    {
        CrashChild child(folders, { QStringLiteral("import"), writeShortText(folders) });
        const QString imported = child.waitForLine(QStringLiteral("imported"));
        ASSERT_FALSE(imported.isEmpty()) << child.lines().join(QLatin1Char('\n')).toStdString();
        documentId = importedDocumentId(imported);
    }

    // Killed while the third chunk plays: the place is where reading had got to.
    {
        CrashChild child(folders, { QStringLiteral("play"), QString::number(documentId) });
        ASSERT_FALSE(child.waitForLine(QStringLiteral("playing 2")).isEmpty())
            << child.lines().join(QLatin1Char('\n')).toStdString();
        child.kill();
    }
    const NextStart next = expectLibraryIntactAfterRestart(folders);
    ASSERT_EQ(next.documents.size(), 1);
    const qint64 savedIndex = next.documents.first().currentChunkIndex;
    EXPECT_GE(savedIndex, 1);
    EXPECT_LE(savedIndex, 2);

    // Reading on after the crash starts at the kept place and moves on through the cache.
    {
        CrashChild child(folders, { QStringLiteral("play"), QString::number(documentId) });
        const QString first = child.waitForLine(QStringLiteral("playing"));
        EXPECT_EQ(first, QStringLiteral("playing %1").arg(savedIndex))
            << child.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(child.waitForLine(QStringLiteral("playing %1").arg(savedIndex + 1)).isEmpty())
            << child.lines().join(QLatin1Char('\n')).toStdString();
        child.kill();
    }
    expectLibraryIntactAfterRestart(folders);
}

TEST(CrashRecovery, TheFirstStartCopiesNoSpeechDataAndReadsAloud)
{
    // The speech data is read where the program is installed: a first start has nothing to unpack,
    // so nothing can be cut short or fill the disk.
    TempKnownFolders folders;
    qint64 documentId = 0;
    {
        CrashChild child(folders, { QStringLiteral("import"), writeShortText(folders) });
        const QString imported = child.waitForLine(QStringLiteral("imported"));
        ASSERT_FALSE(imported.isEmpty()) << child.lines().join(QLatin1Char('\n')).toStdString();
        documentId = importedDocumentId(imported);
    }
    QStringList written;
    QDirIterator it(folders.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("espeak-ng-data")) || path.endsWith(QStringLiteral(".onnx")))
            written << path;
    }
    EXPECT_TRUE(written.isEmpty()) << written.join(QLatin1Char('\n')).toStdString();
    {
        CrashChild child(folders, { QStringLiteral("play"), QString::number(documentId) });
        EXPECT_FALSE(child.waitForLine(QStringLiteral("playing 0")).isEmpty())
            << child.lines().join(QLatin1Char('\n')).toStdString();
    }
    expectLibraryIntactAfterRestart(folders);
}

TEST(TwoInstances, StartingAndImportingAtOnceNeitherFailsNorSeesHalfAnImport)
{
    TempKnownFolders folders;
    const QString book = writeLongText(folders, 6000);
    // A library made by an earlier start; then a fresh database, which both instances prepare at
    // the same moment.
    {
        CrashChild earlier(folders, { QStringLiteral("import"), writeShortText(folders) });
        ASSERT_FALSE(earlier.waitForLine(QStringLiteral("imported")).isEmpty());
    }
    ASSERT_TRUE(QFile::rename(databasePath(folders), databasePath(folders) + QStringLiteral(".earlier")));
    QDir(QDir(folders.dataFolder()).filePath(QStringLiteral("imports"))).removeRecursively();
    CrashChild first(folders, { QStringLiteral("import"), book });
    CrashChild second(folders, { QStringLiteral("import"), book });
    const QString firstDone = first.waitForLine(QStringLiteral("imported"));
    const QString secondDone = second.waitForLine(QStringLiteral("imported"));
    EXPECT_FALSE(firstDone.isEmpty()) << first.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(secondDone.isEmpty()) << second.lines().join(QLatin1Char('\n')).toStdString();
    first.kill();
    second.kill();

    // Each document is stored whole: no row without its chunks, seen by either.
    const NextStart next = expectLibraryIntactAfterRestart(folders);
    EXPECT_EQ(next.documents.size(), 2);
    EXPECT_NE(importedDocumentId(firstDone), importedDocumentId(secondDone));
}

TEST(FullDisk, AnImportThatCannotBeStoredSaysTheDiskIsFullAndKeepsTheLibrary)
{
    TempKnownFolders folders;
    const QString book = writeLongText(folders, 3000);
    qint64 keptId = 0;
    {
        CrashChild child(folders, { QStringLiteral("import"), book });
        const QString imported = child.waitForLine(QStringLiteral("imported"));
        ASSERT_FALSE(imported.isEmpty()) << child.lines().join(QLatin1Char('\n')).toStdString();
        keptId = importedDocumentId(imported);
    }

    // No file may grow past the database's size and a little: the copy of the book fits, the
    // database cannot take its chunks. What a full disk does, without filling one.
    const rlim_t limit = rlim_t(QFileInfo(databasePath(folders)).size() + 64 * 1024);
    ASSERT_LT(QFileInfo(book).size(), qint64(limit));
    CrashChild child(folders, { QStringLiteral("import"), book }, [limit] {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the program
        const rlimit fileSize { limit, limit };
        setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    const QString failed = child.waitForLine(QStringLiteral("failed"));
    EXPECT_TRUE(failed.startsWith(QStringLiteral(
        "failed \u201clong book.txt\u201d could not be imported: The disk that holds the library is full")))
        << child.lines().join(QLatin1Char('\n')).toStdString();
    for (const char *technical : { "Exception", "INSERT", "code " })
        EXPECT_FALSE(failed.contains(QLatin1String(technical))) << failed.toStdString();
    child.kill();

    const NextStart next = expectLibraryIntactAfterRestart(folders);
    ASSERT_EQ(next.documents.size(), 1);
    EXPECT_EQ(next.documents.first().id, keptId);
}
