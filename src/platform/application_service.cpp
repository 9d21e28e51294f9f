// SPDX-License-Identifier: GPL-3.0-or-later
#include "application_service.h"

#include "utils/local_file_name.h"
#include "utils/logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUrl>

namespace {
// A hand-over that takes longer than this finds a copy that hangs; better to run than to wait.
constexpr int HandOverTimeoutMs = 10000;
// Used for outgoing calls; it must equal the interface name in the adaptor's Q_CLASSINFO, or a
// hand-over would not reach its slots.
const QString Interface = QStringLiteral("org.freedesktop.Application");
} // namespace

// org.freedesktop.Application, as launchers and file managers speak it.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // Qt finds adaptors among the children of the registered object, so the parent must be the
    // object that claim() exports.
    ApplicationAdaptor(QObject *exported, ApplicationService &service)
        : QDBusAbstractAdaptor(exported)
        , _service(service)
    {
    }

public slots:
    void Activate(const QVariantMap &) { emit _service.activated(); }
    void Open(const QStringList &uris, const QVariantMap &)
    {
        QStringList files;
        for (const QString &uri : uris) {
            const QUrl url(uri);
            // A name that is no UTF-8 comes percent-encoded: taken back to its very bytes.
            if (url.isLocalFile())
                files << LocalFileName::fromUrl(url);
            else
                qCWarning(lcShell) << "not a local file, left alone:" << uri;
        }
        // Sent before the files and even when none of them is local, so a request with only remote
        // addresses still brings the program forward.
        emit _service.activated();
        if (!files.isEmpty())
            emit _service.openRequested(files);
    }
    void ActivateAction(const QString &name, const QVariantList &, const QVariantMap &)
    {
        qCWarning(lcShell) << "no such action:" << name;
    }

private:
    ApplicationService &_service;
};

ApplicationService::ApplicationService(QObject *parent)
    : QObject(parent)
{
    // A separate object carries the adaptor, and both are freed with this service through Qt's
    // parent ownership.
    _exported = new QObject(this);
    new ApplicationAdaptor(_exported, *this);
}

ApplicationService::~ApplicationService()
{
    // A copy that failed to get the name may still hold a connection, so the flag decides whether
    // there is anything to give back.
    if (_connection && _ownsName) {
        _connection->unregisterObject(QString::fromLatin1(ObjectPath));
        _connection->unregisterService(QString::fromLatin1(ServiceName));
    }
}

ApplicationService::Claim ApplicationService::claim(QDBusConnection connection)
{
    if (!connection.isConnected())
        return Claim::noBus;
    // Exported before the name is taken, so that a copy that sees the name can call at once.
    if (!connection.registerObject(QString::fromLatin1(ObjectPath), _exported, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcShell) << "cannot export the application object:" << connection.lastError().message();
        return Claim::noBus;
    }
    _connection = connection;
    // Without queueing, a losing copy gets its answer at once and is not handed the name later,
    // when the owner quits. Refusing replacement keeps a later start from taking the name away.
    const auto reply = connection.interface()->registerService(QString::fromLatin1(ServiceName),
                                                               QDBusConnectionInterface::DontQueueService,
                                                               QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        _ownsName = true;
        return Claim::owned;
    }
    // The name was not obtained, so the object exported above is withdrawn again.
    connection.unregisterObject(QString::fromLatin1(ObjectPath));
    if (!reply.isValid()) {
        qCWarning(lcShell) << "the session bus refused the program's name:" << reply.error().message();
        return Claim::noBus;
    }
    // The bus answered properly but did not grant the name, which means another connection owns
    // it.
    return Claim::heldByAnother;
}

bool ApplicationService::handOver(QDBusConnection connection, const QStringList &files)
{
    QDBusMessage call;
    const QVariantMap platformData;
    if (files.isEmpty()) {
        // The arguments must match the adaptor's slots: Activate takes only the platform data,
        // Open takes the URIs first and then the platform data.
        call = QDBusMessage::createMethodCall(QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
                                              Interface, QStringLiteral("Activate"));
        call << platformData;
    } else {
        QStringList uris;
        // D-Bus strings are UTF-8: a name that is no UTF-8 goes as its percent-encoded bytes.
        for (const QString &file : files)
            uris << LocalFileName::toUrl(file).toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
                                              Interface, QStringLiteral("Open"));
        call << uris << platformData;
    }
    // Blocks the calling thread until the reply arrives or the 10 seconds are over.
    const QDBusMessage reply = connection.call(call, QDBus::Block, HandOverTimeoutMs);
    // A timeout, a missing owner or a refused call does not throw; it arrives as a message of
    // another type, and false tells the caller to carry on alone.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcShell) << "the running copy did not take the hand-over:" << reply.errorMessage();
        return false;
    }
    return true;
}

#include "application_service.moc"
