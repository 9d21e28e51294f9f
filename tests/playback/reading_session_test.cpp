// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_audio_player.h"
#include "support/fake_tts_engine.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives a ReadingSession through its states with a fake player and a fake engine, while the
// documents live in a real database. Tests script the fakes to hold, fail, hang or ignore
// requests, call the controller, and then compare the published states, the requests the fakes
// recorded and the saved reading position. Player events are sent by hand, so positions, durations
// and chunk ends come exactly when a test wants them. Calls that must overlap are wrapped in
// Running, which starts a task at once and lets the test finish it later. The fixture's list of
// states grows for the whole test unless it is cleared.
VoiceModel voice(const QString &id)
{
    return VoiceModel { .id = id,
                        .name = id,
                        .language = "en_US",
                        .modelPath = "/m/" + id + ".onnx",
                        .tokensPath = "/m/tokens.txt",
                        .dataDir = "/m/espeak-ng-data" };
}

// An audio session that fails its first configurations, as a platform might.
class FailingAudioSession : public AudioSession
{
public:
    int failuresLeft = 1;
    // A failed attempt has to be counted here, since the throw comes before the base class is
    // reached. Once the failures are used up, the base class does the work.
    QCoro::Task<> configure(AudioSessionConfiguration configuration) override
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            ++_configureCount;
            throw Exception(QStringLiteral("no audio session"));
        }
        co_await AudioSession::configure(std::move(configuration));
    }
};

// A task started now and finished later; the test drives the loop until it is done.
struct Running
{
    // The task begins running inside this constructor, up to its first suspension. The coroutine
    // keeps the address of this object, so a Running must not be moved or destroyed before it is
    // done.
    explicit Running(QCoro::Task<> task)
        : driver(run(std::move(task), this))
    {
    }
    // Takes the task by value so that it lives in the coroutine's own frame. An exception is
    // stored instead of escaping, and done is set on success and failure alike.
    static QCoro::Task<> run(QCoro::Task<> task, Running *self)
    {
        try {
            co_await task;
        } catch (...) {
            self->error = std::current_exception();
        }
        self->done = true;
    }
    // Returns false when the wait times out. A stored error is not rethrown, so a test that cares
    // has to look at it.
    bool finish()
    {
        return waitUntil([this] { return done; });
    }

    // Must be declared before driver. Members are initialised in order, and a task that ends at
    // once sets done during driver's initialisation; a later initialiser would put it back to
    // false.
    bool done = false;
    std::exception_ptr error;
    QCoro::Task<> driver;
};

PlaybackTimings shortTimings()
{
    // Short limits keep the failure tests quick. The 150 ms start limit also appears in the
    // expected error texts, so changing it means changing those.
    return PlaybackTimings { .startConfirmation = 150ms,
                             .loadLimit = 150ms,
                             .reloadLoadLimit = 200ms,
                             .fallbackReloadLimit = 200ms,
                             .readableFilePollInterval = 5ms,
                             .readableFilePolls = 20 };
}

class ReadingSessionTest : public ::testing::Test
{
public:
    // The controller is built in the body through makeController, so a test can replace it later
    // with the same wiring.
    ReadingSessionTest()
        : repository(folders.databasesFolder())
        , handler(player)
        , engine(QDir(folders.cacheFolder()).filePath("audio_cache"))
    {
        makeController();
    }

    // Replaces the controller while keeping the player, engine, database and recorded states. The
    // new one is constructed before the old one is destroyed, so both exist for a moment.
    void makeController(PlaybackTimings timings = shortTimings())
    {
        controller = std::make_unique<ReadingSession>(handler, player, repository, voice("en_US-amy-medium"), engine,
                                                      &session, timings);
        // The connection belongs to this controller and goes away with it. A test that builds its
        // own controller without this step gets no entries in states.
        QObject::connect(controller.get(), &ReadingSession::stateChanged, controller.get(),
                         [this](const PlaybackState &s) { states.push_back(s); });
    }

    // A document whose chunks have the given indexes (normally 0 … n-1) and texts "Chunk <i>".
    qint64 addDocument(QList<qint64> indexes, const QString &title = "Book")
    {
        const LocalDateTime now = LocalDateTime::now();
        // totalChunks is the number of rows and not the highest index plus one. The indexes { 0,
        // 1, 5 } give 3, which lets a test ask for an index that is in range but has no row.
        const qint64 id = await(repository.insertDocument(Document { .title = title,
                                                                     .originalFileName = title + ".txt",
                                                                     .fileType = FileType::txt,
                                                                     .localFilePath = "/x/" + title + ".txt",
                                                                     .importedAt = now,
                                                                     .updatedAt = now,
                                                                     .totalChunks = indexes.size() }));
        QList<TextChunk> chunks;
        for (qint64 index : indexes)
            chunks << TextChunk { .documentId = id,
                                  .chunkIndex = index,
                                  .text = QStringLiteral("Chunk  %1").arg(index) };
        // An empty list leaves a document that has no chunk rows at all.
        if (!chunks.isEmpty())
            await(repository.insertChunks(chunks));
        return id;
    }
    // A document whose chunks have these texts.
    qint64 addTexts(const QStringList &texts)
    {
        // The document row is written with a total of 0, and the chunks are added afterwards under
        // its id.
        const qint64 id = addDocument(QList<qint64> {});
        QList<TextChunk> chunks;
        for (qsizetype index = 0; index < texts.size(); ++index)
            chunks << TextChunk { .documentId = id, .chunkIndex = index, .text = texts[index] };
        await(repository.insertChunks(chunks));
        return id;
    }
    qint64 addDocument(int chunkCount)
    {
        QList<qint64> indexes;
        for (int i = 0; i < chunkCount; ++i)
            indexes << i;
        return addDocument(indexes);
    }

    // Goes to the database each time, so it shows what was really saved. The id must exist.
    Document document(qint64 id) { return *await(repository.getDocument(id)); }

    // Reduces the history to its statuses, for tests that care about the order of the stages and
    // not their details.
    std::vector<PlaybackStatus> statuses() const
    {
        std::vector<PlaybackStatus> result;
        for (const auto &s : states)
            result.push_back(s.status);
        return result;
    }
    // Needs at least one published state, as back() on an empty vector is undefined. It returns a
    // copy, which stays valid when more states arrive.
    PlaybackState last() const { return states.back(); }
    // Counts published states, not transitions: a position event republished while a chunk plays
    // adds one more.
    int countOf(PlaybackStatus status, qint64 chunk) const
    {
        return int(std::count_if(states.begin(), states.end(), [&](const PlaybackState &s) {
            return s.status == status && s.currentChunkIndex == chunk;
        }));
    }

    // Comes first because the repository and the engine are constructed from its paths.
    TempKnownFolders folders;
    DatabaseRepository repository;
    FakeAudioPlayer player;
    QuillwaveAudioHandler handler;
    FakeTtsEngine engine;
    AudioSession session;
    std::unique_ptr<ReadingSession> controller;
    std::vector<PlaybackState> states;
};

// "text [stage=…, elapsedMs=<n>, chunk=<i>]" with any whole number of milliseconds.
::testing::AssertionResult hasStageSuffix(const PlaybackState &state, const QString &text, const QString &stage,
                                          qint64 chunk)
{
    // Both texts are escaped, since messages contain dots and paths that would otherwise act as
    // pattern characters. The anchors demand the whole message, for example "Exception: x
    // [stage=play_start, elapsedMs=151, chunk=0]".
    const QRegularExpression pattern("^" + QRegularExpression::escape(text)
                                     + QStringLiteral(" \\[stage=%1, elapsedMs=\\d+, chunk=%2\\]$")
                                           .arg(QRegularExpression::escape(stage))
                                           .arg(chunk));
    if (state.status == PlaybackStatus::error && state.error && pattern.match(*state.error).hasMatch())
        return ::testing::AssertionSuccess();
    // Puts the whole state into the failure message, so a wrong status can be told from a wrong
    // text.
    return ::testing::AssertionFailure() << state.toString().toStdString();
}

} // namespace

TEST_F(ReadingSessionTest, PlaysAChunkThroughEveryStage)
{
    const qint64 id = addDocument(3);
    controller->setDocumentTitle("Moby Dick");
    await(controller->play(id, 1));

    // Exactly two states: the fake player has sent no position or duration yet, so nothing was
    // republished.
    ASSERT_EQ(statuses(), (std::vector { PlaybackStatus::synthesizing, PlaybackStatus::playing }));
    EXPECT_EQ(states[0], (PlaybackState { .status = PlaybackStatus::synthesizing, .currentChunkIndex = 1 }));
    EXPECT_EQ(states[1], (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1 }));

    // The engine got the prepared text with the current voice and speed, after initialising the default voice.
    ASSERT_EQ(engine.requests.size(), 1);
    // The stored text is "Chunk  1" with two spaces and no full stop. The prepared text has one
    // space and ends in a full stop.
    EXPECT_EQ(engine.requests[0].text, "Chunk 1.");
    EXPECT_EQ(engine.requests[0].voiceId, "en_US-amy-medium");
    EXPECT_EQ(engine.requests[0].speed, 1.0);
    EXPECT_EQ(engine.initializedModels, QList { voice("en_US-amy-medium") });

    // The player was stopped, loaded without preloading and asked to play.
    const QString path = engine.pathFor(id, 1, "en_US-amy-medium", 1.0);
    EXPECT_EQ(player.loadedPaths, QStringList { path });
    // False marks an ordinary load. The reload after an unconfirmed start passes true, which other
    // tests use to tell the two apart.
    EXPECT_EQ(player.preloadFlags, QList { false });
    // A lower bound, because the test needs a stop to have happened but not a particular number of
    // them.
    EXPECT_GE(player.stopRequests, 1);
    EXPECT_EQ(player.playRequests, 1);

    ASSERT_TRUE(handler.mediaItem().has_value());
    EXPECT_EQ(handler.mediaItem()->title, "Moby Dick");
    // The paragraph number counts from one, so index 1 of three chunks reads "2 of 3".
    EXPECT_EQ(handler.mediaItem()->artist, "Paragraph 2 of 3");
    EXPECT_EQ(session.configuration(), AudioSessionConfiguration::speech());

    // Events of the playing chunk are republished.
    player.emitPosition(400ms);
    player.emitDuration(2500ms);
    EXPECT_EQ(last(),
              (PlaybackState {
                  .status = PlaybackStatus::playing, .currentChunkIndex = 1, .position = 400ms, .duration = 2500ms }));
    player.emitDuration(std::nullopt); // an unknown duration does not clear a known one
    EXPECT_EQ(last().duration, 2500ms);

    // The session is configured once for the whole run.
    await(controller->play(id, 2));
    EXPECT_EQ(session.configureCount(), 1);
}

TEST_F(ReadingSessionTest, ClampsTheStartIndexToTheDocument)
{
    const qint64 id = addDocument(10);
    // With ten chunks the valid range is 0 to 9. The request for 10 is the first one past the end
    // and becomes 9, -3 becomes 0, and 4 is left as it is.
    const std::vector<std::pair<qint64, qint64>> cases { { 50, 9 }, { -3, 0 }, { 10, 9 }, { 4, 4 } };
    for (const auto &[requested, played] : cases) {
        await(controller->play(id, requested));
        EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = played }))
            << "requested " << requested;
    }
}

TEST_F(ReadingSessionTest, ADocumentWithoutChunksLeavesThePlayerAlone)
{
    const qint64 id = addDocument(QList<qint64> {});
    await(controller->play(id, 3));
    ASSERT_EQ(states.size(), 1u);
    // With no chunks there is no range to clamp to, so the error carries the requested index 3
    // unchanged.
    EXPECT_EQ(states[0],
              (PlaybackState { .status = PlaybackStatus::error,
                               .currentChunkIndex = 3,
                               .error = QStringLiteral("Document has no chunks") }));
    // None of the three counts can be negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(player.stopRequests + player.playRequests + int(player.loadedPaths.size()), 0);
    EXPECT_TRUE(engine.requests.isEmpty());
}

TEST_F(ReadingSessionTest, AMissingChunkRowIsReportedWithoutStage)
{
    const qint64 id = addDocument(QList<qint64> { 0, 1, 5 }); // three rows, but no index 2
    await(controller->play(id, 2));
    // Index 2 passes the clamp because the document has three rows, and the lookup is what fails.
    // The exact comparison also shows that no stage suffix was added.
    EXPECT_EQ(last(),
              (PlaybackState { .status = PlaybackStatus::error,
                               .currentChunkIndex = 2,
                               .error = QStringLiteral("Chunk not found") }));
    EXPECT_TRUE(engine.requests.isEmpty());
}

TEST_F(ReadingSessionTest, ASupersededRequestEndsSilently)
{
    const qint64 id = addDocument(5);
    // Holds just the first synthesis, so the later request for chunk 2 can run to its end while
    // chunk 1 is still waiting.
    engine.synthesesToHold = 1;
    Running first(controller->play(id, 1));
    // The second play must not start before this point, or the first would not yet be in the
    // middle of its synthesis.
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));

    await(controller->play(id, 2));
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 2 }));

    engine.releaseHeld();
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(countOf(PlaybackStatus::playing, 1), 0);
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 2 }));
    // Chunk 1 was synthesised after all, but its file never reached the player.
    EXPECT_EQ(player.loadedPaths, QStringList { engine.pathFor(id, 2, "en_US-amy-medium", 1.0) });

    // A superseded failure is dropped too.
    engine.synthesesToHold = 1;
    engine.synthesisFailure = "late failure";
    Running failing(controller->play(id, 3));
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));
    // Cleared while chunk 4 is made, so that one succeeds, and put back before the held call for
    // chunk 3 is released.
    engine.synthesisFailure.reset();
    await(controller->play(id, 4));
    engine.synthesisFailure = "late failure";
    engine.releaseHeld();
    ASSERT_TRUE(failing.finish());
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 4 }));
    EXPECT_EQ(countOf(PlaybackStatus::error, 3), 0);
}

TEST_F(ReadingSessionTest, ASupersededMissingChunkIsNotReported)
{
    const qint64 id = addDocument(QList<qint64> { 0, 1, 5 }); // no row for index 2
    // Holds the engine's start instead of a synthesis, because a chunk without a row never gets as
    // far as a synthesis request. The newer play takes over before the missing row can be
    // reported.
    engine.initializationsToHold = 1;
    Running missing(controller->play(id, 2));
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));
    await(controller->play(id, 0));
    engine.releaseHeld();
    ASSERT_TRUE(missing.finish());
    EXPECT_EQ(countOf(PlaybackStatus::error, 2), 0);
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
}

TEST_F(ReadingSessionTest, AStartNotConfirmedIsReloadedOnce)
{
    const qint64 id = addDocument(2);
    // The first play request has no effect, so the start limit runs out and the controller loads
    // the file again and asks a second time.
    player.ignoredPlayRequests = 1;
    await(controller->play(id, 0));

    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
    const QString path = engine.pathFor(id, 0, "en_US-amy-medium", 1.0);
    // The same path twice: this reload does not use a copy, unlike the retry after a failed load.
    EXPECT_EQ(player.loadedPaths, (QStringList { path, path }));
    EXPECT_EQ(player.preloadFlags, (QList { false, true }));
    EXPECT_EQ(player.playRequests, 2);
    EXPECT_TRUE(player.playing());
}

TEST_F(ReadingSessionTest, EveryFailureNamesItsStage)
{
    struct Case
    {
        const char *name;
        // Sets up the fakes for one failure and is run just before the document is played.
        std::function<void(ReadingSessionTest &)> script;
        QString text; // the failure's text form; "{path}" stands for the chunk's file, "{copy}" for a reload copy
        QString stage;
    };
    // Failures with a second attempt must be scripted twice to surface. One failed load is retried
    // from a copy, so failingLoads is 2; one ignored start leads to a reload, so
    // ignoredPlayRequests is 2.
    const std::vector<Case> cases {
        { "engine start", [](auto &t) { t.engine.initializeFailure = "model missing"; },
          "TtsSynthesisException: model missing", "tts_initialize" },
        { "synthesis", [](auto &t) { t.engine.synthesisFailure = "worker died"; }, "TtsSynthesisException: worker died",
          "synthesize" },
        { "load fails twice", [](auto &t) { t.player.failingLoads = 2; }, "Exception: cannot open {copy}",
          "audio_load" },
        { "load hangs", [](auto &t) { t.player.hangLoads = true; },
          "TimeoutException: Timed out while loading synthesized audio from {copy}.", "audio_load" },
        { "start never confirmed", [](auto &t) { t.player.ignoredPlayRequests = 2; },
          "TimeoutException: Playback did not start within 150 ms.", "play_start" },
        { "fallback reload hangs",
          [](auto &t) {
              // The ignored request forces the reload, which then hangs because it is a preloading
              // load. The first, ordinary load is not affected.
              t.player.ignoredPlayRequests = 1;
              t.player.hangPreloadingLoads = true;
          },
          "TimeoutException: Timed out while reloading audio for Windows fallback.", "play_start" },
    };
    // The cases share one controller and one set of fakes, so each begins by clearing what the one
    // before it may have left.
    for (const Case &c : cases) {
        ReadingSessionTest &t = *this;
        t.engine.initializeFailure.reset();
        t.engine.synthesisFailure.reset();
        t.player.failingLoads = 0;
        t.player.hangLoads = false;
        t.player.hangPreloadingLoads = false;
        t.player.ignoredPlayRequests = 0;
        // Cleared so that entry 0 is this case's first load and entry 1 its retry.
        t.player.loadedPaths.clear();
        c.script(t);
        const qint64 id = addDocument(2);
        await(controller->play(id, 1));
        player.releaseLoads(); // let hung loads end, their results are dropped

        QString text = c.text;
        text.replace("{path}", engine.pathFor(id, 1, "en_US-amy-medium", 1.0));
        if (text.contains("{copy}")) {
            ASSERT_GE(player.loadedPaths.size(), 2) << c.name;
            // The name of the copy is not known beforehand, so it is taken from the second load
            // and then put into the expected text.
            const QString copy = player.loadedPaths[1];
            EXPECT_TRUE(copy.contains("/reload_tmp/reload_")) << c.name;
            // The copy is still on disk after the failure.
            EXPECT_TRUE(QFileInfo::exists(copy)) << c.name;
            text.replace("{copy}", copy);
        }
        // The requested index 1 has to appear in the suffix as well, along with the stage.
        EXPECT_TRUE(hasStageSuffix(last(), text, c.stage, 1)) << c.name;

        // The controller stays usable after an error.
        t.engine.initializeFailure.reset();
        t.engine.synthesisFailure.reset();
        t.player.failingLoads = 0;
        t.player.hangLoads = false;
        t.player.hangPreloadingLoads = false;
        t.player.ignoredPlayRequests = 0;
        await(controller->play(id, 0));
        EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 })) << c.name;
    }
}

TEST_F(ReadingSessionTest, ALoadThatFailsOnceIsRetriedFromACopy)
{
    const qint64 id = addDocument(1);
    player.failingLoads = 1;
    await(controller->play(id, 0));
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
    ASSERT_EQ(player.loadedPaths.size(), 2);
    const QString original = engine.pathFor(id, 0, "en_US-amy-medium", 1.0);
    EXPECT_EQ(player.loadedPaths[0], original);
    // The copy goes into a reload_tmp folder beside the original file, under a name with at least
    // 16 digits.
    EXPECT_EQ(QFileInfo(player.loadedPaths[1]).path(), QFileInfo(original).path() + "/reload_tmp");
    EXPECT_TRUE(QFileInfo(player.loadedPaths[1]).fileName().contains(QRegularExpression("^reload_\\d{16,}\\.wav$")));
}

TEST_F(ReadingSessionTest, RejectedStartRequestsArePublished)
{
    const qint64 id = addDocument(1);
    // Stays set for the whole test, so the first play request and the one after the reload are
    // both rejected.
    player.playFailure = "device busy";
    await(controller->play(id, 0));

    std::vector<QString> errors;
    for (const auto &s : states)
        if (s.status == PlaybackStatus::error)
            errors.push_back(*s.error);
    // Each rejected request publishes an error of its own without ending the attempt. The third
    // error is the start limit running out, and it is the one that carries the stage.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Playback failed to start: Exception: device busy");
    EXPECT_EQ(errors[1], "Playback failed to start after fallback: Exception: device busy");
    EXPECT_TRUE(hasStageSuffix(last(), "TimeoutException: Playback did not start within 150 ms.", "play_start", 0));
}

TEST_F(ReadingSessionTest, AnAudioSessionFailureIsHarmlessAndRetried)
{
    FailingAudioSession failing;
    // Built by hand because makeController always passes the fixture's session. It has no
    // connection to states, so the test asks currentState() instead.
    controller = std::make_unique<ReadingSession>(handler, player, repository, voice("en_US-amy-medium"), engine,
                                                  &failing, shortTimings());
    const qint64 id = addDocument(2);
    await(controller->play(id, 0));
    EXPECT_EQ(controller->currentState().status, PlaybackStatus::playing);
    // The failed attempt left no configuration behind, yet the chunk plays.
    EXPECT_FALSE(failing.configuration().has_value());
    // The second play tries the configuration again and succeeds, and the third finds it done.
    // That makes two calls over three plays.
    await(controller->play(id, 1));
    await(controller->play(id, 0));
    EXPECT_EQ(failing.configureCount(), 2); // failed once, succeeded once, then never asked again
    EXPECT_TRUE(failing.configuration().has_value());
}

TEST_F(ReadingSessionTest, AdvancesOnItsOwnAndSavesTheEndOfTheDocument)
{
    const qint64 id = addDocument(3);
    await(controller->play(id, 0));
    for (qint64 chunk = 1; chunk < 3; ++chunk) {
        // Reports the end of the current audio. The controller then prepares the next chunk by
        // itself, which needs the event loop, hence the wait.
        player.finish();
        ASSERT_TRUE(waitUntil([&] {
            return controller->currentState().status == PlaybackStatus::playing
                && controller->currentState().currentChunkIndex == chunk;
        }));
        // The place is kept as each chunk starts, not only when the listener pauses or stops.
        ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == chunk; }));
    }
    player.finish();
    // One past the last index, 2, is saved when the document is finished.
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 3; }));
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 2, .finished = true }));
    EXPECT_DOUBLE_EQ(document(id).progressPercent, 100.0);
    EXPECT_EQ(engine.requests.size(), 3);
    // The end is published once, with no second idle state after the save.
    EXPECT_EQ(countOf(PlaybackStatus::idle, 2), 1);
}

TEST_F(ReadingSessionTest, AStaleCompletionDoesNotAdvance)
{
    const qint64 id = addDocument(3);
    await(controller->play(id, 0));

    // While chunk 1 is prepared, the end of chunk 0 arrives late.
    engine.synthesesToHold = 1;
    Running next(controller->play(id, 1));
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));
    // The end of the audio counts only for a chunk that is playing. Taken at face value here, it
    // would skip chunk 1 before it was heard.
    player.setState({ false, ProcessingState::completed });
    EXPECT_EQ(last().status, PlaybackStatus::synthesizing);

    // And once more while chunk 1 waits for the player to start it.
    player.ignoredPlayRequests = 1;
    // The zero timer delivers the completion after the publishing call has returned. As the first
    // play request is ignored, it arrives while the controller still waits for the start.
    QObject::connect(controller.get(), &ReadingSession::stateChanged, &player, [&](const PlaybackState &s) {
        if (s.status == PlaybackStatus::playing && s.currentChunkIndex == 1)
            QTimer::singleShot(0, &player, [&] { player.setState({ false, ProcessingState::completed }); });
    });
    engine.releaseHeld();
    ASSERT_TRUE(next.finish());
    // No preparation of chunk 2 means that neither late completion moved the reading on.
    EXPECT_EQ(countOf(PlaybackStatus::synthesizing, 2), 0);
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1 }));
}

TEST_F(ReadingSessionTest, ACompletionAfterStopIsIgnored)
{
    const qint64 id = addDocument(3);
    await(controller->play(id, 0));
    await(controller->stop());
    await(controller->resume()); // nothing: stopped is not paused
    // Makes the player look as if it were playing again, so the completion that follows is a full
    // one and has to be ignored because of the stop.
    player.setState({ true, ProcessingState::ready });
    player.finish();
    EXPECT_EQ(last().status, PlaybackStatus::idle);
    EXPECT_EQ(engine.requests.size(), 1);
}

TEST_F(ReadingSessionTest, PauseResumeAndStop)
{
    const qint64 id = addDocument(4);
    await(controller->play(id, 2));
    player.emitDuration(3000ms);
    player.emitPosition(1200ms);

    await(controller->pause());
    EXPECT_EQ(last(),
              (PlaybackState {
                  .status = PlaybackStatus::paused, .currentChunkIndex = 2, .position = 1200ms, .duration = 3000ms }));
    EXPECT_EQ(player.pauseRequests, 1);
    // Pausing saves the position without waiting for a stop.
    EXPECT_EQ(document(id).currentChunkIndex, 2);
    player.emitPosition(1300ms); // position events count only while playing
    EXPECT_EQ(last().position, 1200ms);

    const int playsBefore = player.playRequests;
    await(controller->resume());
    EXPECT_EQ(last().status, PlaybackStatus::playing);
    EXPECT_EQ(player.playRequests, playsBefore + 1);
    // Comparing the number of states shows that the second resume publishes nothing, not even a
    // repeat of the same state.
    const size_t published = states.size();
    await(controller->resume()); // while playing: nothing
    EXPECT_EQ(states.size(), published);

    await(controller->nextChunk());
    await(controller->stop());
    // The position and duration of chunk 2 are gone: moving to another chunk starts with fresh
    // values.
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 3 }));
    EXPECT_EQ(document(id).currentChunkIndex, 3);
    // Index 3 of 4 chunks is 3 / 4, or 75 percent. Only an index of 4, past the end, would give
    // 100.
    EXPECT_DOUBLE_EQ(document(id).progressPercent, 75.0);
}

TEST_F(ReadingSessionTest, StopKeepsTheDuration)
{
    const qint64 id = addDocument(1);
    await(controller->play(id, 0));
    player.emitDuration(3000ms);
    player.emitPosition(1000ms);
    await(controller->stop());
    // The position goes back to its default of zero while the known length of the chunk stays.
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 0, .duration = 3000ms }));
}

TEST_F(ReadingSessionTest, PauseWhileSynthesisingDoesNothing)
{
    const qint64 id = addDocument(2);
    engine.synthesesToHold = 1;
    Running play(controller->play(id, 1));
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));
    // There is no sound to pause yet, so the request is dropped and not remembered: the chunk
    // plays as soon as its audio is ready.
    await(controller->pause());
    EXPECT_EQ(last().status, PlaybackStatus::synthesizing);
    EXPECT_EQ(player.pauseRequests, 0);
    engine.releaseHeld();
    ASSERT_TRUE(play.finish());
    EXPECT_EQ(last().status, PlaybackStatus::playing);
}

TEST_F(ReadingSessionTest, StopWhileSynthesisingStillCachesTheFileButDoesNotPlay)
{
    const qint64 id = addDocument(2);
    engine.synthesesToHold = 1;
    Running play(controller->play(id, 1));
    ASSERT_TRUE(waitUntil([&] { return engine.heldNow == 1; }));
    await(controller->stop());
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 1 }));
    // Stop saves the chunk being prepared, though none of it has been heard.
    EXPECT_EQ(document(id).currentChunkIndex, 1);

    engine.releaseHeld();
    ASSERT_TRUE(play.finish());
    EXPECT_EQ(last().status, PlaybackStatus::idle);
    EXPECT_EQ(countOf(PlaybackStatus::playing, 1), 0);
    EXPECT_TRUE(player.loadedPaths.isEmpty());
    // The finished synthesis is left in the cache even though its request was cancelled.
    EXPECT_TRUE(QFileInfo::exists(engine.pathFor(id, 1, "en_US-amy-medium", 1.0)));
}

TEST_F(ReadingSessionTest, ResumeAfterAnErrorDoesNothing)
{
    const qint64 id = addDocument(1);
    engine.synthesisFailure = "boom";
    await(controller->play(id, 0));
    ASSERT_EQ(last().status, PlaybackStatus::error);
    const size_t published = states.size();
    await(controller->resume());
    await(controller->pause());
    // Neither call published a state, so the error remains the last thing the listener sees.
    EXPECT_EQ(states.size(), published);
    EXPECT_EQ(player.playRequests, 0);
}

TEST_F(ReadingSessionTest, NextChunkAtTheEndStopsAndSavesTheEnd)
{
    const qint64 id = addDocument(3);
    await(controller->play(id, 2));
    const int stopsBefore = player.stopRequests;
    await(controller->nextChunk());
    EXPECT_EQ(player.stopRequests, stopsBefore + 1);
    // The published index stays on the last chunk, 2, while the database gets 3 for a document
    // read to its end.
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 2, .finished = true }));
    EXPECT_EQ(document(id).currentChunkIndex, 3);
    EXPECT_DOUBLE_EQ(document(id).progressPercent, 100.0);
}

TEST_F(ReadingSessionTest, PreviousChunkMovesBackOrRestartsTheFirst)
{
    const qint64 id = addDocument(3);
    await(controller->nextChunk()); // no document yet: nothing
    await(controller->previousChunk());
    EXPECT_TRUE(states.empty());

    await(controller->play(id, 1));
    await(controller->previousChunk());
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
    // One synthesis for chunk 1 and one for chunk 0: moving back to another chunk prepares it like
    // any other.
    EXPECT_EQ(engine.requests.size(), 2);

    // At the first chunk while playing: back to zero without a new synthesis.
    player.emitPosition(900ms);
    await(controller->previousChunk());
    // The list holds every seek so far, so this one to zero is also the first of the test.
    EXPECT_EQ(player.seeks, QList { 0ms });
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
    EXPECT_EQ(engine.requests.size(), 2);

    // While paused it also starts playing again.
    player.emitPosition(500ms);
    await(controller->pause());
    const int playsBefore = player.playRequests;
    await(controller->previousChunk());
    // A seek alone would leave a paused player silent, so one more play request is needed.
    EXPECT_EQ(player.playRequests, playsBefore + 1);
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
}

TEST_F(ReadingSessionTest, SpeedVoiceAndStorageReachTheNextChunk)
{
    const qint64 id = addDocument(3);
    controller->setSpeed(1.5);
    controller->setSpeed(1.6); // not a valid speed: ignored
    // NaN compares unequal to everything, so it must be turned down as well. The speed stays at
    // 1.5.
    controller->setSpeed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(controller->speed(), 1.5);
    controller->setVoiceModel(voice("en_GB-alan-medium"));
    EXPECT_EQ(controller->voiceId(), "en_GB-alan-medium");
    engine.storageFull = true;

    await(controller->play(id, 0));
    EXPECT_EQ(engine.requests.back().speed, 1.5);
    EXPECT_EQ(engine.requests.back().voiceId, "en_GB-alan-medium");
    EXPECT_EQ(engine.initializedModels.back(), voice("en_GB-alan-medium"));
    // Full storage is reported as a flag on the playing state and does not stop the chunk from
    // being read.
    EXPECT_EQ(last(),
              (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0, .storageFull = true }));
    // Voice and speed are both part of the cache path, so a change of either leads to a different
    // file.
    EXPECT_EQ(player.loadedPaths.back(), engine.pathFor(id, 0, "en_GB-alan-medium", 1.5));

    // Without a model the root may set the voice id alone; synthesis uses the default model.
    makeController();
    controller->setVoiceId("custom-voice");
    await(controller->play(id, 1));
    EXPECT_EQ(engine.requests.back().voiceId, "custom-voice");
    EXPECT_EQ(engine.initializedModels.back(), voice("en_US-amy-medium"));
}

TEST_F(ReadingSessionTest, AFailureOutsideTheStagesOfAnAdvanceIsReported)
{
    const qint64 id = addDocument(2);
    await(controller->play(id, 0));
    // A listener that fails on the next chunk's first state breaks the advance before its stages begin.
    bool thrown = false;
    QObject::connect(controller.get(), &ReadingSession::stateChanged, &player, [&](const PlaybackState &s) {
        if (!thrown && s.status == PlaybackStatus::synthesizing && s.currentChunkIndex == 1) {
            thrown = true;
            throw Exception(QStringLiteral("listener failed"));
        }
    });
    player.finish();
    ASSERT_TRUE(waitUntil([&] { return last().status == PlaybackStatus::error; }));
    // The text has its own prefix and no stage suffix, as no stage had begun.
    EXPECT_EQ(last(),
              (PlaybackState { .status = PlaybackStatus::error,
                               .currentChunkIndex = 1,
                               .error = QStringLiteral("TTS synthesis failed: Exception: listener failed") }));

    // The advance guard was released: the next chunk plays again.
    await(controller->play(id, 0));
    player.finish();
    ASSERT_TRUE(waitUntil(
        [&] { return last() == PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1 }; }));
}

TEST_F(ReadingSessionTest, AFailedSaveAtTheEndDoesNotStopLaterAdvances)
{
    // Atomic, so it can be switched here while the hook reads it wherever the repository runs its
    // writes.
    std::atomic<bool> failSaves = true;
    // Only saves of the reading position fail. The inserts for the document and its chunks use
    // other operation names and still work.
    repository.setWriteFaultHook([&](const QString &operation, int) {
        if (failSaves && operation.startsWith("save reading position"))
            throw std::runtime_error("disk full");
    });
    const qint64 id = addDocument(2);
    await(controller->play(id, 1));
    player.finish();
    // Checked without a wait: the end is published as soon as the audio finishes, before the
    // outcome of the save is known.
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 1, .finished = true }));
    // Give the failing save time to come back.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 200; }, 1000);
    // Still the initial 0, because the save at the start of chunk 1 failed as well as the one at
    // the end.
    EXPECT_EQ(document(id).currentChunkIndex, 0);

    failSaves = false;
    await(controller->play(id, 0));
    player.finish();
    ASSERT_TRUE(waitUntil(
        [&] { return last() == PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1 }; }));
}

TEST_F(ReadingSessionTest, WhatHappensDuringTheStartWaitIsNotUndoneByTheReload)
{
    // Each case starts chunk 0 on a player that ignores the first play request, acts while the
    // controller waits for the start, and expects no reload of chunk 0 afterwards.
    struct Case
    {
        const char *name;
        // The functions return the controller's own task and capture nothing, so nothing has to
        // outlive the call.
        std::function<QCoro::Task<>(ReadingSession &, qint64)> act;
        PlaybackState expected;
        bool playerPlaying;
    };
    const std::vector<Case> cases {
        { "newer chunk", [](ReadingSession &c, qint64 id) { return c.play(id, 1); },
          PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1 }, true },
        { "stop", [](ReadingSession &c, qint64) { return c.stop(); },
          PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 0 }, false },
        { "pause", [](ReadingSession &c, qint64) { return c.pause(); },
          PlaybackState { .status = PlaybackStatus::paused, .currentChunkIndex = 0 }, false },
    };
    for (const Case &c : cases) {
        const qint64 id = addDocument(3);
        player.loadedPaths.clear();
        player.preloadFlags.clear();
        player.ignoredPlayRequests = 1;
        // Cleared so that the wait below counts this case's playing state and not one from an
        // earlier case.
        states.clear();
        Running first(controller->play(id, 0));
        // The playing state is published before the start is confirmed, so seeing it means the
        // controller is inside the start wait.
        ASSERT_TRUE(waitUntil([&] { return countOf(PlaybackStatus::playing, 0) == 1; })) << c.name;
        await(c.act(*controller, id));
        ASSERT_TRUE(first.finish()) << c.name;
        // Only a reload passes true, so its absence shows that chunk 0 was not loaded a second
        // time.
        EXPECT_FALSE(player.preloadFlags.contains(true)) << c.name << ": chunk 0 was reloaded";
        EXPECT_EQ(last(), c.expected) << c.name;
        EXPECT_EQ(player.playing(), c.playerPlaying) << c.name;
        // Brings the player back to rest, so the next case does not begin with sound from this
        // one.
        await(controller->stop());
    }
}

TEST_F(ReadingSessionTest, PreviousChunkAtTheStartAfterStopOrErrorPreparesTheChunkAgain)
{
    const qint64 id = addDocument(2);
    await(controller->play(id, 0));
    await(controller->stop());
    const auto loadsBefore = player.loadedPaths.size();
    await(controller->previousChunk());
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
    // After a stop there is no loaded audio to seek in, so the chunk is loaded again.
    EXPECT_EQ(player.loadedPaths.size(), loadsBefore + 1);
    EXPECT_TRUE(player.playing());

    engine.synthesisFailure = "boom";
    await(controller->play(id, 0));
    ASSERT_EQ(last().status, PlaybackStatus::error);
    engine.synthesisFailure.reset();
    // An error is treated like a stop: the chunk is prepared anew and not restarted by a seek.
    await(controller->previousChunk());
    EXPECT_EQ(last(), (PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0 }));
}

// Three sentences; "Second" starts at 16, "Third" at 41, its "one." at 47.
const QString ThreeSentences = QStringLiteral("First one here. Second sentence is this. Third one.");

TEST_F(ReadingSessionTest, ReadingFromAWordStartsAtItsSentenceAndCountsInTheChunksOffsets)
{
    const qint64 id = addTexts({ ThreeSentences, "Next chunk." });
    // Offset 20 lies in the sentence that begins at 16, so reading starts at 16 and not in the
    // middle of it.
    await(controller->play(id, 0, 20)); // "sentence"
    ASSERT_EQ(last().status, PlaybackStatus::playing);
    // Only the rest of the chunk is made, kept apart from the whole chunk's audio.
    ASSERT_EQ(engine.requests.size(), 1);
    EXPECT_TRUE(engine.requests[0].text.startsWith("Second sentence is this."))
        << engine.requests[0].text.toStdString();
    // The start offset is added to the voice id, so the shortened audio gets a cache file of its
    // own and cannot be mistaken for the whole chunk.
    EXPECT_EQ(engine.requests[0].voiceId, "en_US-amy-medium~from16");
    EXPECT_EQ(player.loadedPaths.last(), engine.pathFor(id, 0, "en_US-amy-medium~from16", 1.0));
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 16 }));

    // The word times cover the whole chunk: the words before the start are over at once.
    player.emitDuration(6000ms);
    // Nine words in the whole chunk. The three of the first sentence end at 0 because they are not
    // in this audio, and the last one ends with the audio at 6000 ms.
    ASSERT_EQ(last().wordEnds.size(), 9);
    EXPECT_EQ(last().wordEnds.mid(0, 3), (QList<qint64> { 0, 0, 0 }));
    EXPECT_EQ(last().wordEnds.last(), 6000);
    player.emitPosition(10ms);
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 16 }));
    player.emitPosition(5990ms);
    // Just before the end the last word is being spoken, and its offset counts from the start of
    // the chunk, not from the shortened text.
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 47 }));
    await(controller->pause());
    EXPECT_EQ(document(id).currentChunkIndex, 0);
    // The exact word is saved, not the start of its sentence.
    EXPECT_EQ(document(id).currentCharOffset, 47);

    // Inside the first sentence, or past the text: the whole chunk, and the last sentence.
    await(controller->play(id, 0, 3));
    // Offset 3 is in the first sentence, which begins at 0, so the ordinary voice id without a
    // suffix is used. Offset 500 is past the 51 characters of the text and falls back to the last
    // sentence, at 41.
    EXPECT_EQ(engine.requests.last().voiceId, "en_US-amy-medium");
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 0 }));
    await(controller->play(id, 0, 500));
    EXPECT_EQ(engine.requests.last().voiceId, "en_US-amy-medium~from41");
}

TEST_F(ReadingSessionTest, ASpeedChangeIsMadeAgainFromTheSentenceBeingSpoken)
{
    const qint64 id = addTexts({ ThreeSentences });
    await(controller->play(id, 0));
    player.emitDuration(6000ms);
    // By the estimated weights the second sentence runs from 6000 * 17 / 55, about 1854 ms, to
    // 6000 * 42 / 55, about 4581 ms.
    player.emitPosition(2500ms); // in the second sentence
    const qsizetype spoken = controller->position().characterOffset;
    ASSERT_GE(spoken, 16);
    ASSERT_LT(spoken, 41);
    controller->setSpeed(1.5);
    // setSpeed returns before the new audio exists, so the test waits for both the second request
    // and the playing state.
    ASSERT_TRUE(waitUntil([&] { return engine.requests.size() == 2 && last().status == PlaybackStatus::playing; }));
    EXPECT_EQ(engine.requests[1].speed, 1.5);
    EXPECT_EQ(engine.requests[1].voiceId, "en_US-amy-medium~from16");
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 16 }));
}

TEST_F(ReadingSessionTest, SentenceStepsSeekInMadeAudioAndGoAcrossChunks)
{
    const qint64 id = addTexts({ ThreeSentences, "Next chunk. Its end." });
    await(controller->play(id, 0));
    // Estimated word ends (weights 5 3 9 | 6 8 2 9 | 5 8 of 55): "Second" begins after 60000 * 17 / 55.
    player.emitDuration(60000ms);
    // The next sentence begins one millisecond after the last word before it ends. Weight 17 gives
    // 18545 + 1 = 18546 ms, and weight 42 gives 45818 + 1 = 45819 ms.
    const auto startOf = [](qint64 weight) { return std::chrono::milliseconds(60000 * weight / 55 + 1); };

    await(controller->nextSentence());
    EXPECT_EQ(player.seeks.last(), startOf(17));
    EXPECT_EQ(last().position, startOf(17));
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 16 }));
    // Just after a sentence's start, back is the sentence before.
    await(controller->previousSentence());
    // The first sentence starts at exactly 0, without the extra millisecond.
    EXPECT_EQ(player.seeks.last(), 0ms);
    await(controller->nextSentence());
    await(controller->nextSentence());
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 41 }));
    // Well into it, back restarts it.
    player.emitPosition(startOf(42) + 2500ms);
    await(controller->previousSentence());
    EXPECT_EQ(player.seeks.last(), startOf(42));
    EXPECT_EQ(engine.requests.size(), 1); // every step so far was a seek

    // Past the last sentence: the next chunk; back from its first: the last sentence before.
    await(controller->nextSentence());
    EXPECT_EQ(last().currentChunkIndex, 1);
    await(controller->previousSentence());
    EXPECT_EQ(last().status, PlaybackStatus::playing);
    EXPECT_EQ(last().currentChunkIndex, 0);
    // Going back into chunk 0 makes just its last sentence, under its own voice id, so reading
    // starts there without a seek.
    EXPECT_EQ(engine.requests.last().voiceId, "en_US-amy-medium~from41");
    EXPECT_EQ(controller->position(), (ReadingPosition { 0, 41 }));
}

TEST_F(ReadingSessionTest, TwentyQuickStepsEndWithOneSound)
{
    const qint64 id = addTexts({ ThreeSentences, ThreeSentences, ThreeSentences });
    await(controller->play(id, 2));
    // The first play already loaded and started one file, so the checks at the end compare against
    // these counts.
    const qsizetype loads = player.loadedPaths.size();
    const int plays = player.playRequests;
    // More than the twenty presses can use, so no step gets its audio before all of them have been
    // made.
    engine.synthesesToHold = 100;
    // Each Running is held by pointer because its coroutine keeps its address, and a growing
    // vector would otherwise move it.
    std::vector<std::unique_ptr<Running>> presses;
    // Presses 2, 5, 8, 11, 14 and 17 go forward, six in all, and the other fourteen go back. None
    // is awaited before the next.
    for (int press = 0; press < 20; ++press)
        presses.push_back(
            std::make_unique<Running>(press % 3 == 2 ? controller->nextSentence() : controller->previousSentence()));
    // Every press has either made way for a later one or is waiting for its audio.
    ASSERT_TRUE(waitUntil([&] {
        const auto done = std::count_if(presses.cbegin(), presses.cend(), [](const auto &p) { return p->done; });
        return done + engine.heldNow == 20;
    }));
    // Set to 0 before the release, so a synthesis that starts afterwards is not held as well.
    engine.synthesesToHold = 0;
    engine.releaseHeld();
    for (auto &press : presses) {
        ASSERT_TRUE(press->finish());
        // A step that was overtaken ends normally, without an exception for its caller.
        EXPECT_FALSE(press->error);
    }
    ASSERT_TRUE(waitUntil([&] { return last().status == PlaybackStatus::playing; }));
    // Only the last step was loaded and played; the others ended silently.
    EXPECT_EQ(player.loadedPaths.size(), loads + 1);
    EXPECT_EQ(player.playRequests, plays + 1);
    for (const PlaybackState &state : states)
        EXPECT_NE(state.status, PlaybackStatus::error) << state.toString().toStdString();
}
