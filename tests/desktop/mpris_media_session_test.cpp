// SPDX-License-Identifier: GPL-3.0-or-later
// The media controls over a real session bus (a private dbus-daemon), driven as a desktop drives
// them, against the real program: root, services, synthesis worker and libmpv (null output).
#include "app/desktop_integration.h"
#include "platform/mpris_media_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/private_session_bus.h"
#include "support/running_app.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The tests spell these names out instead of taking them from the program, so a changed bus name
// or interface in the program fails here rather than passing unnoticed.
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.quillwave");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");

// Long paragraphs, so that a chunk sounds for a few seconds: one chunk each.
QString paragraph(const QString &word)
{
    // Forty copies joined by single spaces with one full stop at the end: "rain" gives 40 * 4
    // letters, 39 spaces and the stop, 200 characters in a single sentence.
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << word;
    return words.join(' ') + QLatin1Char('.');
}

} // namespace

// What a desktop's now-playing panel hears from the program.
class BusListener : public QObject
{
    Q_OBJECT

public:
    // Kept in order of arrival, which the check on the last status relies on.
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

public slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        // The signal names the interface it speaks for, and one object path carries several. Only
        // the player's changes are kept.
        if (interface == Player)
            changes << changed;
    }
    void onSeeked(qlonglong position) { seeks << position; }
};

// Program and desktop client share this process and thread but talk over separate connections to
// the private bus. Every wait must therefore keep the event loop turning, or the program could not
// answer.
class MprisMediaSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends the set-up and skips the test body. TearDown still runs,
        // and resetting the empty pointers then does nothing.
        ASSERT_TRUE(bus.isRunning());
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        // The order matters: the integration must exist to wrap the platform the program is built
        // with, and the program's root must exist before the integration can be attached to it.
        desktop = std::make_unique<DesktopIntegration>(bus.connect(QStringLiteral("quillwave-program")));
        app = std::make_unique<RunningApp>(
            folders,
            desktop->wrap(AppPlatform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                                        .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } }));
        // The callbacks only count, so a test can see that a request from the bus reached the
        // program without a window being raised or the test run ending.
        desktop->attach(
            app->root(), [this] { ++raised; }, [this] { ++quits; });
        ASSERT_TRUE(app->waitUntilReady());
        // Until the name has an owner, calls addressed to it have nobody to answer them.
        ASSERT_TRUE(waitUntil([&] { return bus.hasOwner(Service); }));
        // These connections are matched by signature text, so the types inside SLOT() must stay in
        // step with the listener's slots.
        client.connect(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), &listener,
                       SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        client.connect(Service, Path, Player, QStringLiteral("Seeked"), &listener, SLOT(onSeeked(qlonglong)));
    }

    void TearDown() override
    {
        // The integration goes first because it is attached to the program's root. Left to the
        // destructors the order would be reversed, since app is declared after desktop.
        desktop.reset();
        app.reset();
    }

    // Asynchronous on the wire: the program answers from this same thread.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
        message.setArguments(arguments);
        // A blocking call would hold up the very thread that has to produce the reply. The wait is
        // 5 seconds longer than the call's own timeout, so a silent program shows up as a finished
        // call with an error reply.
        QDBusPendingCall pending = client.asyncCall(message, 20000);
        waitUntil([&] { return pending.isFinished(); }, 25000);
        return pending.reply();
    }
    QVariant property(const QString &name, const QString &interface = Player)
    {
        const QDBusMessage reply
            = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), { interface, name });
        // A failed read gives an invalid QVariant, which converts to false, 0 or an empty string.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get returns its value boxed in a D-Bus variant, which has to be opened before the plain
        // value can be converted.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QDBusMessage setProperty(const QString &name, const QVariant &value)
    {
        // Set expects a variant as its third argument. Without the QDBusVariant wrapper a double
        // would go out as a bare double and the signature would not match.
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    { Player, name, QVariant::fromValue(QDBusVariant(value)) });
    }
    QVariantMap metadata()
    {
        // Qt leaves a map inside a variant undecoded, so the cast does the actual reading.
        return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")).value<QDBusArgument>());
    }
    QString trackId() { return qdbus_cast<QDBusObjectPath>(metadata().value(QStringLiteral("mpris:trackid"))).path(); }
    QString status() { return property(QStringLiteral("PlaybackStatus")).toString(); }
    bool waitForStatus(const QString &wanted, int timeoutMs = 60000)
    {
        // Each check is a full round trip on the bus, with its own inner wait for the reply.
        return waitUntil([&] { return status() == wanted; }, timeoutMs);
    }
    ReaderProvider &reader() const { return *app->root().readerProvider(); }

    // Imports a three-paragraph document the way a file from outside comes in, and opens it in
    // the reader as the library screen does.
    qint64 openDocument(const QString &text = {})
    {
        // The imported title comes from this file name, and the tests expect "Whale Song" on the
        // bus.
        const QString path = QDir(folders.root()).filePath("Whale Song.txt");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            (text.isEmpty() ? paragraph("ocean") + "\n\n" + paragraph("river") + "\n\n" + paragraph("rain") : text)
                .toUtf8());
        // Closing flushes the text to disk before the import reads it.
        file.close();
        bool done = false;
        // Connected before the import starts, so that even an immediate signal is caught.
        QObject::connect(desktop.get(), &DesktopIntegration::handedFileDone, [&] { done = true; });
        desktop->importFiles({ path });
        EXPECT_TRUE(waitUntil([&] { return done; }, 60000));
        const auto &documents = app->root().libraryProvider()->documents();
        EXPECT_EQ(documents.size(), 1);
        // An empty library gives -1 instead of reading a first element that is not there.
        const qint64 id = documents.isEmpty() ? -1 : *documents.first().id;
        reader().requestOpen(id);
        // The request does not hand back a loaded chunk, so the helper waits until one is there
        // and loading has ended.
        EXPECT_TRUE(waitUntil([&] { return reader().hasChunk() && !reader().isLoading(); }));
        return id;
    }

    PrivateSessionBus bus;
    // Initialised from bus, which must therefore stay declared above it.
    QDBusConnection client = bus.connect(QStringLiteral("quillwave-desktop"));
    BusListener listener;
    TempKnownFolders folders;
    std::unique_ptr<DesktopIntegration> desktop;
    std::unique_ptr<RunningApp> app;
    int raised = 0;
    int quits = 0;
};

TEST_F(MprisMediaSessionTest, TheProgramIsKnownToTheDesktopBeforeAnythingPlays)
{
    EXPECT_EQ(property("Identity", Root).toString(), "Quillwave");
    EXPECT_EQ(property("DesktopEntry", Root).toString(), "io.github.quillwave.Quillwave");
    EXPECT_TRUE(property("CanRaise", Root).toBool());
    EXPECT_FALSE(property("HasTrackList", Root).toBool());
    EXPECT_EQ(status(), "Stopped");
    // The path MPRIS reserves for having no current track.
    EXPECT_EQ(trackId(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_DOUBLE_EQ(property("MinimumRate").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(property("MaximumRate").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(property("Rate").toDouble(), 1.0);
    // Nothing is open in the reader: nothing to play, and a media key does nothing.
    for (const char *name : { "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek" })
        EXPECT_FALSE(property(name).toBool()) << name;
    // A key that can do nothing is still answered with a normal reply, not an error, and the
    // reader stays idle.
    EXPECT_EQ(call(Player, "Play").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(Player, "Next").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(reader().playbackState().status, PlaybackStatus::idle);

    EXPECT_EQ(call(Root, "Raise").type(), QDBusMessage::ReplyMessage);
    // Checked without a wait: the callback has to have run by the time the reply is in.
    EXPECT_EQ(raised, 1);
}

TEST_F(MprisMediaSessionTest, TheChapterBeingReadIsTheTrackAndTheDocumentItsAlbum)
{
    openDocument("CHAPTER I.\n\n" + paragraph("ocean") + "\n\nCHAPTER II.\n\n" + paragraph("river") + "\n");
    ASSERT_TRUE(waitUntil([&] { return reader().chapters()->count() == 2; }));
    ASSERT_EQ(call(Player, "PlayPause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Playing"));
    // Status and metadata are waited for separately, since seeing one does not show that the other
    // has arrived.
    ASSERT_TRUE(waitUntil([&] { return metadata().value("xesam:title").toString() == "CHAPTER I."; }, 60000));
    EXPECT_EQ(metadata().value("xesam:album").toString(), "Whale Song");
    ASSERT_EQ(call(Player, "Pause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Paused"));
}

TEST_F(MprisMediaSessionTest, MediaKeysRunTheReaderAndTheDesktopSeesEveryChange)
{
    const qint64 documentId = openDocument();
    // Once playing is possible, the first of the three chunks has a next one but no previous one.
    EXPECT_TRUE(waitUntil([&] { return property("CanPlay").toBool(); }));
    EXPECT_FALSE(property("CanGoPrevious").toBool());
    EXPECT_TRUE(property("CanGoNext").toBool());

    // The play key: the reader reads the chunk it shows, and the panel follows.
    ASSERT_EQ(call(Player, "PlayPause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Playing"));
    ASSERT_TRUE(waitUntil([&] { return reader().playbackState().status == PlaybackStatus::playing; }, 60000));
    // The length may come later than the status, so the snapshot below is taken only once it is
    // present.
    ASSERT_TRUE(waitUntil([&] { return metadata().contains("mpris:length"); }));
    QVariantMap item = metadata();
    // This text has no chapter headings, so the document's own title stands as the track.
    EXPECT_EQ(item.value("xesam:title").toString(), "Whale Song");
    QString voiceName;
    // The reader knows its voice by id while the panel shows a name, so the expected name is
    // looked up.
    for (const VoiceModel &voice : app->root().dependencies().availableVoiceModels) {
        if (voice.id == reader().currentVoiceId())
            voiceName = voice.name;
    }
    ASSERT_FALSE(voiceName.isEmpty());
    EXPECT_EQ(item.value("xesam:artist").toStringList(), QStringList { voiceName });
    EXPECT_GT(item.value("mpris:length").toLongLong(), 0);
    EXPECT_EQ(trackId(), QStringLiteral("/io/github/quillwave/Quillwave/document/%1/chunk/0").arg(documentId));
    EXPECT_TRUE(property("CanPause").toBool());

    // Pause and play again from the keys: the reader's own pause and resume.
    ASSERT_EQ(call(Player, "Pause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Paused"));
    EXPECT_EQ(reader().playbackState().status, PlaybackStatus::paused);
    const qlonglong pausedAt = property("Position").toLongLong();
    EXPECT_GE(pausedAt, 0);
    EXPECT_LE(pausedAt, item.value("mpris:length").toLongLong());

    // A jump within the chunk is told with Seeked; a jump for an item no longer current is ignored.
    EXPECT_TRUE(property("CanSeek").toBool());
    // Positions are in microseconds, so this asks for 0.2 seconds into the chunk. The track id
    // sent along must be the current one.
    call(Player, "SetPosition", { QVariant::fromValue(QDBusObjectPath(trackId())), qlonglong(200000) });
    EXPECT_TRUE(waitUntil([&] { return !listener.seeks.isEmpty(); }));
    EXPECT_EQ(listener.seeks.value(0), 200000);
    call(Player, "SetPosition",
         { QVariant::fromValue(QDBusObjectPath("/io/github/quillwave/Quillwave/document/99/chunk/0")), qlonglong(0) });
    // An absence cannot be waited for, so a fixed pause gives a wrong Seeked time to arrive before
    // the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(listener.seeks.size(), 1);

    ASSERT_EQ(call(Player, "PlayPause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Playing"));

    // The next key moves the reader on a chunk, as its own button does.
    ASSERT_EQ(call(Player, "Next").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return reader().currentChunk() && reader().currentChunk()->chunkIndex == 1; }));
    EXPECT_TRUE(waitUntil([&] { return trackId().endsWith("/chunk/1"); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return property("CanGoPrevious").toBool(); }));
    ASSERT_EQ(call(Player, "Previous").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return trackId().endsWith("/chunk/0"); }, 60000));

    // The speed: snapped to the reader's steps and kept within its range.
    const std::vector<std::pair<double, double>> rates { { 1.6, 1.5 }, { 9.0, 3.0 }, { 0.1, 0.5 }, { 1.0, 1.0 } };
    // 1.6 lands on the step 1.5, while 9.0 and 0.1 stop at the limits 3.0 and 0.5. The last pair
    // returns the speed to normal.
    for (const auto &rate : rates) {
        const double asked = rate.first;
        const double taken = rate.second;
        setProperty("Rate", asked);
        // Comparing doubles exactly works here because 0.5, 1.0, 1.5 and 3.0 have exact binary
        // forms.
        EXPECT_TRUE(waitUntil([&] { return reader().currentSpeed() == taken; })) << asked;
        EXPECT_TRUE(waitUntil([&] { return property("Rate").toDouble() == taken; })) << asked;
    }

    ASSERT_EQ(call(Player, "Stop").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitForStatus("Stopped"));
    EXPECT_TRUE(waitUntil([&] { return reader().playbackState().status == PlaybackStatus::idle; }));
    EXPECT_EQ(property("Position").toLongLong(), 0);

    // Every change went out as PropertiesChanged, so a panel never has to poll.
    QStringList statuses;
    // A change map need not mention the status, so only those that do are collected, in order.
    for (const QVariantMap &change : std::as_const(listener.changes)) {
        if (change.contains("PlaybackStatus"))
            statuses << change.value("PlaybackStatus").toString();
    }
    EXPECT_TRUE(statuses.contains("Playing"));
    EXPECT_TRUE(statuses.contains("Paused"));
    EXPECT_EQ(statuses.last(), "Stopped");
    EXPECT_TRUE(std::any_of(listener.changes.cbegin(), listener.changes.cend(),
                            [](const QVariantMap &change) { return change.contains("Metadata"); }));
}

TEST_F(MprisMediaSessionTest, ASecondCopyOnTheBusTakesANameOfItsOwn)
{
    QuillwaveAudioHandler *handler = app->root().dependencies().audioHandler;
    ASSERT_NE(handler, nullptr);
    MprisMediaSession second(*handler, "io.github.quillwave.Quillwave", {}, {});
    // The second session needs a connection of its own: a bus name belongs to a connection, so
    // only another one finds the plain name already taken.
    ASSERT_TRUE(second.publish(bus.connect("second-copy")));
    EXPECT_TRUE(second.serviceName().startsWith(Service + ".instance"));
    EXPECT_TRUE(bus.hasOwner(second.serviceName()));
    // The first copy must keep the plain name when the second one arrives.
    EXPECT_TRUE(bus.hasOwner(Service));
}

#include "mpris_media_session_test.moc"
