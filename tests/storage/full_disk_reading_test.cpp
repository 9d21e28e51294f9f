// SPDX-License-Identifier: GPL-3.0-or-later
// Reading on a machine whose storage cannot take what the program writes: the database refuses
// the reading position or a setting, the audio cache refuses the synthesised audio. Reading goes
// on, the user is told once in plain words, nothing stored is lost, and audio that went to the
// temporary folder is gone once it has been played.
#include "models/storage_exceptions.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "playback/temporary_audio_sweeper.h"
#include "providers/reader_provider.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/real_playback.h"
#include "support/seed_document.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace std::chrono_literals;

namespace {

// A write refused by the storage, as SQLite reports it.
struct StorageFault
{
    const char *name;
    int code;
    int systemErrno;
    const char *noticeSays; // what the reader's notice names as the reason
};

const StorageFault StorageFaults[] = {
    { "disk full", SQLITE_FULL, 0, "the disk that holds the library is full" },
    { "file size limit", SQLITE_IOERR_WRITE, EFBIG, "the disk that holds the library is full" },
    { "read-only file", SQLITE_READONLY, 0, "the library cannot be written to" },
    { "read-only disk", SQLITE_IOERR_WRITE, EROFS, "the library cannot be written to" },
    { "locked too long", SQLITE_BUSY, 0, "another program is using the library" },
};

void failWrites(DatabaseRepository &repository, const StorageFault &fault)
{
    repository.setWriteFaultHook([&fault](const QString &, int) {
        throw SqliteException(QStringLiteral("simulated (code %1) while executing: UPDATE x").arg(fault.code),
                              fault.code, fault.systemErrno);
    });
}

// Every notice the reader queued, in order, each taken as a screen takes it.
QStringList takeNotices(ReaderProvider &reader)
{
    QStringList notices;
    while (!reader.notice().isEmpty()) {
        notices << reader.notice();
        reader.noticeShown();
    }
    return notices;
}

bool sameSettings(const AppSettings &a, const AppSettings &b)
{
    return a.speechRate == b.speechRate && a.selectedVoice == b.selectedVoice && a.theme == b.theme
        && a.fontSize == b.fontSize && a.sleepTimerEnabled == b.sleepTimerEnabled
        && a.sleepTimerMinutes == b.sleepTimerMinutes;
}

const QString PositionNotice = QStringLiteral("Your reading position cannot be saved: ");

} // namespace

TEST(FullDiskReading, AReadingPositionThatCannotBeSavedIsToldOnceAndReadingGoesOn)
{
    for (const StorageFault &fault : StorageFaults) {
        SCOPED_TRACE(fault.name);
        ReadingModels models;
        ReaderProvider &reader = models.reader;
        const qint64 id = seedDocument(models.repository, { .chunks = 4, .currentChunkIndex = 1 });
        const Document before = *await(models.repository.getDocument(id));

        // Opening stamps the place: refused, the document opens all the same.
        failWrites(models.repository, fault);
        await(reader.openDocument(id, ReaderProvider::OpenMode::continueReading));
        ASSERT_TRUE(reader.hasDocument());
        EXPECT_FALSE(reader.errorMessage().has_value()) << reader.errorMessage()->toStdString();

        // Reading, moving on and pausing all store the place; each is refused, none stops reading.
        reader.requestPlay();
        ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
        await(reader.nextChunk());
        ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
        EXPECT_EQ(models.controller.currentState().currentChunkIndex, 2);
        await(reader.pause());
        EXPECT_EQ(models.controller.currentState().status, PlaybackStatus::paused);
        await(reader.resume());
        await(reader.stop());
        EXPECT_EQ(models.controller.currentState().status, PlaybackStatus::idle) << "a refused save is no error";
        EXPECT_TRUE(reader.playbackError().isEmpty()) << reader.playbackError().toStdString();

        const QStringList notices = takeNotices(reader);
        ASSERT_EQ(notices.size(), 1) << notices.join(" | ").toStdString();
        EXPECT_TRUE(notices.first().startsWith(PositionNotice + fault.noticeSays)) << notices.first().toStdString();
        EXPECT_TRUE(notices.first().contains("Reading goes on"));

        // Nothing stored was lost, and once the storage takes writes again the place is kept.
        models.repository.setWriteFaultHook({});
        const Document unchanged = *await(models.repository.getDocument(id));
        EXPECT_EQ(unchanged.currentChunkIndex, before.currentChunkIndex);
        EXPECT_EQ(unchanged.title, before.title);
        EXPECT_EQ(await(models.repository.getChunkCount(id)), 4);
        reader.requestPlay();
        ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
        ASSERT_TRUE(waitUntil([&] { return await(models.repository.getDocument(id))->currentChunkIndex == 2; }));

        // A new episode of trouble is told again, once.
        failWrites(models.repository, fault);
        await(reader.nextChunk());
        ASSERT_TRUE(waitUntil([&] { return !reader.notice().isEmpty(); }));
        await(reader.stop());
        EXPECT_EQ(takeNotices(reader).size(), 1);
        models.repository.setWriteFaultHook({});
    }
}

TEST(FullDiskReading, AnotherFailureToSaveThePositionIsStillReported)
{
    // Only the storage's refusals are notices: anything else stays the error it was.
    ReadingModels models;
    const qint64 id = seedDocument(models.repository, { .chunks = 2 });
    await(models.reader.openDocument(id));
    models.reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    models.repository.setWriteFaultHook([](const QString &, int) { throw Exception("no such table"); });
    models.reader.requestPause();
    ASSERT_TRUE(waitUntil([&] { return !models.reader.playbackError().isEmpty(); }));
    EXPECT_TRUE(models.reader.playbackError().startsWith("Failed to pause: "));
    EXPECT_TRUE(models.reader.notice().isEmpty());
}

TEST(FullDiskReading, AudioThatCannotBeKeptIsToldOncePerEpisodeOfReading)
{
    ReadingModels models;
    ReaderProvider &reader = models.reader;
    models.engine.storageFull = true;
    const qint64 id = seedDocument(models.repository, { .chunks = 4 });
    await(reader.openDocument(id));
    reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    await(reader.nextChunk());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    await(reader.pause());
    await(reader.resume());
    QStringList notices = takeNotices(reader);
    ASSERT_EQ(notices.size(), 1) << notices.join(" | ").toStdString();
    EXPECT_EQ(notices.first(),
              "Storage is full, so the audio is not being kept. Reading goes on; free some disk "
              "space to keep it for next time.");

    // Reading stopped and started again: a new episode, told again; reading from the cache is not.
    await(reader.stop());
    reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(takeNotices(reader).size(), 1);
    await(reader.stop());
    models.engine.storageFull = false;
    reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_TRUE(takeNotices(reader).isEmpty());
}

TEST(FullDiskReading, ASettingThatCannotBeStoredSaysSoAndTheOldValueStaysInEffect)
{
    struct Change
    {
        const char *name;
        std::function<void(SettingsProvider &)> request;
        const char *says;
    };
    const Change changes[] = {
        { "speed", [](SettingsProvider &s) { s.requestSpeed(2.0); }, "The speed was not changed." },
        { "voice", [](SettingsProvider &s) { s.requestVoice("en_GB-alan-medium"); }, "The voice was not changed." },
        { "theme", [](SettingsProvider &s) { s.requestTheme("dark"); }, "The theme was not changed." },
        { "font size", [](SettingsProvider &s) { s.requestIncreaseFontSize(); }, "The text size was not changed." },
        { "sleep timer", [](SettingsProvider &s) { s.requestSleepTimerEnabled(true); },
          "The sleep timer was not changed." },
        { "sleep minutes", [](SettingsProvider &s) { s.requestSleepTimerMinutes(30); },
          "The sleep timer was not changed." },
    };
    const StorageFault &full = StorageFaults[0];
    const StorageFault &readOnly = StorageFaults[2];
    for (const StorageFault *fault : { &full, &readOnly }) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(fault->name) + ", " + change.name);
            ReadingModels models;
            SettingsProvider &settings = models.settings;
            settings.setAvailableVoiceModels({ VoiceModel { .id = "en_US-amy-medium", .name = "Amy" },
                                               VoiceModel { .id = "en_GB-alan-medium", .name = "Alan" } });
            await(settings.loadSettings());
            const AppSettings before = settings.settings();
            const double speedBefore = models.controller.speed();
            const QString voiceBefore = models.controller.voiceId();

            QSignalSpy told(&settings, &SettingsProvider::changeNotStored);
            failWrites(models.repository, *fault);
            change.request(settings);
            ASSERT_TRUE(waitUntil([&] { return told.count() > 0; }));
            const QString message = told.first().first().toString();
            EXPECT_TRUE(message.startsWith(change.says)) << message.toStdString();
            EXPECT_TRUE(message.contains(userTextOf(SqliteException("x", fault->code, fault->systemErrno))))
                << message.toStdString();

            // What is shown is what is in effect: the old value, in the model and in playback.
            EXPECT_TRUE(sameSettings(settings.settings(), before));
            EXPECT_EQ(models.controller.speed(), speedBefore);
            EXPECT_EQ(models.controller.voiceId(), voiceBefore);
            models.repository.setWriteFaultHook({});
            EXPECT_TRUE(sameSettings(await(models.repository.getSettings()), before));
            EXPECT_EQ(told.count(), 1);

            // With the storage back, the same change is made and nothing more is said.
            change.request(settings);
            ASSERT_TRUE(waitUntil([&] { return !sameSettings(settings.settings(), before); }));
            EXPECT_EQ(told.count(), 1);
        }
    }
}

namespace {

// Every real part: the database, the synthesis worker with the test voice, the audio cache and
// libmpv with the null output, with the sweeper and the reader as the application wires them.
class FullCacheTest : public ::testing::Test, protected RealPlayback
{
protected:
    FullCacheTest()
    {
        reader.setAudioCacheFolder(folders.cacheFolder() + "/audio_cache");
        // After the sweeper's: each state is seen once the sweeper has acted on it.
        QObject::connect(&controller, &ReadingSession::stateChanged, &controller, [this](const PlaybackState &s) {
            states.push_back(s);
            if (s.status == PlaybackStatus::playing && s.currentChunkIndex > 0)
                leftBehind << temporaryFiles(
                    QStringLiteral("tmp_chunk_%1_%2_*").arg(documentId).arg(s.currentChunkIndex - 1));
        });
    }

    QStringList temporaryFiles(const QString &stem = QStringLiteral("tmp_chunk_*")) const
    {
        return QDir(folders.temporaryFolder() + "/quillwave_tts")
            .entryList({ stem + ".wav", stem + ".words" }, QDir::Files);
    }
    QString cacheFolder() const { return folders.cacheFolder() + QStringLiteral("/audio_cache/%1").arg(documentId); }
    QString cachedPath(qint64 chunk) const
    {
        return CacheManager::derivePath(folders.cacheFolder() + "/audio_cache", chunk, documentId,
                                        SpeechBuild::unpackedVoice(folders).id, 1.0);
    }

    TemporaryAudioSweeper sweeper { controller, cache };
    ReaderProvider reader { repository, controller };
    std::vector<PlaybackState> states;
    qint64 documentId = 0;
    QStringList leftBehind;
};

} // namespace

TEST_F(FullCacheTest, AnUnwritableCacheReadsFromTheTemporaryFolderAndLeavesNothingBehind)
{
    documentId = seedDocument(repository, { .chunks = 3, .textPrefix = "Call me Ishmael, paragraph" });
    // Another document's cached audio, which no fault may cost.
    const QString kept = folders.cacheFolder() + "/audio_cache/999/chunk_0_1.0x_en_US-amy-medium.wav";
    QDir().mkpath(QFileInfo(kept).path());
    QFile(kept).open(QIODevice::WriteOnly);

    enum class Fault
    {
        FolderIsAFile, // the document's cache folder cannot be made
        WavPathTaken, // the folder is there, but the worker cannot write the first two chunks' files
    };
    for (const Fault fault : { Fault::FolderIsAFile, Fault::WavPathTaken }) {
        SCOPED_TRACE(fault == Fault::FolderIsAFile ? "folder is a file" : "wav path taken");
        QDir(cacheFolder()).removeRecursively();
        QFile::remove(cacheFolder());
        states.clear();
        leftBehind.clear();
        if (fault == Fault::FolderIsAFile) {
            QDir().mkpath(QFileInfo(cacheFolder()).path());
            QFile(cacheFolder()).open(QIODevice::WriteOnly);
        } else {
            QDir().mkpath(cachedPath(0));
            QDir().mkpath(cachedPath(1));
        }

        await(reader.openDocument(documentId, ReaderProvider::OpenMode::continueReading));
        await(reader.startFromBeginning());
        await(reader.play());
        ASSERT_TRUE(
            waitUntil([&] { return await(repository.getDocument(documentId))->currentChunkIndex == 3; }, 90000));
        for (const auto &s : states)
            EXPECT_NE(s.status, PlaybackStatus::error) << s.toString().toStdString();

        // Every chunk was heard; the blocked ones from the temporary folder, said once.
        for (qint64 chunk = 0; chunk < 3; ++chunk) {
            const bool blocked = fault == Fault::FolderIsAFile || chunk < 2;
            const bool heard = std::any_of(states.begin(), states.end(), [&](const PlaybackState &s) {
                return s.status == PlaybackStatus::playing && s.currentChunkIndex == chunk && s.duration
                    && *s.duration > 0ms && s.storageFull == blocked;
            });
            EXPECT_TRUE(heard) << "chunk " << chunk;
        }
        const QStringList notices = takeNotices(reader);
        ASSERT_EQ(notices.size(), 1) << notices.join(" | ").toStdString();
        // Neither is a full disk: the notice says the audio cannot be written where it is kept.
        EXPECT_EQ(notices.first(),
                  "The audio cannot be kept: " + QDir::toNativeSeparators(folders.cacheFolder() + "/audio_cache")
                      + " cannot be written. Reading goes on; check that its disk is not read-only and that you may "
                        "write to that folder.");

        // Each temporary file went as soon as the next chunk began, the last when reading ended.
        EXPECT_TRUE(leftBehind.isEmpty()) << leftBehind.join(", ").toStdString();
        EXPECT_TRUE(waitUntil([&] { return temporaryFiles().isEmpty(); })) << temporaryFiles().join(", ").toStdString();
        EXPECT_TRUE(QFileInfo(kept).isFile());
        if (fault == Fault::WavPathTaken)
            EXPECT_TRUE(QFileInfo(cachedPath(2)).isFile()) << "audio that could be cached stays cached";
    }
}

TEST_F(FullCacheTest, StoppingRemovesTheTemporaryAudioOfTheChunkBeingHeard)
{
    // Long enough to be made and played in parts, and to be stopped while it plays.
    documentId = seedDocument(repository,
                              { .chunks = 1,
                                .textPrefix = "A long paragraph that takes a while to read aloud, so that "
                                              "there is time to stop it while it is still playing. It "
                                              "goes on for a second sentence, and then for a third one, "
                                              "which is the last" });
    QDir().mkpath(QFileInfo(cacheFolder()).path());
    QFile(cacheFolder()).open(QIODevice::WriteOnly);

    await(controller.play(documentId, 0));
    ASSERT_EQ(controller.currentState().status, PlaybackStatus::playing);
    // The whole chunk is written to the temporary folder once its last part is made.
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().storageFull; }, 30000));
    await(controller.pause());
    EXPECT_FALSE(temporaryFiles().isEmpty()) << "a paused chunk keeps its audio to resume";
    await(controller.stop());
    EXPECT_TRUE(waitUntil([&] { return temporaryFiles().isEmpty(); })) << temporaryFiles().join(", ").toStdString();
    EXPECT_TRUE(QDir(folders.temporaryFolder() + "/quillwave_tts/parts").entryList(QDir::Files).isEmpty());
}
