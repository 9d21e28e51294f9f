// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_service.h"
#include "providers/settings_provider.h"
#include "speech/cache_manager.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/seed_document.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Tests that the settings provider keeps its values in memory, the stored row and its change
// signals in step, and that its clean-ups remove what they should. The provider, the cache manager
// and the library service share one repository in a temporary folder, so a change made through one
// can be read back through another. A hook on the repository's writes is used both to count them
// and to make them fail. A typical test sets a stored state, awaits a change, then compares the
// provider with the row and looks at which signals were sent.
class SettingsProviderTest : public ::testing::Test
{
protected:
    // Writes the row directly and then loads it, so the provider starts from exactly these values.
    // This goes round the provider's own limits, which lets a test begin with a font size of 33.
    void store(const AppSettings &settings)
    {
        await(repository.updateSettings(settings));
        await(provider.loadSettings());
    }
    // Makes writes throw until another hook is set; an empty one restores normal writing.
    void failWrites()
    {
        repository.setWriteFaultHook([](const QString &, int) { throw Exception("disk full"); });
    }
    QString cacheRoot() const { return QDir(folders.cacheFolder()).filePath("audio_cache"); }
    void touch(const QString &path)
    {
        // The parent folders are created first, because opening a file for writing does not create
        // them.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content does not matter: the tests look only at whether the file exists.
        file.write("RIFF");
    }

    // Each member uses the ones above it, so this order has to be kept.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cacheManager { repository, folders };
    LibraryService libraryService { repository, cacheManager };
    SettingsProvider provider { cacheManager, repository, libraryService };
};

} // namespace

TEST_F(SettingsProviderTest, StartsWithDefaultsAndLoadsTheStoredRow)
{
    EXPECT_EQ(provider.settings().selectedVoice, "en_US-amy-medium");
    EXPECT_EQ(provider.fontSize(), 18.0);
    // Written past the provider, which still holds its defaults until loadSettings is called.
    await(repository.updateSettings(AppSettings().copyWith({ .theme = "dark", .fontSize = 24.0 })));

    QSignalSpy spy(&provider, &SettingsProvider::activityChanged);
    QSignalSpy appearance(&provider, &SettingsProvider::appearanceChanged);
    QSignalSpy voice(&provider, &SettingsProvider::voiceChoiceChanged);
    bool loadingSeen = false;
    // isLoading is true only while the load runs, so it has to be sampled from inside the signal;
    // after the await it is false again.
    QObject::connect(&provider, &SettingsProvider::activityChanged, [&] { loadingSeen |= provider.isLoading(); });
    await(provider.loadSettings());
    // One signal when loading begins and one when it ends.
    EXPECT_EQ(spy.count(), 2);
    // Theme and font size both changed, but they belong to one group and give one signal.
    EXPECT_EQ(appearance.count(), 1);
    EXPECT_EQ(voice.count(), 0); // the stored voice is the default one
    EXPECT_TRUE(loadingSeen);
    EXPECT_FALSE(provider.isLoading());
    EXPECT_TRUE(provider.darkTheme());
    EXPECT_EQ(provider.fontSize(), 24.0);
}

TEST_F(SettingsProviderTest, FontSizeStaysWithinItsBoundsAndIsAlwaysWritten)
{
    struct Case
    {
        double stored;
        bool increase;
        double expected;
    };
    // The step is 2 and the bounds are 12 and 32, so 13 goes down to 12 and not to 11. A stored 33
    // is already out of bounds: up gives 32, while down gives 31, since the step is taken first
    // and the bounds are applied to the result.
    const Case cases[] = { { 30.0, true, 32.0 }, { 32.0, true, 32.0 },  { 13.0, false, 12.0 }, { 12.0, false, 12.0 },
                           { 33.0, true, 32.0 }, { 33.0, false, 31.0 }, { 18.0, true, 20.0 } };
    for (const Case &c : cases) {
        store(AppSettings().copyWith({ .fontSize = c.stored }));
        int writes = 0;
        // Set after store, so that its write is not counted. The hook throws nothing, so the write
        // goes through.
        repository.setWriteFaultHook([&](const QString &, int) { ++writes; });
        await(c.increase ? provider.increaseFontSize() : provider.decreaseFontSize());
        // The hook refers to the local counter, so it has to be removed before this pass of the
        // loop ends.
        repository.setWriteFaultHook({});
        EXPECT_EQ(provider.fontSize(), c.expected) << c.stored << (c.increase ? " +" : " -");
        EXPECT_EQ(await(repository.getSettings()).fontSize, c.expected);
        // Holds at the bounds too, where the value does not change.
        EXPECT_EQ(writes, 1);
    }
    store(AppSettings().copyWith({ .fontSize = 32.0 }));
    // At the upper bound only the way down is open.
    EXPECT_FALSE(provider.canIncreaseFontSize());
    EXPECT_TRUE(provider.canDecreaseFontSize());
}

TEST_F(SettingsProviderTest, SleepTimerClampsAndSpeedIsValidated)
{
    // Minutes out of range are moved to the nearest bound, here 1, and 60 for the 90 below.
    await(provider.updateSleepTimerMinutes(0));
    EXPECT_EQ(await(repository.getSettings()).sleepTimerMinutes, 1);
    await(provider.updateSleepTimerMinutes(90));
    EXPECT_EQ(provider.sleepTimerMinutes(), 60);
    await(provider.updateSleepTimerEnabled(true));
    EXPECT_TRUE(await(repository.getSettings()).sleepTimerEnabled);

    await(provider.updateSpeed(1.25));
    EXPECT_EQ(await(repository.getSettings()).speechRate, 1.25);
    EXPECT_EQ(provider.speechRateLabel(), "1.25x");

    QSignalSpy spy(&provider, &SettingsProvider::speechRateChanged);
    // A speed that is not accepted is dropped, not rounded, and 1.25 stays. The signal is still
    // sent once, so that a control showing 1.3 can go back.
    await(provider.updateSpeed(1.3));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(provider.speechRate(), 1.25);
    EXPECT_EQ(await(repository.getSettings()).speechRate, 1.25);
}

TEST_F(SettingsProviderTest, FailedWriteLeavesTheValueAndStillNotifies)
{
    failWrites();
    QSignalSpy spy(&provider, &SettingsProvider::appearanceChanged);
    // The write throws, but the await does not: the failure stays inside the provider.
    await(provider.updateTheme("dark"));
    EXPECT_EQ(spy.count(), 1);
    // The value in memory changes only with a successful write, so it still matches the row.
    EXPECT_EQ(provider.theme(), "light");
    repository.setWriteFaultHook({});
    EXPECT_EQ(await(repository.getSettings()).theme, "light");
}

TEST_F(SettingsProviderTest, OverlappingUpdatesEachStartFromThePreviousResult)
{
    const VoiceModel joe { .id = "en_US-joe-medium", .name = "Joe (US English)", .language = "en_US" };
    // The three updates are started without waiting for one another and are awaited in another
    // order than they were started in. If each worked from the settings as they were at its start,
    // the last write would bring back the old values of the other two.
    auto theme = provider.updateTheme("dark");
    auto font = provider.increaseFontSize();
    auto voice = provider.updateVoice(joe);
    await(std::move(voice));
    await(std::move(theme));
    await(std::move(font));
    const AppSettings stored = await(repository.getSettings());
    EXPECT_EQ(stored.theme, "dark");
    // The default of 18 plus one step of 2.
    EXPECT_EQ(stored.fontSize, 20.0);
    EXPECT_EQ(stored.selectedVoice, "en_US-joe-medium");
    EXPECT_EQ(provider.selectedVoice(), "en_US-joe-medium");
}

TEST_F(SettingsProviderTest, ClearLibraryEmptiesCacheTablesAndStoredCopies)
{
    // Stands for the copy of an imported book, which lies in the data folder and not in the cache.
    const QString copy = QDir(folders.dataFolder()).filePath("imports/1_book.txt");
    touch(copy);
    const qint64 id = seedDocument(repository, { .title = "book", .localFilePath = copy });
    const QString wav = QDir(cacheRoot()).filePath(QStringLiteral("%1/chunk_0_1.0x_en_US-amy-medium.wav").arg(id));
    touch(wav);
    // One chunk has recorded audio and one has none, so clearing has to cope with both.
    await(repository.insertChunks({ TextChunk { .documentId = id, .chunkIndex = 0, .text = "a", .audioCachePath = wav },
                                    TextChunk { .documentId = id, .chunkIndex = 1, .text = "b" } }));
    // A theme other than the default, so that a reset of the settings would show.
    store(AppSettings().copyWith({ .theme = "dark" }));

    bool busySeen = false;
    // Sampled from the signal, because the operation is over by the time the await returns.
    QObject::connect(&provider, &SettingsProvider::activityChanged,
                     [&] { busySeen |= provider.isOperationInProgress(); });
    await(provider.clearLibrary());
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(provider.isOperationInProgress());
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
    EXPECT_EQ(await(repository.getChunkCount(id)), 0);
    // The cache folder itself stays and only its contents go.
    EXPECT_TRUE(QFileInfo(cacheRoot()).isDir());
    EXPECT_TRUE(QDir(cacheRoot()).isEmpty());
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(await(repository.getSettings()).theme, "dark"); // the settings are not reset

    await(provider.clearLibrary()); // an empty library: nothing to delete, no harm
    EXPECT_TRUE(QDir(cacheRoot()).isEmpty());
}

TEST_F(SettingsProviderTest, ClearCacheDropsFilesAndRecordedPaths)
{
    const qint64 id = seedDocument(repository, { .title = "t", .localFilePath = "/x" });
    const QString wav = QDir(cacheRoot()).filePath(QStringLiteral("%1/chunk_0_1.0x_v.wav").arg(id));
    touch(wav);
    await(repository.insertChunks(
        { TextChunk { .documentId = id, .chunkIndex = 0, .text = "a", .audioCachePath = wav } }));
    await(provider.clearCache());
    EXPECT_FALSE(QFile::exists(wav));
    // The recorded path has to go with the file, or the chunk would point at audio that no longer
    // exists.
    EXPECT_FALSE(await(repository.getChunk(id, 0))->audioCachePath.has_value());
    // The chunk and its text are kept; only the audio is dropped.
    EXPECT_EQ(await(repository.getChunkCount(id)), 1);
}

TEST_F(SettingsProviderTest, AFailedCleanUpAnswersFalseAndStillEnds)
{
    for (const char *title : { "first", "second" })
        seedDocument(repository, { .title = title, .localFilePath = "/x" });
    QList<bool> outcomes;
    // The operation must already be marked as ended when cleanupFinished is sent. The outcomes of
    // the three runs below are gathered in order.
    QObject::connect(&provider, &SettingsProvider::cleanupFinished, [&](bool succeeded) {
        EXPECT_FALSE(provider.isOperationInProgress());
        outcomes << succeeded;
    });

    // Only the write with this text fails, so the fault hits one particular step of the clean-up.
    repository.setWriteFaultHook([](const QString &text, int) {
        if (text == "clear all audio paths")
            throw Exception("disk full");
    });
    // The failure is answered with false and does not reach the caller as an exception.
    EXPECT_FALSE(await(provider.clearCache()));
    EXPECT_FALSE(provider.isOperationInProgress());

    // The second deletion fails: the first document stays deleted, the second stays.
    int deletions = 0;
    // Only first attempts are counted, so a repeated try of the same deletion does not raise the
    // number. Once it is 2, further tries of the second deletion fail as well, while the first one
    // went through.
    repository.setWriteFaultHook([&deletions](const QString &text, int attempt) {
        if (!text.startsWith("delete document"))
            return;
        if (attempt == 1)
            ++deletions;
        if (deletions == 2)
            throw Exception("disk full");
    });
    EXPECT_FALSE(await(provider.clearLibrary()));
    EXPECT_EQ(await(repository.getAllDocuments()).size(), 1);

    // Removes the hook that refers to the local counter and lets the next run delete what was
    // left.
    repository.setWriteFaultHook({});
    EXPECT_TRUE(await(provider.clearLibrary()));
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
    // One entry for each run: the failed cache clearing, the failed library clearing and the
    // successful one.
    EXPECT_EQ(outcomes, (QList<bool> { false, false, true }));
}

TEST_F(SettingsProviderTest, VoiceListIsHandedOutAsCopies)
{
    const VoiceModel amy { .id = "en_US-amy-medium", .name = "Amy (US English)", .language = "en_US" };
    QSignalSpy spy(&provider, &SettingsProvider::voiceChoiceChanged);
    provider.setAvailableVoiceModels({ amy });
    EXPECT_EQ(spy.count(), 1);
    // Clearing this list must leave the provider's own untouched.
    QList<VoiceModel> first = provider.availableVoiceModels();
    first.clear();
    EXPECT_EQ(provider.availableVoiceModels(), QList<VoiceModel> { amy });
    // voiceModels gives the same voices as maps with named values.
    EXPECT_EQ(provider.voiceModels().first().toMap().value("name"), "Amy (US English)");
}

// Each change signals its own group only, so that the screens redraw only what shows it.
TEST_F(SettingsProviderTest, EachChangeSignalsOnlyItsGroup)
{
    const VoiceModel joe { .id = "en_US-joe-medium", .name = "Joe (US English)", .language = "en_US" };
    // The change is kept as a function, so nothing starts before the loop calls it with the slots
    // connected.
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>()> change;
        QStringList expected;
    };
    // The cases run in order on one provider and build on each other: "same value" expects no
    // signal only because the case before it already set 30 minutes.
    const Case cases[] = {
        { "voice", [&] { return provider.updateVoice(joe); }, { "voice" } },
        { "speed", [&] { return provider.updateSpeed(1.5); }, { "speech rate" } },
        { "theme", [&] { return provider.updateTheme("dark"); }, { "appearance" } },
        { "font", [&] { return provider.increaseFontSize(); }, { "appearance" } },
        { "timer on", [&] { return provider.updateSleepTimerEnabled(true); }, { "sleep timer" } },
        { "timer minutes", [&] { return provider.updateSleepTimerMinutes(30); }, { "sleep timer" } },
        { "same value", [&] { return provider.updateSleepTimerMinutes(30); }, {} },
    };
    for (const Case &c : cases) {
        QStringList seen;
        // The slots write to seen, which lives for one pass, so the connections are kept and cut
        // before the pass ends. Activity is watched too, since none of these changes should signal
        // it.
        const QList<QMetaObject::Connection> connections {
            QObject::connect(&provider, &SettingsProvider::voiceChoiceChanged, [&] { seen << "voice"; }),
            QObject::connect(&provider, &SettingsProvider::speechRateChanged, [&] { seen << "speech rate"; }),
            QObject::connect(&provider, &SettingsProvider::appearanceChanged, [&] { seen << "appearance"; }),
            QObject::connect(&provider, &SettingsProvider::sleepTimerChanged, [&] { seen << "sleep timer"; }),
            QObject::connect(&provider, &SettingsProvider::activityChanged, [&] { seen << "activity"; }),
        };
        await(c.change());
        for (const auto &connection : connections)
            QObject::disconnect(connection);
        // The lists are compared whole, so a group signalled twice fails as much as a wrong group
        // does.
        EXPECT_EQ(seen, c.expected) << c.name;
    }
    // A write that fails still signals the group, so a control the user moved shows the stored value again.
    failWrites();
    QSignalSpy timer(&provider, &SettingsProvider::sleepTimerChanged);
    await(provider.updateSleepTimerEnabled(false));
    EXPECT_EQ(timer.count(), 1);
    // Still true from the "timer on" case, because the failed write did not change it.
    EXPECT_TRUE(provider.sleepTimerEnabled());
}
