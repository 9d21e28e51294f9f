// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris_media_session.h"

#include "platform/media_session.h"
#include "utils/logging.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Puts the program's media controls on D-Bus as an MPRIS player. Requests come in through two
// adaptors that keep no playback state: transport calls go to the handler, raise and quit to the
// callbacks given at construction. In the other direction, the handler's signals make the session
// compare the player properties with those last recorded and announce the differences, while jumps
// go out as Seeked. publish() has to take a service name first, since both senders stop while none
// is held. MPRIS counts in microseconds and the handler in milliseconds, so times are converted at
// this border.
constexpr double MinimumRate = 0.5;
constexpr double MaximumRate = 3.0;
constexpr qlonglong MicrosecondsPerMillisecond = 1000;

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// Track ids live under the program's own path: /org/mpris is reserved for NoTrack.
const QString TrackPathPrefix = QStringLiteral("/io/github/quillwave/Quillwave/");

// An absent item and one with an empty track id both map to NoTrack. Otherwise
// "document/7/chunk/3" becomes "/io/github/quillwave/Quillwave/document/7/chunk/3". D-Bus paths
// allow only ASCII letters, digits, underscores and single slashes, so a trackId has to keep to
// those.
QString trackPathOf(const std::optional<MediaItem> &item)
{
    if (!item || item->trackId.isEmpty())
        return NoTrack;
    return TrackPathPrefix + item->trackId;
}

} // namespace

// org.mpris.MediaPlayer2: the program as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit CONSTANT)
    Q_PROPERTY(bool CanRaise READ canRaise CONSTANT)
    Q_PROPERTY(bool HasTrackList READ hasTrackList CONSTANT)
    Q_PROPERTY(QString Identity READ identity CONSTANT)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry CONSTANT)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes CONSTANT)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes CONSTANT)

public:
    MprisRootAdaptor(QObject *exported, MprisMediaSession &session)
        : QDBusAbstractAdaptor(exported)
        , _session(session)
    {
    }

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quillwave"); }
    QString desktopEntry() const { return _session.desktopEntry(); }
    // Documents are imported into the library, never opened in place: no OpenUri.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { _session.raise(); }
    void Quit() { _session.quit(); }

private:
    MprisMediaSession &_session;
};

// org.mpris.MediaPlayer2.Player: the transport, routed to the handler.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate CONSTANT)
    Q_PROPERTY(double MaximumRate READ maximumRate CONSTANT)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl CONSTANT)

public:
    MprisPlayerAdaptor(QObject *exported, MprisMediaSession &session)
        : QDBusAbstractAdaptor(exported)
        , _session(session)
    {
    }

    QString playbackStatus() const { return _session.playbackStatus(); }
    double rate() const { return _session.rate(); }
    // The new rate is not kept here: rate() shows it once the handler has published a transport
    // state that carries it.
    void setRate(double rate) { _handler().setRate(rate); }
    QVariantMap metadata() const { return _session.metadata(); }
    // The program has no volume of its own (the desktop's mixer has one): always full.
    double volume() const { return 1.0; }
    void setVolume(double) { qCDebug(lcShell) << "volume requests are left to the desktop's mixer"; }
    qlonglong position() const { return _session.positionMicroseconds(); }
    double minimumRate() const { return MinimumRate; }
    double maximumRate() const { return MaximumRate; }
    bool canGoNext() const { return _handler().transportState().canGoNext; }
    bool canGoPrevious() const { return _handler().transportState().canGoPrevious; }
    bool canPlay() const { return _handler().transportState().canPlay; }
    bool canPause() const { return _handler().transportState().canPause; }
    bool canSeek() const { return _handler().transportState().canSeek; }
    bool canControl() const { return true; }

public slots:
    void Next() { _handler().skipToNext(); }
    void Previous() { _handler().skipToPrevious(); }
    void Pause() { _handler().pause(); }
    void PlayPause() { _handler().playPause(); }
    void Stop() { _handler().stop(); }
    void Play() { _handler().play(); }
    void Seek(qlonglong offsetUs)
    {
        // MPRIS gives Seek an offset from the present position, not a target. At 5,000,000 µs an
        // offset of -7,000,000 makes -2,000,000, which the next line raises to 0; an offset of
        // 2,500,000 makes 7,500,000, passed on as 7500 ms.
        const qlonglong target = _session.positionMicroseconds() + offsetUs;
        _handler().seek(std::chrono::milliseconds(std::max<qlonglong>(0, target) / MicrosecondsPerMillisecond));
    }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong positionUs)
    {
        // A request for an item that is no longer current is stale: MPRIS says to ignore it.
        const std::optional<MediaItem> &item = _handler().mediaItem();
        if (trackId.path() != trackPathOf(item) || positionUs < 0)
            return;
        // A position past the end is ignored, not clamped. For a duration of 90,000 ms the limit
        // is 90,000,000 µs, and a request for exactly that is still taken. Without a duration
        // there is no upper limit to check.
        if (item && item->duration && positionUs > item->duration->count() * MicrosecondsPerMillisecond)
            return;
        _handler().seek(std::chrono::milliseconds(positionUs / MicrosecondsPerMillisecond));
    }
    void OpenUri(const QString &) { }

signals:
    // Declares the signal as part of the interface; the message itself is built and sent by
    // _sendSeeked().
    void Seeked(qlonglong Position);

private:
    MediaSessionHandler &_handler() const { return _session.handler(); }

    MprisMediaSession &_session;
};

// The handler is held by reference and must outlive this object. Nothing appears on the bus until
// publish() is called.
MprisMediaSession::MprisMediaSession(MediaSessionHandler &handler, QString desktopEntry, std::function<void()> raise,
                                     std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , _handler(handler)
    , _desktopEntry(std::move(desktopEntry))
    , _raise(std::move(raise))
    , _quit(std::move(quit))
{
    // This is the object registered on the bus. The adaptors attach to it as children, so it
    // deletes them and they need no member here.
    _exported = new QObject(this);
    new MprisRootAdaptor(_exported, *this);
    new MprisPlayerAdaptor(_exported, *this);
    // Both signals lead to one method that drops their argument and reads the handler again, which
    // works because the handler stores a value before it emits.
    connect(&_handler, &MediaSessionHandler::transportStateChanged, this, &MprisMediaSession::_sendChanges);
    connect(&_handler, &MediaSessionHandler::mediaItemChanged, this, &MprisMediaSession::_sendChanges);
    connect(&_handler, &MediaSessionHandler::seeked, this,
            [this](std::chrono::milliseconds position) { _sendSeeked(position.count() * MicrosecondsPerMillisecond); });
}

MprisMediaSession::~MprisMediaSession()
{
    // _connection is set as soon as the object is registered, even when no name could be taken, so
    // the name is checked separately. This runs before the base class deletes _exported.
    if (_connection) {
        _connection->unregisterObject(QString::fromLatin1(ObjectPath));
        if (!_serviceName.isEmpty())
            _connection->unregisterService(_serviceName);
    }
}

bool MprisMediaSession::publish(QDBusConnection connection)
{
    if (!connection.isConnected())
        return false;
    // The object goes out before the name is taken, so a client that sees the name appear finds
    // the interfaces already there.
    if (!connection.registerObject(QString::fromLatin1(ObjectPath), _exported, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcShell) << "cannot export the media session:" << connection.lastError().message();
        return false;
    }
    _connection = connection;
    const QString name = QString::fromLatin1(ServiceName);
    // The fallback when the plain name is already held, for instance by a second copy of the
    // program: process 4321 asks for the name with ".instance4321" added.
    const QString ownName = name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    for (const QString &candidate : { name, ownName }) {
        // No queueing: a name that another program holds is not ours when it lets go.
        const auto reply = connection.interface()->registerService(
            candidate, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            _serviceName = candidate;
            // The starting point for _sendChanges(). Left empty, it would make the first change
            // announce every property, changed or not.
            _lastSent = _playerProperties();
            qCInfo(lcShell) << "media controls published as" << candidate;
            return true;
        }
    }
    qCWarning(lcShell) << "cannot take a name for the media controls on the session bus";
    return false;
}

QString MprisMediaSession::playbackStatus() const
{
    switch (_handler.transportState().status) {
    case MediaSessionStatus::playing:
        return QStringLiteral("Playing");
    case MediaSessionStatus::paused:
        return QStringLiteral("Paused");
    case MediaSessionStatus::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisMediaSession::metadata() const
{
    const std::optional<MediaItem> &item = _handler.mediaItem();
    QVariantMap map;
    // The track id is given even without an item, as NoTrack, and is then the only entry.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPathOf(item))));
    if (!item)
        return map;
    // A chapter is the track and the document its album, as players show an audiobook.
    if (item->chapter.isEmpty()) {
        map.insert(QStringLiteral("xesam:title"), item->title);
    } else {
        map.insert(QStringLiteral("xesam:title"), item->chapter);
        map.insert(QStringLiteral("xesam:album"), item->title);
    }
    if (!item->voiceName.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList { item->voiceName });
    // An unknown length leaves the key out rather than giving 0; 90,000 ms becomes 90,000,000 µs.
    if (item->duration)
        map.insert(QStringLiteral("mpris:length"), qlonglong(item->duration->count()) * MicrosecondsPerMillisecond);
    return map;
}

qlonglong MprisMediaSession::positionMicroseconds() const
{
    return qlonglong(_handler.position().count()) * MicrosecondsPerMillisecond;
}

double MprisMediaSession::rate() const
{
    return _handler.transportState().rate;
}

void MprisMediaSession::raise() const
{
    if (_raise)
        _raise();
}

void MprisMediaSession::quit() const
{
    if (_quit)
        _quit();
}

// One snapshot serves both as the baseline in publish() and as the comparison in _sendChanges(). A
// property that can change has to be listed here, or clients are not told when it does.
QVariantMap MprisMediaSession::_playerProperties() const
{
    const MediaTransportState &t = _handler.transportState();
    // Position is left out: MPRIS clients read it when they need it and learn of jumps by Seeked.
    return {
        { QStringLiteral("PlaybackStatus"), playbackStatus() },
        { QStringLiteral("Rate"), t.rate },
        { QStringLiteral("Metadata"), metadata() },
        { QStringLiteral("CanGoNext"), t.canGoNext },
        { QStringLiteral("CanGoPrevious"), t.canGoPrevious },
        { QStringLiteral("CanPlay"), t.canPlay },
        { QStringLiteral("CanPause"), t.canPause },
        { QStringLiteral("CanSeek"), t.canSeek },
    };
}

void MprisMediaSession::_sendChanges()
{
    if (_serviceName.isEmpty())
        return;
    const QVariantMap now = _playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Metadata counts as one value, so a new chapter sends the whole map again. A key missing
        // from _lastSent reads as an invalid QVariant and so counts as changed.
        if (_lastSent.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    _lastSent = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal
        = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("PropertiesChanged"));
    // The last argument names properties whose new values clients must fetch themselves; it is
    // empty because the values go along in the message.
    signal << PlayerInterface << changed << QStringList();
    _connection->send(signal);
}

void MprisMediaSession::_sendSeeked(qlonglong positionUs)
{
    // Without a name the jump is dropped, not saved for later: a client that comes afterwards
    // reads Position for itself.
    if (_serviceName.isEmpty())
        return;
    QDBusMessage signal
        = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath), PlayerInterface, QStringLiteral("Seeked"));
    signal << positionUs;
    _connection->send(signal);
}

#include "mpris_media_session.moc"
