// SPDX-License-Identifier: GPL-3.0-or-later
// Workers that die or hang under real work: the synthesis worker killed or frozen in the middle of a
// synthesis, an extraction that fails on its worker thread. The program goes on and the next
// request works.
#include "import/text_extractor_factory.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/process_probe.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "support/wav_file.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QString longText()
{
    QString text;
    while (text.size() < 1900)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog, and the dog does not mind at all. ");
    return text;
}

class WorkerFailuresTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        voiceFolders = new TempKnownFolders;
        voice = SpeechBuild::unpackedVoice(*voiceFolders);
    }
    static void TearDownTestSuite()
    {
        delete voiceFolders;
        voiceFolders = nullptr;
    }

    QString cachePath(qint64 documentId, qint64 chunkIndex)
    {
        return CacheManager::derivePath(await(cache.getCacheRootDir()), chunkIndex, documentId, voice.id, 1.0);
    }

    // The chunk that failed is made again, whole, and the one after it as well.
    void expectNextPlayWorks(SherpaOnnxTtsEngineService &service, qint64 documentId)
    {
        await(service.initialize(voice));
        for (qint64 chunk : { 0, 1 }) {
            const ChunkSynthesisResult result
                = await(service.synthesizeChunk(chunk, documentId, QStringLiteral("Reading goes on."), voice.id, 1.0));
            EXPECT_TRUE(isWholeWavFile(result.audioPath)) << result.audioPath.toStdString();
        }
    }

    static inline TempKnownFolders *voiceFolders = nullptr;
    static inline VoiceModel voice;
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
};

} // namespace

TEST_F(WorkerFailuresTest, AWorkerKilledWhileItSynthesizesLeavesNoAudioBehind)
{
    SherpaOnnxTtsEngineService service(cache, SpeechBuild::workerProgram());
    await(service.initialize(voice));
    const qint64 pid = service.workerProcessId();
    ASSERT_GE(ProcessProbe::cpuTicks(pid), 0);

    // Killed as soon as the worker is seen working on the request, not at a fixed moment.
    SignalWhenBusy killer(pid, SIGKILL);
    const QString failure = awaitFailure(service.synthesizeChunk(0, 7, longText(), voice.id, 1.0));
    killer.stop();

    ASSERT_TRUE(killer.sent()) << "the synthesis ended before the worker could be killed";
    EXPECT_TRUE(failure.startsWith("TtsSynthesisException: The speech engine stopped unexpectedly while reading. "
                                   "Press Play to go on"))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith("(Details: killed by signal 9.)")) << failure.toStdString();
    EXPECT_FALSE(service.isInitialized());
    // A half-written file in the cache would be played as the chunk from now on.
    const QString path = cachePath(7, 0);
    EXPECT_TRUE(!QFile::exists(path) || isWholeWavFile(path)) << path.toStdString();
    expectNextPlayWorks(service, 7);
    EXPECT_NE(service.workerProcessId(), pid);
}

TEST_F(WorkerFailuresTest, AFrozenWorkerIsFoundByItsSilenceLongBeforeTheSynthesisLimit)
{
    // The limit is far away: the worker must be found frozen because it falls silent, with the
    // usual silence limit.
    SherpaOnnxTtsEngineService service(cache, SpeechBuild::workerProgram(), { .synthesis = 600s });
    await(service.initialize(voice));
    const qint64 pid = service.workerProcessId();
    // Stopped right after the request went out: the process lives but never answers.
    QTimer::singleShot(0, [pid] { ::kill(static_cast<pid_t>(pid), SIGSTOP); });

    const QString failure = awaitFailure(service.synthesizeChunk(0, 8, longText(), voice.id, 1.0));
    EXPECT_EQ(failure,
              "TtsSynthesisException: The speech engine stopped responding, so it was ended. Press Play to go on: the "
              "speech engine starts again by itself.");
    // The frozen process is not left behind.
    EXPECT_TRUE(
        waitUntil([pid] { return ProcessProbe::cpuTicks(pid) < 0 || ::kill(static_cast<pid_t>(pid), 0) != 0; }));
    expectNextPlayWorks(service, 8);
}

TEST_F(WorkerFailuresTest, AnExtractionThatFailsOnItsWorkerThreadIsReportedAndTheNextWorks)
{
    const TextExtractorFactory factory;
    const QString broken = QDir(folders.root()).filePath("broken.pdf");
    fixtures::writeFile(broken, "%PDF-1.4\n" + QByteArray(3 * 1024 * 1024, 'x'));
    EXPECT_EQ(
        awaitFailure(factory.extractInBackground(broken, FileType::pdf, QFileInfo(broken).size())),
        "Exception: Text extraction failed in background isolate: Exception: The PDF file could not be opened; it "
        "may be damaged.");

    const QString missing = QDir(folders.root()).filePath("missing.txt");
    EXPECT_TRUE(
        awaitFailure(factory.extractInBackground(missing, FileType::txt, 2 * 1024 * 1024)).startsWith("Exception: "));

    const QString good = QDir(folders.root()).filePath("good.txt");
    QByteArray text;
    while (text.size() < 2 * 1024 * 1024)
        text += "A line of a long text file.\n";
    fixtures::writeFile(good, text);
    EXPECT_EQ(await(factory.extractInBackground(good, FileType::txt, text.size())).size(), text.size());
}
