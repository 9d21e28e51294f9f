// SPDX-License-Identifier: GPL-3.0-or-later
// A document of the library exported through the real worker with a built-in voice: chapters
// placed on the audio of their first words, chunks of the playback cache reused, a document without
// chapters in parts, and Cancel leaving no file and no work folder.
#include "export/audiobook_export.h"
#include "export/export_exception.h"
#include "playback/word_highlighter.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/seed_document.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "worker_protocol/wav_reader.h"
#include "worker_protocol/word_times.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Exports a small seeded document through AudiobookExport and judges the result from outside, by
// what ffprobe reads back and by what is left on disk. A test seeds the repository, builds a job
// over the fixture's repository and cache, and awaits run(); the job's counters then tell how many
// chunks came from the cache and how many were made. The tests use positions in these six texts as
// chunk indexes: chapters One and Two open chunks 0 and 2, while Three begins in the middle of
// chunk 4. Changing the order or the wording here therefore moves the expected chapter marks.
const QStringList Texts {
    QStringLiteral("Chapter one. The morning was cold and the road was long."),
    QStringLiteral("She walked to the village before the sun was up."),
    QStringLiteral("Chapter two. Nobody in the village had seen a stranger for years."),
    QStringLiteral("They asked her name and where she came from."),
    QStringLiteral("She told them about the river and the mill. Chapter three. The mill had stopped turning."),
    QStringLiteral("The miller was gone, and the wheel was silent in the water."),
};

// Finds the default voice by its id. If the list lacks it, the failure is recorded with
// ADD_FAILURE, because the fatal macros cannot be used in a function that returns a value; the
// caller then goes on with an empty voice.
VoiceModel builtInVoice()
{
    for (const auto &voice : VoiceModelAssetService::builtInVoices()) {
        if (voice.id == DefaultBuiltInVoiceId)
            return voice;
    }
    ADD_FAILURE() << "no built-in voice";
    return {};
}

// Format and chapter data of a media file as ffprobe prints them. A failed run is recorded but
// does not stop the test: text that does not parse gives an empty object, so later lookups yield
// empty strings, zeros and empty arrays.
QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { "-v", "error", "-print_format", "json", "-show_format", "-show_chapters", path });
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// A WAV file that cannot be read counts as 0 ms, which shifts all chunk starts summed after it, so
// the damage shows up as wrong chapter times.
qint64 durationMs(const QString &wav)
{
    return WavReader::duration(QFile::encodeName(wav).toStdString()).value_or(std::chrono::milliseconds(0)).count();
}

class AudiobookExportTest : public ::testing::Test
{
protected:
    AudiobookExportTest() { folders.setExecutableFolder(SpeechBuild::executableFolder()); }

    // The body runs before any member is destroyed, so the repository is closed while its folder
    // still exists.
    ~AudiobookExportTest() override { await(repository.close()); }

    // The jobs and the static calls unfinished(), discard() and workFolderFor() must all get this
    // same path, or they would look for work folders where no job puts them.
    QString exportsFolder() const { return QDir(folders.dataFolder()).filePath(QStringLiteral("exports")); }

    std::unique_ptr<AudiobookExport> makeExport(int workers = 2)
    {
        return std::make_unique<AudiobookExport>(repository, cache, SpeechBuild::workerProgram(), exportsFolder(),
                                                 workers);
    }

    // Stores Texts as one document and returns its id. With chapters, One and Two start at offset
    // 0 of their chunks, and Three starts inside one, which forces the export to place it by word
    // times and not by chunk starts alone.
    qint64 seedBook(bool withChapters)
    {
        const qint64 id = seedDocument(repository, { .title = QStringLiteral("The Mill"), .texts = Texts });
        if (withChapters) {
            // 44 here: "She told them about the river and the mill. " comes before it in the
            // chunk.
            const qint64 third = Texts[4].indexOf(QLatin1String("Chapter three"));
            await(repository.replaceChapters(
                id,
                { Chapter { .title = QStringLiteral("One"), .chunkIndex = 0, .charOffset = 0 },
                  Chapter { .level = 2, .title = QStringLiteral("Two"), .chunkIndex = 2, .charOffset = 0 },
                  Chapter { .title = QStringLiteral("Three"), .chunkIndex = 4, .charOffset = third } }));
        }
        return id;
    }

    // The order matters: repository and cache are built from folders, and members are destroyed in
    // reverse, so folders outlives both.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
};

TEST_F(AudiobookExportTest, ChaptersStartOnTheirFirstWordsAndCachedChunksAreReused)
{
    const qint64 id = seedBook(true);
    const VoiceModel voice = builtInVoice();
    // The listener has heard the whole book: the export makes no chunk again.
    SherpaOnnxTtsEngineService engine(cache, SpeechBuild::workerProgram());
    await(engine.initialize(voice));
    // Running sum of the chunk durations, one entry longer than Texts: entry i is where chunk i
    // starts, and the last entry is the length of the whole book.
    QList<qint64> chunkStarts { 0 };
    QString fourth;
    for (qsizetype i = 0; i < Texts.size(); ++i) {
        const auto made = await(engine.synthesizeChunk(i, id, Texts[i], voice.id, 1.0));
        chunkStarts << chunkStarts.last() + durationMs(made.audioPath);
        // Index 4 is the chunk that holds "Chapter three"; its audio path leads to the word times
        // read below.
        if (i == 4)
            fourth = made.audioPath;
    }
    // "Chapter three" starts where "mill." ends.
    const QList<qint64> ends = WordHighlighter::wordEnds(
        Texts[4], QFile::decodeName(QByteArray::fromStdString(WordTimes::pathFor(fourth.toStdString()))));
    // One end time per word is needed before ends can be indexed by a word count.
    ASSERT_EQ(ends.size(), WordHighlighter::words(Texts[4]).size());
    // Nine words, "She" to "mill.". The text cut at offset 44 ends in a space, and without
    // SkipEmptyParts the empty piece after it would make ten.
    const qsizetype wordsBefore
        = Texts[4].left(Texts[4].indexOf(QLatin1String("Chapter three"))).split(' ', Qt::SkipEmptyParts).size();
    // Three is expected at the start of chunk 4 plus ends[8], the end of the ninth word.
    const QList<qint64> expected { 0, chunkStarts[2], chunkStarts[4] + ends[wordsBefore - 1] };

    const QString out = folders.documentsFolder() + QStringLiteral("/The Mill.m4b");
    auto job = makeExport();
    await(job->run({ .documentId = id, .outputPath = out, .voice = voice, .speed = 1.0 }));
    // Voice, text and speed match what the engine made above, so all six chunks must come from the
    // cache.
    EXPECT_EQ(job->chunksSynthesised(), 0);
    EXPECT_EQ(job->chunksReused(), Texts.size());

    const QJsonObject info = probe(out);
    // ffprobe gives seconds as a string, hence the conversion to milliseconds; the tolerance
    // leaves room for the encoder's framing.
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble() * 1000, chunkStarts.last(), 100);
    const QJsonObject tags = info["format"].toObject()["tags"].toObject();
    EXPECT_EQ(tags["title"].toString(), "The Mill");
    EXPECT_EQ(tags["genre"].toString(), "Audiobook");
    const QJsonArray chapters = info["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 3);
    const QStringList titles { "One", "Two", "Three" };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject chapter = chapters[i].toObject();
        EXPECT_EQ(chapter["tags"].toObject()["title"].toString(), titles[i]);
        EXPECT_NEAR(chapter["start_time"].toString().toDouble() * 1000, expected[i], 50) << i;
    }
    EXPECT_FALSE(QDir(AudiobookExport::workFolderFor(exportsFolder(), { .documentId = id, .voice = voice })).exists());
}

// Nothing is synthesised beforehand, so the counters must be the reverse of the cached case: six
// made, none reused. The single chapter's title comes from the export, since the document has none
// to offer.
TEST_F(AudiobookExportTest, ADocumentWithoutChaptersIsOnePartAndEveryChunkIsSynthesisedOnce)
{
    const qint64 id = seedBook(false);
    const QString out = folders.documentsFolder() + QStringLiteral("/book.opus");
    auto job = makeExport();
    await(job->run(
        { .documentId = id, .outputPath = out, .format = AudiobookWriter::Format::opus, .voice = builtInVoice() }));
    EXPECT_EQ(job->chunksSynthesised(), Texts.size());
    EXPECT_EQ(job->chunksReused(), 0);
    const QJsonArray chapters = probe(out)["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 1);
    EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "Part 1");
    // Passes when the exports folder is missing or holds no subfolder; only a work folder left
    // behind fails it.
    EXPECT_TRUE(QDir(exportsFolder()).isEmpty() || !QDir(exportsFolder()).exists()
                || QDir(exportsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(AudiobookExportTest, AnEpubsAuthorAndCoverGoIntoTheBook)
{
    // The unusual width of 4 pixels lets the check below recognise this very picture and notice
    // one that was scaled.
    QImage picture(4, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&png, "PNG"));
    const QString epub = folders.root() + QStringLiteral("/kept.epub");
    // The smallest archive that serves: the container names the package file, and that names the
    // author and marks the cover by its cover-image property. It holds no reading text; the chunks
    // come from the seeded texts.
    fixtures::writeZip(epub,
                       { { "META-INF/container.xml",
                           "<container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>" },
                         { "content.opf",
                           "<package><metadata><dc:title>The Mill</dc:title><dc:creator>Ann Miller</dc:creator>"
                           "</metadata><manifest><item id=\"c\" href=\"cover.png\" properties=\"cover-image\"/>"
                           "</manifest></package>" },
                         { "cover.png", png.data() } });
    // The author is not passed to the seeding, only the path of the archive, so the artist tag has
    // to come from the EPUB itself. Two chunks are enough, as no timing is checked.
    const qint64 id = seedDocument(repository,
                                   { .title = QStringLiteral("The Mill"),
                                     .fileType = FileType::epub,
                                     .localFilePath = epub,
                                     .texts = Texts.mid(0, 2) });
    const QString out = folders.documentsFolder() + QStringLiteral("/The Mill.m4b");
    // The temporary job lives until the end of the full expression, and so outlasts the await.
    await(makeExport()->run({ .documentId = id, .outputPath = out, .voice = builtInVoice() }));

    // The probe() helper does not ask for streams, and the cover is stored as one.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { "-v", "error", "-print_format", "json", "-show_format", "-show_streams", out });
    ASSERT_TRUE(ffprobe.waitForFinished(60000));
    const QJsonObject info = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    EXPECT_EQ(info["format"].toObject()["tags"].toObject()["artist"].toString(), "Ann Miller");
    int pictures = 0;
    for (const QJsonValue stream : info["streams"].toArray()) {
        // The attached_pic flag tells the cover from the audio stream.
        if (stream["disposition"].toObject()["attached_pic"].toInt() == 1) {
            ++pictures;
            EXPECT_EQ(stream["codec_name"].toString(), "png");
            EXPECT_EQ(stream["width"].toInt(), 4);
        }
    }
    EXPECT_EQ(pictures, 1);
}

TEST_F(AudiobookExportTest, CancelLeavesNoFileAndNoWorkFolder)
{
    const qint64 id = seedBook(true);
    const QString out = folders.documentsFolder() + QStringLiteral("/cancelled.m4b");
    auto job = makeExport(1);
    bool cancelledOnce = false;
    // std::exchange returns the old value, so the first progress signal cancels and later ones do
    // nothing. The cancel thus arrives from inside the running export, not before it starts.
    QObject::connect(job.get(), &AudiobookExport::progressChanged, job.get(), [&] {
        if (!std::exchange(cancelledOnce, true))
            job->cancel();
    });
    // Stays false if the export runs to its end; an exception of another type leaves the test and
    // fails it.
    bool cancelled = false;
    try {
        await(job->run({ .documentId = id, .outputPath = out, .voice = builtInVoice() }));
    } catch (const ExportCancelled &) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // Looks for any file, not just the requested name, so a partial file under a temporary name is
    // caught too.
    EXPECT_TRUE(QDir(folders.documentsFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(AudiobookExport::unfinished(exportsFolder(), { builtInVoice() }).isEmpty());
}

TEST_F(AudiobookExportTest, AnUnfinishedExportIsFoundAgainWithItsRequest)
{
    const qint64 id = seedBook(false);
    // Format and speed are given explicitly so that the comparison below shows they were read back
    // from the work folder.
    const ExportRequest request { .documentId = id,
                                  .outputPath = folders.documentsFolder() + QStringLiteral("/x.opus"),
                                  .format = AudiobookWriter::Format::opus,
                                  .voice = builtInVoice(),
                                  .speed = 1.5 };
    // A run whose worker cannot start leaves its work folder as a crash would.
    AudiobookExport broken(repository, cache, QStringLiteral("/nonexistent/worker"), exportsFolder(), 1,
                           { .start = std::chrono::milliseconds(2000) });
    // The shortened start limit of 2000 ms bounds the wait for a worker that never comes up.
    EXPECT_THROW(await(broken.run(request)), std::exception);
    const auto found = AudiobookExport::unfinished(exportsFolder(), { builtInVoice() });
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].documentId, id);
    EXPECT_EQ(found[0].outputPath, request.outputPath);
    EXPECT_EQ(found[0].format, AudiobookWriter::Format::opus);
    EXPECT_EQ(found[0].speed, 1.5);
    // Discards by the request that was found, not by the original: what was read back must lead to
    // the same work folder, or the entry would still be listed afterwards.
    AudiobookExport::discard(exportsFolder(), found[0]);
    EXPECT_TRUE(AudiobookExport::unfinished(exportsFolder(), { builtInVoice() }).isEmpty());
}

} // namespace
