// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_relocation.h"
#include "storage/database_repository.h"
#include "support/document_fixtures.h"
#include "support/coro_helpers.h"
#include "support/seed_document.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace {

using fixtures::readFile;
using fixtures::writeFile;

// A library as an earlier version left it: its copies, audio cache and voices among the user's
// documents, beside files of the user's own; the database stores the copies' paths there.
class LibraryRelocationTest : public ::testing::Test
{
protected:
    LibraryRelocationTest()
    {
        for (const QString &name :
             { QStringLiteral("1_Moby Dick.txt"), QStringLiteral("2_Walden.txt"), QStringLiteral("3_Emma.txt") }) {
            const QString copy = oldFolder("imports/") + name;
            writeFile(copy, "The text of " + name.toUtf8());
            ids << seedDocument(repository(), { .title = name, .localFilePath = copy, .chunks = 2 });
        }
        // A document restored from a backup whose copy lies elsewhere keeps its path.
        elsewhere = folders.root() + "/elsewhere/book.txt";
        writeFile(elsewhere, "kept where it is");
        ids << seedDocument(repository(), { .title = "Elsewhere", .localFilePath = elsewhere, .chunks = 1 });
        // An import cut short by a crash, marked as unfinished.
        writeFile(oldFolder("imports/.unfinished/4_cut.txt"), "");
        writeFile(oldFolder("imports/4_cut.txt"), "half");
        writeFile(oldFolder("audio_cache/1/chunk_0_1.0x_en_US-amy-medium.wav"), "RIFF audio");
        // The speech data and a packaged voice unpacked by the program, and a voice the user added.
        writeFile(oldFolder("models/en_US-amy-medium/espeak-ng-data/phondata"), "phondata");
        writeFile(oldFolder("models/en_US-amy-medium/en_US-amy-medium.onnx"), "packaged model");
        writeFile(oldFolder("models/my-voice/my-voice.onnx"), "added model");
        writeFile(oldFolder("models/my-voice/tokens.txt"), "_ 0\n");
        writeFile(oldFolder("models/my-voice/voice.json"), "{\"name\": \"Mine\"}");
        // The user's own files.
        writeFile(oldFolder("letter.txt"), "Dear reader");
        writeFile(oldFolder("models/notes/readme.txt"), "the user's own notes");
        _repository.reset(); // as at the end of the earlier version's run
    }

    QString oldFolder(const QString &relative) const { return folders.documentsFolder() + "/" + relative; }
    QString newCopy(const QString &name) const { return folders.dataFolder() + "/imports/" + name; }
    DatabaseRepository &repository()
    {
        if (!_repository)
            _repository = std::make_unique<DatabaseRepository>(folders.databasesFolder());
        return *_repository;
    }
    bool relocate()
    {
        LibraryRelocation relocation(repository(), folders);
        return await(relocation.run());
    }
    // Every document's stored copy can be read, with the text it had.
    void expectEveryCopyReadable()
    {
        for (const Document &document : await(repository().getAllDocuments())) {
            SCOPED_TRACE(document.title.toStdString());
            if (document.title == QLatin1String("Elsewhere"))
                EXPECT_EQ(readFile(document.localFilePath), "kept where it is");
            else
                EXPECT_EQ(readFile(document.localFilePath), "The text of " + document.title.toUtf8());
        }
    }
    QStringList storedPaths()
    {
        QStringList paths;
        for (const Document &document : await(repository().getAllDocuments()))
            paths << document.localFilePath;
        paths.sort();
        return paths;
    }

    TempKnownFolders folders;
    QList<qint64> ids;
    QString elsewhere;

private:
    std::unique_ptr<DatabaseRepository> _repository;
};

} // namespace

TEST_F(LibraryRelocationTest, AnEarlierLibraryMovesOutOfTheDocumentsFolderOnce)
{
    LibraryRelocation relocation(repository(), folders);
    EXPECT_TRUE(relocation.isNeeded());
    EXPECT_TRUE(relocate());

    EXPECT_EQ(storedPaths(),
              (QStringList { newCopy("1_Moby Dick.txt"), newCopy("2_Walden.txt"), newCopy("3_Emma.txt"), elsewhere }));
    expectEveryCopyReadable();
    // The unfinished import keeps its mark, so the next tidying finds it.
    EXPECT_TRUE(QFileInfo::exists(newCopy(".unfinished/4_cut.txt")));
    EXPECT_EQ(readFile(newCopy("4_cut.txt")), "half");
    EXPECT_EQ(readFile(folders.cacheFolder() + "/audio_cache/1/chunk_0_1.0x_en_US-amy-medium.wav"), "RIFF audio");
    EXPECT_EQ(readFile(folders.dataFolder() + "/models/my-voice/my-voice.onnx"), "added model");
    EXPECT_EQ(readFile(folders.dataFolder() + "/models/my-voice/voice.json"), "{\"name\": \"Mine\"}");
    // What the program unpacked from its own files is not carried: it is read where it is installed.
    EXPECT_FALSE(QFileInfo::exists(folders.dataFolder() + "/models/en_US-amy-medium"));

    // Nothing of the program's is left among the documents; the user's files are.
    for (const QString &gone : { "imports", "audio_cache", "models/en_US-amy-medium", "models/my-voice" })
        EXPECT_FALSE(QFileInfo::exists(oldFolder(gone))) << gone.toStdString();
    EXPECT_EQ(readFile(oldFolder("letter.txt")), "Dear reader");
    EXPECT_EQ(readFile(oldFolder("models/notes/readme.txt")), "the user's own notes");

    // Once only: the next start has nothing to move and changes nothing.
    EXPECT_FALSE(relocation.isNeeded());
    EXPECT_TRUE(relocate());
    EXPECT_EQ(storedPaths().size(), 4);
    expectEveryCopyReadable();
}

TEST_F(LibraryRelocationTest, AMoveCutShortLeavesEveryDocumentReadableAndIsFinishedNextTime)
{
    // Cases of a move that stops part way: the new place refuses one file after others were put
    // there, or refuses the folder itself.
    struct Case
    {
        const char *name;
        QString obstacle;
        bool isFolder;
    };
    const QList<Case> cases {
        { "a folder where a copy goes", newCopy("2_Walden.txt"), true },
        { "a file where the folder goes", folders.dataFolder() + "/imports", false },
        { "another file of the same name", newCopy("3_Emma.txt"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isFolder) {
            QDir().mkpath(c.obstacle + "/in the way");
        } else {
            QDir(c.obstacle).removeRecursively(); // copies an earlier attempt placed there
            writeFile(c.obstacle, "not the same size as the copy");
        }

        EXPECT_FALSE(relocate());
        // Every stored path still leads to its copy in the old place.
        expectEveryCopyReadable();
        EXPECT_TRUE(QFileInfo::exists(oldFolder("imports/1_Moby Dick.txt")));
        EXPECT_TRUE(storedPaths().first().startsWith(oldFolder("imports/")));

        // Without the obstacle, the next start finishes the move.
        if (c.isFolder)
            QDir(c.obstacle).removeRecursively();
        else
            QFile::remove(c.obstacle);
    }
    EXPECT_TRUE(relocate());
    EXPECT_EQ(storedPaths(),
              (QStringList { newCopy("1_Moby Dick.txt"), newCopy("2_Walden.txt"), newCopy("3_Emma.txt"), elsewhere }));
    expectEveryCopyReadable();
    EXPECT_FALSE(QFileInfo::exists(oldFolder("imports")));
}

TEST_F(LibraryRelocationTest, ANewLibraryHasNothingToMove)
{
    TempKnownFolders fresh;
    DatabaseRepository repository(fresh.databasesFolder());
    LibraryRelocation relocation(repository, fresh);
    EXPECT_FALSE(relocation.isNeeded());
    EXPECT_TRUE(await(relocation.run()));
    EXPECT_FALSE(QFileInfo::exists(fresh.dataFolder() + "/imports"));
}
