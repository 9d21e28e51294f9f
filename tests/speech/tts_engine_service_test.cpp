// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/speech_text_splitter.h"
#include "speech/tts_engine_service.h"
#include "support/coro_helpers.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// The sample count starts at -1 so that an unreadable file differs from a valid one without audio.
// A check for more than zero samples fails on both.
struct WavInfo
{
    qint64 samples = -1;
    quint32 sampleRate = 0;
};

// Accepts the plain layout with a 44-byte header and the data chunk at offset 36. A missing file,
// a shorter one or another chunk order gives the default WavInfo.
WavInfo readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(36, 4) != "data")
        return {};
    // WAV numbers are little-endian, so the value is put together byte by byte and does not depend
    // on the byte order of the machine. Reading through unsigned char keeps bytes above 127 from
    // being sign-extended.
    const auto u32 = [&](int offset) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + offset);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    // The size in the header must match what is really in the file. A file of 1,044 bytes has to
    // announce 1,000, so a file cut short or a header never completed shows up here.
    EXPECT_EQ(u32(40), quint32(bytes.size() - 44)) << "data size of " << path.toStdString();
    // The samples are 16-bit mono, two bytes each, so 1,000 bytes of data are 500 samples. The
    // rate stands at offset 24 of the header.
    return { (bytes.size() - 44) / 2, u32(24) };
}

// Creates missing parent folders and replaces an existing file. A failed assertion in here leaves
// this helper but does not stop the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// It has 49 characters, which the synthesis failure test relies on, and it is short enough for the
// splitter to leave it in one part.
const QString Sentence = QStringLiteral("Hello world. This is a test of the speech engine.");

// The unpacked voices are shared by the whole suite, while folders, database, cache and stall flag
// are new for each test. A chunk cached by one test can therefore not satisfy a request in
// another.
class TtsEngineServiceTest : public ::testing::Test
{
protected:
    // The voices are unpacked once for all tests (13 MB of espeak-ng data); no test changes them.
    static void SetUpTestSuite()
    {
        // The paths in both voice models point into these folders, so the folders have to live
        // until the last test of the suite has finished.
        voiceFolders = new TempKnownFolders;
        voice = SpeechBuild::unpackedVoice(*voiceFolders);
        lessac = SpeechBuild::unpackedVoice(*voiceFolders, "en_US-lessac-medium");
    }
    static void TearDownTestSuite()
    {
        delete voiceFolders;
        voiceFolders = nullptr;
    }

    // Callers override one limit by name, as in { .load = 1s }, and the other limits keep their
    // defaults. The arguments are passed on to the worker program.
    std::unique_ptr<SherpaOnnxTtsEngineService> makeService(TtsTimeLimits limits = {}, QStringList arguments = {})
    {
        return std::make_unique<SherpaOnnxTtsEngineService>(cache, SpeechBuild::workerProgram(), limits, arguments);
    }

    // A worker that stops answering at the given point while the flag file exists.
    QStringList stallAt(const QString &point) const { return { "--test-stall=" + point + ":" + stallFlag() }; }
    QString stallFlag() const { return folders.root() + "/stall"; }
    // The stall argument is fixed when the service is made, but the flag file can come and go
    // while a worker runs. That lets one service fail first and then recover with the same
    // arguments.
    void setStall(bool on)
    {
        if (on)
            writeFile(stallFlag(), "");
        else
            QFile::remove(stallFlag());
    }

    // The next request on a service that just failed must work again.
    void expectWorksAgain(SherpaOnnxTtsEngineService &service)
    {
        // Loading comes first because a reset engine refuses to synthesize. Chunk 9 of document 9
        // is used nowhere else in these tests, so the cache cannot answer and the worker has to
        // make the audio.
        await(service.initialize(voice));
        const auto result = await(service.synthesizeChunk(9, 9, Sentence, voice.id, 1.0));
        EXPECT_GT(readWav(result.audioPath).samples, 0);
    }

    static inline TempKnownFolders *voiceFolders = nullptr;
    static inline VoiceModel voice;
    static inline VoiceModel lessac;
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    // The cache works on the repository and the folders, so both are declared before it and
    // outlive it.
    CacheManager cache { repository, folders };
};

TEST_F(TtsEngineServiceTest, ModelFilesAreCheckedBeforeAnythingIsStarted)
{
    const QString dir = folders.root() + "/broken";
    // One byte below the smallest size that is accepted: a file of 102,400 bytes passes this check
    // in the test of a model that is not ONNX.
    writeFile(dir + "/small.onnx", QByteArray(102'399, 'x'));
    writeFile(dir + "/tokens.txt", "_ 0\n");
    // The folder exists, so the check for the directory passes and the one for phondata inside it
    // has to refuse the voice.
    QDir().mkpath(dir + "/espeak-without-phondata");

    // Each case spoils one path and takes the others from a working voice, so the message can come
    // from one check alone.
    struct Case
    {
        VoiceModel model;
        QString expected;
    };
    const QList<Case> cases {
        { { "a", "", "", dir + "/none.onnx", voice.tokensPath, voice.dataDir },
          "Model file not found: " + dir + "/none.onnx" },
        { { "a", "", "", voice.modelPath, dir + "/none.txt", voice.dataDir },
          "Tokens file not found: " + dir + "/none.txt" },
        { { "a", "", "", dir + "/small.onnx", voice.tokensPath, voice.dataDir },
          "Model file is too small to be a valid ONNX model. Please ensure the voice model has been properly "
          "downloaded." },
        { { "a", "", "", voice.modelPath, voice.tokensPath, dir + "/no-data" },
          "espeak-ng-data directory not found: " + dir + "/no-data" },
        { { "a", "", "", voice.modelPath, voice.tokensPath, dir + "/espeak-without-phondata" },
          "espeak-ng-data is incomplete (phondata missing): " + dir + "/espeak-without-phondata" },
    };
    auto service = makeService();
    for (const auto &c : cases) {
        EXPECT_EQ(awaitFailure(service->initialize(c.model)), "TtsSynthesisException: " + c.expected);
        // A process id of 0 means no worker is running. The same service goes through all cases,
        // so a worker started by an earlier one would show here too.
        EXPECT_EQ(service->workerProcessId(), 0);
    }
}

TEST_F(TtsEngineServiceTest, SynthesisNeedsAnEngineAndText)
{
    auto service = makeService();
    // The text is blank as well, so this also fixes the order of the checks: a missing engine is
    // reported before the text is looked at.
    EXPECT_EQ(awaitFailure(service->synthesize(folders.root() + "/a.wav", "   ", 1.0)),
              "TtsSynthesisException: TTS engine not initialized. Call initialize() first.");
    await(service->initialize(voice));
    // The text mixes a space, a line break and a non-breaking space, and all of them have to count
    // as blank.
    EXPECT_EQ(awaitFailure(service->synthesize(folders.root() + "/a.wav", " \n\u00a0 ", 1.0)),
              "TtsSynthesisException: Cannot synthesize empty text.");
}

TEST_F(TtsEngineServiceTest, AChunkIsSynthesizedIntoTheCacheAndFoundAgain)
{
    auto service = makeService();
    await(service->initialize(voice));
    // Kept to show further down that loading another voice does not start a second process.
    const qint64 pid = service->workerProcessId();
    ASSERT_GT(pid, 0);

    const auto first = await(service->synthesizeChunk(3, 5, Sentence, voice.id, 1.0));
    // The chunk index comes first in the call and the document second: chunk 3 of document 5 goes
    // into folder 5 under a name made of the index, the speed and the voice id.
    const QString expected = folders.cacheFolder() + "/audio_cache/5/chunk_3_1.0x_en_US-amy-medium.wav";
    EXPECT_EQ(first.audioPath, expected);
    EXPECT_FALSE(first.storageFull);
    const WavInfo wav = readWav(expected);
    EXPECT_GT(wav.samples, 0);
    EXPECT_EQ(wav.sampleRate, 22050u);

    // From memory: no second synthesis, same file untouched.
    const auto written = QFileInfo(expected).lastModified();
    // The request equals the first one in chunk, document, voice and speed. An unchanged
    // modification time shows that the file was not written again.
    const auto again = await(service->synthesizeChunk(3, 5, Sentence, voice.id, 1.0));
    EXPECT_EQ(again.audioPath, expected);
    EXPECT_EQ(QFileInfo(expected).lastModified(), written);

    // From disk: a fresh service that has started nothing finds the file.
    auto fresh = makeService();
    // This service was never initialized, so a request that got past the cache would fail. Success
    // together with process id 0 proves that the file alone was enough.
    const auto fromDisk = await(fresh->synthesizeChunk(3, 5, Sentence, voice.id, 1.0));
    EXPECT_EQ(fromDisk.audioPath, expected);
    EXPECT_EQ(fresh->workerProcessId(), 0);

    // Initialising the loaded model again checks no file and sends nothing; another model reuses the worker.
    VoiceModel moved = voice;
    // The id stays the same while the path leads to a file that does not exist. If initialize
    // compared more than the id, or checked the files first, this call would fail.
    moved.modelPath = folders.root() + "/gone.onnx";
    await(service->initialize(moved));
    await(service->initialize(lessac));
    EXPECT_EQ(service->workerProcessId(), pid);
    EXPECT_EQ(service->currentModelId(), lessac.id);
    const auto other = await(service->synthesizeChunk(3, 5, Sentence, lessac.id, 1.0));
    EXPECT_EQ(other.audioPath, folders.cacheFolder() + "/audio_cache/5/chunk_3_1.0x_en_US-lessac-medium.wav");
    EXPECT_GT(readWav(other.audioPath).samples, 0);
    // The voice id is part of the file name, so the second voice does not overwrite the audio of
    // the first.
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(TtsEngineServiceTest, OverlappingInitializesShareOneWorker)
{
    auto service = makeService();
    // Both tasks run from the moment they are created, so the second request arrives while the
    // first is still starting the worker.
    auto first = service->initialize(voice);
    auto second = service->initialize(lessac);
    await(std::move(first));
    await(std::move(second));

    EXPECT_TRUE(service->isInitialized());
    // The later request decides which voice is loaded in the end, although the first one also
    // completes without an error.
    EXPECT_EQ(service->currentModelId(), lessac.id);
    const auto result = await(service->synthesizeChunk(0, 1, Sentence, lessac.id, 1.0));
    EXPECT_GT(readWav(result.audioPath).samples, 0);
}

TEST_F(TtsEngineServiceTest, DoubleSpeedHalvesTheAudio)
{
    auto service = makeService();
    await(service->initialize(voice));
    const auto normal = await(service->synthesizeChunk(0, 1, Sentence, voice.id, 1.0));
    // The speed belongs to the key of a cached chunk. Without it, this request would be given the
    // file made at normal speed.
    const auto fast = await(service->synthesizeChunk(0, 1, Sentence, voice.id, 2.0));

    EXPECT_NE(normal.audioPath, fast.audioPath);
    const qint64 normalSamples = readWav(normal.audioPath).samples;
    ASSERT_GT(normalSamples, 0);
    // The relation is exact: 60,000 samples at normal speed call for 30,000 at double speed, with
    // no allowance for rounding.
    EXPECT_EQ(readWav(fast.audioPath).samples * 2, normalSamples);
}

TEST_F(TtsEngineServiceTest, AClearedCacheIsSynthesizedAgain)
{
    auto service = makeService();
    await(service->initialize(voice));
    const auto first = await(service->synthesizeChunk(0, 4, Sentence, voice.id, 1.0));
    // Clearing has to reach what the service remembers in memory as well as the file. A remembered
    // path would otherwise be handed out although its file is gone.
    await(cache.clearDocumentCache(4));
    ASSERT_FALSE(QFileInfo::exists(first.audioPath));

    const auto second = await(service->synthesizeChunk(0, 4, Sentence, voice.id, 1.0));
    EXPECT_EQ(second.audioPath, first.audioPath);
    EXPECT_GT(readWav(second.audioPath).samples, 0);
}

TEST_F(TtsEngineServiceTest, ShortStorageWritesToTheTemporaryFolderEveryTime)
{
    // A plain file now stands where the cache folder was, so no folder can be created below it.
    // Unlike missing write permission, this also stops a test run as root.
    QDir(folders.cacheFolder()).removeRecursively();
    writeFile(folders.cacheFolder(), "not a folder");
    auto service = makeService();
    await(service->initialize(voice));

    // The temporary folder is flat, so the document moves into the name: 7 is the document and 3
    // the chunk. The speed keeps both decimals.
    const QString expected = folders.temporaryFolder() + "/quillwave_tts/tmp_chunk_7_3_0.75x_en_US-amy-medium.wav";
    for (int round = 0; round < 2; ++round) {
        // With the file removed, the second round succeeds only if the audio is made again. A
        // result remembered from the first round would point to nothing.
        QFile::remove(expected);
        const auto result = await(service->synthesizeChunk(3, 7, Sentence, voice.id, 0.75));
        EXPECT_EQ(result.audioPath, expected);
        EXPECT_TRUE(result.storageFull);
        EXPECT_GT(readWav(expected).samples, 0) << "round " << round;
    }
}

TEST_F(TtsEngineServiceTest, AModelThatIsNotOnnxIsReportedAndTheWorkerKept)
{
    const QString dir = folders.root() + "/garbage";
    // Exactly the smallest accepted size, so the file passes the check made beforehand and the
    // runtime has to find out that it is no model.
    writeFile(dir + "/model.onnx", QByteArray(102'400, 'x'));
    const VoiceModel garbage { "garbage", "", "", dir + "/model.onnx", voice.tokensPath, voice.dataDir };
    auto service = makeService();
    await(service->initialize(voice));

    const QString failure = awaitFailure(service->initialize(garbage));
    // The text in the middle comes from the runtime, so the test fixes the beginning and the end,
    // where the service adds the three paths it tried to load.
    EXPECT_TRUE(failure.startsWith("TtsSynthesisException: Failed to initialize TTS engine: Exception: "))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith("(model=" + garbage.modelPath + ", tokens=" + voice.tokensPath
                                 + ", dataDir=" + voice.dataDir + ")"))
        << failure.toStdString();
    EXPECT_FALSE(service->isInitialized());
    // The worker is alive and holds no engine, not even the previous voice's; loading that voice again
    // reuses the worker.
    const qint64 pid = service->workerProcessId();
    EXPECT_GT(pid, 0);
    expectWorksAgain(*service);
    EXPECT_EQ(service->workerProcessId(), pid);
}

TEST_F(TtsEngineServiceTest, ARuntimeThatEndsTheWorkerWhileLoadingIsReportedAtOnce)
{
    // The runtime exits with status 255 on a voice without metadata instead of returning an error.
    const VoiceModel broken { "broken",         "",           "", SpeechBuild::fixture("voice_without_metadata.onnx"),
                              voice.tokensPath, voice.dataDir };
    // A far-away limit: the failure must come from the end of the process, not from the clock.
    auto service = makeService({ .load = 120s });

    // The exit status is part of the message, which shows that the end of the process was noticed
    // and not merely a missing answer.
    EXPECT_EQ(awaitFailure(service->initialize(broken)),
              "TtsSynthesisException: TTS engine stopped while loading the model (exit status 255). The engine was "
              "reset. Please retry.");
    EXPECT_FALSE(service->isInitialized());
    EXPECT_EQ(service->workerProcessId(), 0);
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, ARuntimeFailureDuringSynthesisIsReportedWithTheWorkerKept)
{
    const VoiceModel broken {
        "broken", "", "", SpeechBuild::fixture("voice_without_espeak_voice.onnx"), voice.tokensPath, voice.dataDir
    };
    auto service = makeService();
    // Loading this voice succeeds. Its defect appears when text is first turned into speech, which
    // places the failure in synthesis.
    await(service->initialize(broken));
    const qint64 pid = service->workerProcessId();

    const QString failure = awaitFailure(service->synthesizeChunk(0, 1, Sentence, broken.id, 1.0));
    EXPECT_TRUE(failure.startsWith("TtsSynthesisException: Synthesis failed: Exception: ")) << failure.toStdString();
    // The length is that of the sentence passed in, 49 characters.
    EXPECT_TRUE(failure.endsWith(", textLen=49]")) << failure.toStdString();
    // An error the worker reports itself leaves the engine loaded. That differs from a timeout or
    // a dead process, after which the service has to be initialized again.
    EXPECT_TRUE(service->isInitialized());
    expectWorksAgain(*service);
    EXPECT_EQ(service->workerProcessId(), pid);
}

TEST_F(TtsEngineServiceTest, IncompletePhonemeDataIsReportedAndTheNextVoiceWorks)
{
    // phondata alone passes the check, but espeak-ng needs the rest of the folder.
    const QString data = folders.root() + "/partial-espeak-ng-data";
    QDir().mkpath(data);
    // One file of the folder is copied, just enough to satisfy the check that looks for phondata.
    ASSERT_TRUE(QFile::copy(voice.dataDir + "/phondata", data + "/phondata"));
    const VoiceModel partial { "partial", "", "", voice.modelPath, voice.tokensPath, data };
    auto service = makeService();

    QString failure;
    // Loading and synthesis share one try block, but the prefix expected below belongs to loading.
    // A failure that surfaced later as a synthesis error would not match.
    try {
        await(service->initialize(partial));
        await(service->synthesizeChunk(0, 2, Sentence, partial.id, 1.0));
    } catch (const std::exception &e) {
        failure = textOf(e);
    }
    EXPECT_TRUE(failure.startsWith("TtsSynthesisException: Failed to initialize TTS engine: "))
        << failure.toStdString();
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, AWorkerThatNeverStartsIsEndedAfterItsLimit)
{
    // The flag must exist before the worker is launched, because the stall point lies in its
    // start.
    setStall(true);
    auto service = makeService({ .start = 1s }, stallAt("start"));

    EXPECT_EQ(awaitFailure(service->initialize(voice)),
              "Exception: TTS worker did not start within 1s. The engine was reset. Please retry.");
    EXPECT_EQ(service->workerProcessId(), 0);
    // The next worker is launched with the same stall argument, so the flag has to go first or the
    // retry would hang in the same place.
    setStall(false);
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, AModelLoadThatNeverAnswersResetsTheEngine)
{
    setStall(true);
    auto service = makeService({ .load = 1s }, stallAt("init"));

    // The worker starts normally and gets stuck on the load request, so the load limit of one
    // second applies and not the start limit.
    EXPECT_EQ(awaitFailure(service->initialize(voice)),
              "TtsSynthesisException: TTS initialization timed out after 1s. The engine was reset. Please retry.");
    EXPECT_FALSE(service->isInitialized());
    EXPECT_EQ(service->workerProcessId(), 0);
    setStall(false);
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, ASynthesisThatNeverAnswersResetsTheEngine)
{
    auto service = makeService({ .synthesis = 1s }, stallAt("synthesize"));
    await(service->initialize(voice));
    setStall(true);

    // Alive but stuck: the worker still says it is alive, so its time limit ends it.
    EXPECT_EQ(awaitFailure(service->synthesizeChunk(0, 1, "Twelve chars", voice.id, 1.0)),
              "TtsSynthesisException: The speech engine took too long over one passage (more than 1 s), so it was "
              "ended. Press Play to go on: the speech engine starts again by itself.");
    // Ending the stuck worker also loses the loaded voice, so a synthesis without a new initialize
    // is refused at once and does not wait for a worker.
    EXPECT_FALSE(service->isInitialized());
    EXPECT_EQ(awaitFailure(service->synthesize(folders.root() + "/a.wav", "Text", 1.0)),
              "TtsSynthesisException: TTS engine not initialized. Call initialize() first.");
    setStall(false);
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, AWorkerKilledMidSynthesisFailsAtOnce)
{
    // The limit is far away: the failure must come from the end of the process, not from the clock.
    auto service = makeService({ .synthesis = 120s }, stallAt("synthesize"));
    await(service->initialize(voice));
    setStall(true);
    const qint64 pid = service->workerProcessId();
    // The timer fires from the event loop that runs while the failure is awaited, 300 ms into a
    // synthesis that is stalled by then. The process id is captured by value, since the service
    // forgets it once the worker is gone.
    QTimer::singleShot(300, [pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); });

    const QString failure = awaitFailure(service->synthesizeChunk(0, 1, Sentence, voice.id, 1.0));
    EXPECT_EQ(failure,
              "TtsSynthesisException: The speech engine stopped unexpectedly while reading. Press Play to go on: the "
              "speech engine starts again by itself. (Details: killed by signal 9.)");
    EXPECT_FALSE(service->isInitialized());
    setStall(false);
    expectWorksAgain(*service);
}

TEST_F(TtsEngineServiceTest, AWorkerThatDiesWhileIdleIsStartedAfreshByTheNextInitialize)
{
    auto service = makeService();
    await(service->initialize(voice));
    const qint64 pid = service->workerProcessId();
    ::kill(static_cast<pid_t>(pid), SIGKILL);

    // No request is under way, so the death is learned through the event loop. Until that has run,
    // the service may still call itself initialized.
    ASSERT_TRUE(waitUntil([&] { return !service->isInitialized(); }));
    EXPECT_EQ(awaitFailure(service->synthesize(folders.root() + "/a.wav", "Text", 1.0)),
              "TtsSynthesisException: TTS engine not initialized. Call initialize() first.");
    expectWorksAgain(*service);
    // A different process id proves that a new worker was launched, whereas the tests of reported
    // runtime errors expect the old id to remain.
    EXPECT_NE(service->workerProcessId(), pid);
}

TEST_F(TtsEngineServiceTest, AMissingWorkerProgramIsReported)
{
    SherpaOnnxTtsEngineService service(cache, folders.root() + "/no-such-worker");
    const QString failure = awaitFailure(service.initialize(voice));
    // Compared up to the opening bracket, because the reason after it is the system's own wording.
    EXPECT_TRUE(failure.startsWith("TtsSynthesisException: TTS engine stopped while starting (could not be started"))
        << failure.toStdString();
}

// Several sentences: made in parts.
QString paragraph(int sentences)
{
    // The pool is walked in a circle: six sentences are the four of the pool followed by its first
    // two. Equal counts give equal text, which lets tests compare audio made by separate requests.
    static const QStringList pool {
        "The keeper climbed the stairs every evening.",
        "Beyond the harbour, boats rocked on the water.",
        "She read the letter three times.",
        "Nobody remembered such a winter, or so sudden a spring.",
    };
    QStringList picked;
    for (int i = 0; i < sentences; ++i)
        picked << pool[i % pool.size()];
    return picked.join(' ');
}

// Drops the 44-byte header so that audio can be compared and joined without the sizes stored
// there. A file that cannot be opened gives an empty array.
QByteArray samplesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().mid(44);
}

// A chunk synthesis started now and looked at later.
struct Pending
{
    // The task is already running when it is handed over, and the driver merely records how it
    // ends. The coroutine keeps a pointer to this object, which must stay in place until done is
    // true.
    explicit Pending(QCoro::Task<ChunkSynthesisResult> task)
        : driver(run(std::move(task), this))
    {
    }
    static QCoro::Task<> run(QCoro::Task<ChunkSynthesisResult> task, Pending *self)
    {
        try {
            self->result = co_await task;
        } catch (const std::exception &e) {
            self->failure = textOf(e);
        }
        self->done = true;
    }
    bool done = false;
    // Filled on success. After a failure it stays empty and the failure text is set instead.
    std::optional<ChunkSynthesisResult> result;
    QString failure;
    // Last member for a reason: the driver may finish during construction, and the fields it
    // writes have to be initialized by then.
    QCoro::Task<> driver;
};

TEST_F(TtsEngineServiceTest, AChunkOfSeveralSentencesIsMadeInPartsAndJoinedIntoOneWholeFile)
{
    auto service = makeService();
    await(service->initialize(voice));
    const QString text = paragraph(8);
    // The number comes from the splitter itself, so the test keeps working when the part limits
    // are changed. The assertion below makes sure that there is really something to join.
    const qsizetype expectedParts = SpeechTextSplitter::split(text).size();
    ASSERT_GT(expectedParts, 2);

    ChunkAudioParts parts;
    QStringList announced;
    // The receiver runs while the request is still being awaited, so a part announced before its
    // file was complete would fail the check inside.
    QObject::connect(&parts, &ChunkAudioParts::partReady, &parts, [&](const QString &path) {
        // Announced whole, in order, while the rest is still being made.
        EXPECT_GT(readWav(path).samples, 0) << path.toStdString();
        announced << path;
    });
    const auto result
        = await(service->synthesizeChunkInParts(0, 3, text, voice.id, 1.0, SynthesisPriority::listener, &parts));
    // The paths collected from the signal must equal the stored list in content and order, so a
    // part is neither skipped nor announced twice.
    EXPECT_EQ(announced, parts.paths);
    ASSERT_EQ(parts.paths.size(), expectedParts);

    // The cached file is the parts joined, sample for sample, under the chunk's usual name.
    QByteArray joined;
    // The constant view keeps the range loop from detaching the shared Qt list.
    for (const QString &path : std::as_const(parts.paths))
        joined += samplesOf(path);
    EXPECT_EQ(samplesOf(result.audioPath), joined);
    EXPECT_EQ(readWav(result.audioPath).sampleRate, 22050u);
    EXPECT_EQ(await(cache.getAudioPath(0, 3, voice.id, 1.0)), std::optional(result.audioPath));

    // Without a receiver of the parts, none is left behind.
    const auto unheard = await(service->synthesizeChunk(1, 3, text, voice.id, 1.0));
    // Another chunk index avoids the cached file while text, voice and speed stay the same. The
    // comparison therefore also expects synthesis to give identical samples on every run.
    EXPECT_EQ(samplesOf(unheard.audioPath), joined);
    // The parts of chunk 0 may still lie here because they had a receiver, so the loop looks for
    // names of chunk 1 only. completeBaseName cuts just the last suffix and keeps the dot in 1.0x,
    // where baseName would stop.
    const QDir partsFolder(QFileInfo(unheard.audioPath).dir().filePath("parts"));
    for (const QString &name : partsFolder.entryList(QDir::Files))
        EXPECT_FALSE(name.startsWith(QFileInfo(unheard.audioPath).completeBaseName())) << name.toStdString();
}

TEST_F(TtsEngineServiceTest, AListenerGoesBeforeLookAheadAndDroppedLookAheadLeavesNothing)
{
    auto service = makeService();
    await(service->initialize(voice));
    // Thirty sentences give look-ahead many parts, so plenty of its work is left when the listener
    // asks. The null pointer means that nobody receives the parts.
    Pending ahead(
        service->synthesizeChunkInParts(5, 4, paragraph(30), voice.id, 1.0, SynthesisPriority::lookAhead, nullptr));
    // The listener's chunk waits for the one part of look-ahead being made, not for the chunk.
    const auto heard = await(service->synthesizeChunk(0, 4, Sentence, voice.id, 1.0));
    EXPECT_GT(readWav(heard.audioPath).samples, 0);
    // The look-ahead chunk was asked for first and is still unfinished, which shows that the
    // listener's chunk was let in between two of its parts.
    EXPECT_FALSE(ahead.done);

    // Dropped: it stops before its next part and leaves neither a cached file nor parts.
    service->dropLookAhead();
    // The part already in the worker may have to finish before the drop takes effect, hence the
    // long limit.
    ASSERT_TRUE(waitUntil([&] { return ahead.done; }, 60000));
    EXPECT_TRUE(ahead.failure.startsWith("TtsSynthesisException: Look-ahead synthesis was dropped."))
        << ahead.failure.toStdString();
    EXPECT_FALSE(await(cache.getAudioPath(5, 4, voice.id, 1.0)).has_value());
    const QDir partsFolder(QFileInfo(heard.audioPath).dir().filePath("parts"));
    EXPECT_TRUE(partsFolder.entryList(QDir::Files).isEmpty()) << partsFolder.entryList().join(", ").toStdString();
}

TEST_F(TtsEngineServiceTest, AListenerWhoMovesOnDoesNotWaitForTheRestOfTheChunkLeftBehind)
{
    auto service = makeService();
    await(service->initialize(voice));
    const QString left = paragraph(40);
    // Many parts are needed so that the chunk is still in progress at each of the later steps.
    ASSERT_GT(SpeechTextSplitter::split(left).size(), 6);
    ChunkAudioParts leftParts;
    Pending leaving(
        service->synthesizeChunkInParts(0, 6, left, voice.id, 1.0, SynthesisPriority::listener, &leftParts));
    // With one part delivered, the chunk counts as being played and is no longer merely asked for.
    ASSERT_TRUE(waitUntil([&] { return !leftParts.paths.isEmpty(); }, 60000));

    // Played from its parts, a chunk is finished even when the listener looks elsewhere ...
    service->dropLookAhead();
    ChunkAudioParts otherParts;
    Pending other(
        service->synthesizeChunkInParts(1, 6, Sentence, voice.id, 1.0, SynthesisPriority::listener, &otherParts));
    ASSERT_TRUE(waitUntil([&] { return other.done; }, 60000));
    EXPECT_TRUE(other.failure.isEmpty()) << other.failure.toStdString();
    // The other chunk was made in between and the first goes on, so dropping look-ahead did not
    // touch a chunk whose parts are still wanted.
    EXPECT_FALSE(leaving.done);

    // ... but not once its player gave it up: the worker is not left making it, and the next chunk
    // asked for is made.
    leftParts.wanted = false;
    // Clearing the flag tells the service nothing by itself. This call makes it look at the flag
    // and give up the chunk.
    service->dropLookAhead();
    ChunkAudioParts nextParts;
    Pending next(
        service->synthesizeChunkInParts(2, 6, paragraph(2), voice.id, 1.0, SynthesisPriority::listener, &nextParts));
    ASSERT_TRUE(waitUntil([&] { return next.done && leaving.done; }, 60000));
    EXPECT_TRUE(next.failure.isEmpty()) << next.failure.toStdString();
    EXPECT_FALSE(leaving.failure.isEmpty());
    // Fewer parts than the splitter yields prove that the work ended early and did not run to the
    // end with its result thrown away.
    EXPECT_LT(leftParts.paths.size(), SpeechTextSplitter::split(left).size());
    EXPECT_FALSE(await(cache.getAudioPath(0, 6, voice.id, 1.0)).has_value());

    // Asked for again, the chunk left behind is made afresh, not joined to the job given up.
    const auto again = await(service->synthesizeChunk(0, 6, left, voice.id, 1.0));
    EXPECT_GT(readWav(again.audioPath).samples, 0);
}

// The disk cuts the joined file of a chunk short: the parts were made (and heard) already, but the
// chunk's one file cannot be written whole. Nothing is kept from it, and where another folder can
// take it, reading goes on from the temporary folder as for a full disk.
TEST_F(TtsEngineServiceTest, AJoinedChunkTheDiskCutsShortIsNeverKept)
{
    auto service = makeService();
    await(service->initialize(voice));
    const QString text = paragraph(6);
    ASSERT_GT(SpeechTextSplitter::split(text).size(), 2);
    // The size of the whole chunk, made once where there is room.
    const auto reference = await(service->synthesizeChunk(0, 1, text, voice.id, 1.0));
    // The size of the finished file, header included. The disk size and the file size limit below
    // are both derived from it, so they follow the voice and the text.
    const qint64 joinedBytes = QFileInfo(reference.audioPath).size();
    ASSERT_GT(joinedBytes, 100'000);

    // The cases use documents 2 and 3 and the reference uses document 1, so each has its own cache
    // folder and none finds the audio of another.
    struct Case
    {
        const char *name;
        qint64 documentId;
        bool temporaryTakesIt; // the temporary folder is on another, roomy disk
    };
    const Case cases[] = {
        // The document's cache folder on a disk with room for the parts but not for their join.
        { "full disk", 2, true },
        // Every file this program writes is limited (the worker was started before the limit, so
        // its parts are whole); the temporary folder cannot take the join either.
        { "file size limit", 3, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The path is worked out beforehand because the small disk has to be mounted on its folder
        // before the service writes there.
        const QString cached
            = CacheManager::derivePath(folders.cacheFolder() + "/audio_cache", 0, c.documentId, voice.id, 1.0);
        const QString cacheFolder = QFileInfo(cached).path();
        ASSERT_TRUE(QDir().mkpath(cacheFolder));
        // Holds a value only where the limit was changed, so the restoring step further down does
        // nothing in the disk case.
        std::optional<rlimit> previousLimit;
        if (c.temporaryTakesIt) {
            // The parts together take about the size of the join, which leaves room for roughly
            // half of it. For a join of 200,000 bytes the disk gets 300,000, rounded down to
            // 299,008, a multiple of 4096.
            const QByteArray options = "size=" + QByteArray::number((joinedBytes * 3 / 2) / 4096 * 4096);
            if (::mount("tmpfs", QFile::encodeName(cacheFolder).constData(), "tmpfs", 0, options.constData()) != 0) {
                std::cerr << "[   INFO   ] no small disk can be mounted here (" << std::strerror(errno)
                          << "); the full disk case needs root\n";
                // Without the right to mount, this case is passed over and the file size case
                // still runs.
                continue;
            }
        } else {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write beyond the limit fails with an error that the service
            // can handle. By default the signal would end the test program.
            rlimit limit {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            previousLimit = limit;
            // Half the size of the join is certain to stop it: a join of 200,000 bytes fails at
            // 100,000. Lowering the soft limit alone allows the old value to be set again without
            // special rights.
            limit.rlim_cur = rlim_t(joinedBytes / 2);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }

        ChunkAudioParts parts;
        QString failure;
        std::optional<ChunkSynthesisResult> result;
        try {
            result = await(service->synthesizeChunkInParts(0, c.documentId, text, voice.id, 1.0,
                                                           SynthesisPriority::listener, &parts));
        } catch (const std::exception &e) {
            failure = textOf(e);
        }
        // The limit applies to the whole test program, so it is lifted before the checks, which
        // use the database and may write files themselves.
        if (previousLimit)
            ::setrlimit(RLIMIT_FSIZE, &*previousLimit);

        // Nothing half-written under the chunk's name, and nothing that a later play finds.
        EXPECT_FALSE(QFileInfo::exists(cached)) << QFileInfo(cached).size() << " bytes kept";
        EXPECT_FALSE(QFileInfo::exists(cached + ".partial"));
        // The cache must not have recorded the chunk either, or a later request would be given a
        // path without a file.
        EXPECT_FALSE(await(cache.getAudioPath(0, c.documentId, voice.id, 1.0)).has_value());
        // The parts were made in the cache and handed out before the join failed.
        ASSERT_FALSE(parts.paths.isEmpty());
        // This shows that the failure came from the join: the first part still fitted into the
        // cache folder and was handed out from there.
        EXPECT_TRUE(parts.paths.first().startsWith(cacheFolder)) << parts.paths.first().toStdString();
        if (c.temporaryTakesIt) {
            ASSERT_TRUE(result) << failure.toStdString();
            EXPECT_TRUE(result->storageFull);
            EXPECT_TRUE(result->audioPath.startsWith(folders.temporaryFolder())) << result->audioPath.toStdString();
            // The copy in the temporary folder must hold the complete audio, equal to the
            // reference made where there was room.
            EXPECT_EQ(samplesOf(result->audioPath), samplesOf(reference.audioPath));
        } else {
            EXPECT_FALSE(result);
            EXPECT_TRUE(failure.startsWith("TtsSynthesisException: Failed to write WAV file to "))
                << failure.toStdString();
            EXPECT_TRUE(failure.endsWith("not even the temporary folder could take this passage's audio."))
                << failure.toStdString();
            EXPECT_TRUE(QDir(folders.temporaryFolder() + "/quillwave_tts")
                            .entryList({ "*.wav", "*.partial" }, QDir::Files)
                            .isEmpty());
        }
        // The parts had a receiver and are therefore still there. They are removed while the small
        // disk is mounted, because afterwards these paths no longer lead to them.
        for (const QString &part : std::as_const(parts.paths))
            QFile::remove(part);
        // The mount has to go before the fixture removes its folders. MNT_DETACH takes it out of
        // the tree at once, even if a file on it is still open.
        if (c.temporaryTakesIt)
            ::umount2(QFile::encodeName(cacheFolder).constData(), MNT_DETACH);
    }
}

} // namespace
