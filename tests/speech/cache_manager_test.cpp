// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/cache_manager.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks where audio files are placed, found and deleted, using a real database and real folders
// that are temporary. Tests ask the cache for an output path, create a small file there in place
// of synthesized audio, and then query or clear the cache. The cache has two sides that must
// agree, the files under the root and the audio paths stored with the chunks in the database, so
// the clearing tests look at both. An output path is only a name until something writes the file.
class CacheManagerTest : public ::testing::Test
{
protected:
    QString root() const { return QDir(folders.cacheFolder()).filePath("audio_cache"); }

    // Creates missing parent folders first, since opening a file for writing does not. A failed
    // ASSERT returns from this helper only, and the calling test carries on with the failure
    // recorded. Four bytes are enough because the tests look at existence, not content.
    void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }

    // A document with chunks, some of which carry a stored audio path.
    qint64 documentWithChunks(const QString &title, QList<bool> withAudio)
    {
        const auto now = LocalDateTime::now();
        const qint64 id = await(repository.insertDocument(Document { .title = title,
                                                                     .originalFileName = title + ".txt",
                                                                     .localFilePath = "/imports/" + title,
                                                                     .importedAt = now,
                                                                     .updatedAt = now,
                                                                     .totalChunks = withAudio.size() }));
        QList<TextChunk> chunks;
        for (int i = 0; i < withAudio.size(); ++i) {
            TextChunk chunk { .documentId = id, .chunkIndex = i, .text = QStringLiteral("Chunk %1.").arg(i) };
            // With { true, false, true } chunks 0 and 2 get a path and chunk 1 has none, so
            // storedAudioPaths gives 2. The paths are only database values, and no such files are
            // created.
            if (withAudio[i])
                chunk.audioCachePath = QStringLiteral("/cache/%1/chunk_%2.wav").arg(id).arg(i);
            chunks.append(chunk);
        }
        await(repository.insertChunks(chunks));
        return id;
    }

    int storedAudioPaths(qint64 documentId)
    {
        int count = 0;
        for (const auto &chunk : await(repository.getChunksForDocument(documentId)))
            count += chunk.audioCachePath.has_value();
        return count;
    }

    // Declared in order of dependence: the repository needs a folder path, and the cache needs
    // both members above it.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
};

TEST_F(CacheManagerTest, FormatsEverySpeedThePlayerAccepts)
{
    // Quarter steps from 0.5 to 3.0. At least one decimal is kept, so 1 becomes "1.0", and a
    // second appears only when needed, as in "1.25". The text becomes part of the file name, so a
    // different format would miss files cached earlier.
    const QList<std::pair<double, QString>> cases {
        { 0.5, "0.5" }, { 0.75, "0.75" }, { 1.0, "1.0" }, { 1.25, "1.25" }, { 1.5, "1.5" }, { 1.75, "1.75" },
        { 2.0, "2.0" }, { 2.25, "2.25" }, { 2.5, "2.5" }, { 2.75, "2.75" }, { 3.0, "3.0" },
    };
    for (const auto &[speed, text] : cases)
        EXPECT_EQ(CacheManager::_formatSpeed(speed), text) << speed;
}

TEST_F(CacheManagerTest, DerivesOneFilePerChunkVoiceAndSpeed)
{
    // The chunk index comes before the document id in the arguments but after it in the path:
    // chunk 12 of document 3 becomes /c/3/chunk_12.
    EXPECT_EQ(CacheManager::derivePath("/c", 0, 5, "en_US-amy-medium", 1.0), "/c/5/chunk_0_1.0x_en_US-amy-medium.wav");
    EXPECT_EQ(CacheManager::derivePath("/c", 12, 3, "en_GB-alan-medium", 1.25),
              "/c/3/chunk_12_1.25x_en_GB-alan-medium.wav");
    // Each pair differs in one argument only, first the speed and then the voice, so each of them
    // has to reach the name by itself.
    EXPECT_NE(CacheManager::derivePath("/c", 1, 1, "v", 1.0), CacheManager::derivePath("/c", 1, 1, "v", 2.0));
    EXPECT_NE(CacheManager::derivePath("/c", 1, 1, "a", 1.0), CacheManager::derivePath("/c", 1, 1, "b", 1.0));
}

TEST_F(CacheManagerTest, OutputGoesIntoTheCacheUnderTheDocumentsFolder)
{
    const auto result = await(cache.getOutputPathWithCacheCheck(0, 5, "en_US-amy-medium", 1.0));

    EXPECT_EQ(result.path, root() + "/5/chunk_0_1.0x_en_US-amy-medium.wav");
    EXPECT_TRUE(result.isCacheable);
    EXPECT_TRUE(QFileInfo(root() + "/5").isDir());
    // An exact 1024 * 1024 * 1024 bytes, so a figure that varied with the machine's disk would
    // fail here.
    EXPECT_EQ(await(cache.getAvailableStorageBytes()), 1'073'741'824);
}

TEST_F(CacheManagerTest, UnusableCacheRootSendsOutputToTheTemporaryFolder)
{
    // The cache folder is a file, so the cache root cannot be created.
    QDir(folders.cacheFolder()).removeRecursively();
    // The folder has to be removed first, because a file cannot be created under the name of an
    // existing directory.
    touch(folders.cacheFolder());

    EXPECT_FALSE(await(cache.isStorageSufficient()));
    const auto result = await(cache.getOutputPathWithCacheCheck(3, 7, "en_US-joe-medium", 0.75));

    // All documents share this one flat folder, so the document id goes into the name: document 7
    // and chunk 3 give tmp_chunk_7_3.
    EXPECT_EQ(result.path, folders.temporaryFolder() + "/quillwave_tts/tmp_chunk_7_3_0.75x_en_US-joe-medium.wav");
    EXPECT_FALSE(result.isCacheable);
    EXPECT_TRUE(QFileInfo(folders.temporaryFolder() + "/quillwave_tts").isDir());
}

TEST_F(CacheManagerTest, AudioPathIsFoundOnlyWhileTheFileExists)
{
    EXPECT_EQ(await(cache.getAudioPath(0, 5, "en_US-amy-medium", 1.0)), std::nullopt);

    const QString path = await(cache.getOutputPath(0, 5, "en_US-amy-medium", 1.0));
    // Asking for the output path does not create the file. Without this step the lookup below
    // would still find nothing.
    touch(path);
    EXPECT_EQ(await(cache.getAudioPath(0, 5, "en_US-amy-medium", 1.0)), path);
    EXPECT_EQ(await(cache.getAudioPath(0, 5, "en_US-amy-medium", 1.5)), std::nullopt);

    await(cache.clearDocumentCache(5));
    EXPECT_EQ(await(cache.getAudioPath(0, 5, "en_US-amy-medium", 1.0)), std::nullopt);
}

TEST_F(CacheManagerTest, ClearingOneDocumentLeavesTheOthers)
{
    const qint64 cleared = documentWithChunks("cleared", { true, false, true });
    const qint64 kept = documentWithChunks("kept", { true, true });
    touch(await(cache.getOutputPath(0, cleared, "v", 1.0)));
    // Turns the path into one inside a reload_tmp subfolder of the document, so clearing has to
    // remove nested folders as well.
    touch(await(cache.getOutputPath(0, cleared, "v", 1.0)).replace("chunk_0", "reload_tmp/chunk_0"));
    const QString keptFile = await(cache.getOutputPath(0, kept, "v", 1.0));
    touch(keptFile);

    await(cache.clearDocumentCache(cleared));

    EXPECT_FALSE(QFileInfo::exists(root() + "/" + QString::number(cleared)));
    EXPECT_TRUE(QFileInfo::exists(keptFile));
    EXPECT_EQ(storedAudioPaths(cleared), 0);
    EXPECT_EQ(storedAudioPaths(kept), 2);
}

TEST_F(CacheManagerTest, ClearingADocumentWithoutCacheIsNoError)
{
    const qint64 id = documentWithChunks("plain", { false });
    await(cache.clearDocumentCache(id));
    // No document and no folder exist for 999. Clearing has to finish quietly, as an exception
    // thrown out of await would fail the test.
    await(cache.clearDocumentCache(999));
    EXPECT_EQ(storedAudioPaths(id), 0);
}

TEST_F(CacheManagerTest, ClearingAllLeavesAnEmptyRootAndNoStoredPaths)
{
    const qint64 first = documentWithChunks("first", { true });
    const qint64 second = documentWithChunks("second", { false, true });
    touch(await(cache.getOutputPath(0, first, "v", 1.0)));
    touch(await(cache.getOutputPath(1, second, "v", 2.0)));
    touch(folders.temporaryFolder() + "/quillwave_tts/tmp_chunk_1_0_1.0x_v.wav");

    await(cache.clearAllCache());

    EXPECT_TRUE(QFileInfo(root()).isDir());
    // The dot entries are left out because every directory has them, and hidden files are included
    // so that none can be left behind unnoticed. The isDir check comes first because a missing
    // folder has no entries either.
    EXPECT_TRUE(QDir(root()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(storedAudioPaths(first), 0);
    EXPECT_EQ(storedAudioPaths(second), 0);
    // The temporary folder lies outside the cache root, so clearing the cache leaves its files
    // alone.
    EXPECT_TRUE(QFileInfo::exists(folders.temporaryFolder() + "/quillwave_tts/tmp_chunk_1_0_1.0x_v.wav"));
}

} // namespace
