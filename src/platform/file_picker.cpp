// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_picker.h"

#include "utils/local_file_name.h"
#include "utils/logging.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

namespace {

QString defaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The detail view's columns sized to what they show, the name taking the rest, so dates and
// sizes are never cut.
void widenColumns(QFileDialog *dialog)
{
    for (QTreeView *view : dialog->findChildren<QTreeView *>()) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

} // namespace

PickedFile PickedFile::at(const QString &path)
{
    return PickedFile { path, LocalFileName::fileNameOf(path), LocalFileName::fileSize(path).value_or(0) };
}

DialogFilePicker::DialogFilePicker(QString startFolder)
    : _folder(startFolder.isEmpty() ? defaultFolder() : std::move(startFolder))
{
}

FileRequest FileRequest::voice()
{
    FileRequest request { QStringLiteral("onnx") };
    request.kind = Kind::voice;
    return request;
}

QString FileRequest::title() const
{
    return kind == Kind::voice ? QStringLiteral("Add a voice") : QStringLiteral("Import a document");
}

QString FileRequest::filterName() const
{
    return kind == Kind::voice ? QStringLiteral("Piper voices") : QStringLiteral("Documents");
}

QString FileRequest::nameFilter() const
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("%1 (%2)").arg(filterName(), patterns.join(u' '));
}

QWindow *DialogFilePicker::visibleWindow()
{
    if (QWindow *focused = QGuiApplication::focusWindow(); focused && focused->isVisible())
        return focused;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->type() != Qt::ToolTip && window->type() != Qt::Popup)
            return window;
    return nullptr;
}

QCoro::Task<std::optional<QList<PickedFile>>> DialogFilePicker::pickFiles(FileRequest request)
{
    // Qt's own dialog: the platform's native one is chosen by the platform theme, and where none
    // is configured Qt's fallback gives a transient parent that may be a hidden window.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, request.title(), _folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setNameFilter(request.nameFilter());
    widenColumns(dialog);

    QWindow *owner = visibleWindow();
    const QSize screen = (owner && owner->screen()) ? owner->screen()->availableSize() : QSize(1280, 800);
    dialog->resize(qMin(900, screen.width() * 9 / 10), qMin(600, screen.height() * 9 / 10));
    if (owner) {
        // Modal to the window the user sees, and kept above it by the window manager.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->winId();
        dialog->windowHandle()->setTransientParent(owner);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }

    // Opened without a nested event loop, so the rest of the program keeps running while it is up.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList selected = dialog->selectedFiles();
    const QString shownFolder = dialog->directory().absolutePath();
    dialog->deleteLater();
    if (result != QDialog::Accepted || selected.isEmpty()) {
        _folder = shownFolder;
        co_return std::nullopt;
    }

    QList<PickedFile> files;
    for (const QString &path : selected) {
        const QFileInfo info(path);
        files.append(PickedFile { info.absoluteFilePath(), info.fileName(), info.size() });
    }
    _folder = QFileInfo(files.first().path).absolutePath();
    co_return files;
}

// --- the desktop portal ---------------------------------------------------------------------

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString FileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A filter for the portal: a name and its glob patterns, marshalled as (sa(us)).
struct PortalFilterRule
{
    uint type = 0; // 0: a glob pattern
    QString pattern;
};
struct PortalFilter
{
    QString name;
    QList<PortalFilterRule> rules;
};

} // namespace

Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilterRule &rule)
{
    argument.beginStructure();
    argument << rule.type << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.type >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

void registerPortalTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The portal's own reference to our window, so its dialog stays above it: an X11 window id; a
// Wayland window needs an exported handle Qt does not give, so there it goes without.
QString parentWindowHandle()
{
    QWindow *window = DialogFilePicker::visibleWindow();
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

} // namespace

// Receives the Response signal of one portal request.
class PortalResponse : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The answer can come in before the caller has finished with the call's reply, so it is kept.
    bool received = false;
    uint code = 2;
    QVariantMap results;
public Q_SLOTS:
    void onResponse(uint code, const QVariantMap &results)
    {
        received = true;
        this->code = code;
        this->results = results;
        Q_EMIT answered(code, results);
    }
Q_SIGNALS:
    void answered(uint code, const QVariantMap &results);
};

PortalFilePicker::PortalFilePicker(QDBusConnection bus, QString startFolder)
    : _bus(std::make_unique<QDBusConnection>(std::move(bus)))
    , _folder(startFolder.isEmpty() ? defaultFolder() : std::move(startFolder))
{
    registerPortalTypes();
}

PortalFilePicker::~PortalFilePicker() = default;

bool PortalFilePicker::isAvailable(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(PortalService))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(PortalService);
}

QCoro::Task<std::optional<QList<PickedFile>>> PortalFilePicker::pickFiles(FileRequest request)
{
    _lastCallAnswered = false;
    PortalFilter filter { request.filterName(), {} };
    for (const QString &extension : std::as_const(request.extensions))
        filter.rules.append({ 0, QStringLiteral("*.") + extension });

    // The request's object path is known before the call, so its answer cannot be missed.
    static int requests = 0;
    const QString token = QStringLiteral("quillwave%1").arg(++requests);
    QString sender = _bus->baseService();
    sender.remove(0, 1).replace(u'.', u'_');
    QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    QPointer<PortalResponse> response = new PortalResponse;
    const auto listen = [&](const QString &path) {
        return _bus->connect(PortalService, path, RequestInterface, QStringLiteral("Response"), response.data(),
                             SLOT(onResponse(uint, QVariantMap)));
    };
    listen(requestPath);

    // The portal takes the folder as bytes: one whose name is no UTF-8 goes as it is.
    QByteArray folder = LocalFileName::toBytes(_folder);
    folder.append('\0');
    const QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("modal"), true },
        { QStringLiteral("multiple"), false },
        { QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter> { filter }) },
        { QStringLiteral("current_filter"), QVariant::fromValue(filter) },
        { QStringLiteral("current_folder"), folder },
    };
    QDBusMessage call
        = QDBusMessage::createMethodCall(PortalService, PortalPath, FileChooserInterface, QStringLiteral("OpenFile"));
    call << parentWindowHandle() << request.title() << options;
    QDBusPendingCallWatcher watcher(_bus->asyncCall(call));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> handle = watcher;
    if (handle.isError() || !response) {
        qCWarning(lcImport) << "The file chooser portal did not take the request:" << handle.error().message();
        delete response;
        co_return std::nullopt;
    }
    // An older portal answers on a path of its own choosing.
    if (handle.value().path() != requestPath) {
        _bus->disconnect(PortalService, requestPath, RequestInterface, QStringLiteral("Response"), response.data(),
                         SLOT(onResponse(uint, QVariantMap)));
        requestPath = handle.value().path();
        listen(requestPath);
    }

    if (!response->received)
        co_await qCoro(response.data(), &PortalResponse::answered);
    const uint code = response->code;
    const QVariantMap results = response->results;
    response->deleteLater();
    _lastCallAnswered = true;
    // 0: chosen; 1: cancelled by the user; 2: ended some other way.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (code != 0 || uris.isEmpty())
        co_return std::nullopt;
    QList<PickedFile> files;
    for (const QString &uri : uris) {
        const QUrl url(uri);
        if (!url.isLocalFile())
            continue;
        // The portal hands the name's bytes over percent-encoded: one that is no UTF-8 stays whole.
        files.append(PickedFile::at(LocalFileName::fromUrl(url)));
    }
    if (files.isEmpty())
        co_return std::nullopt;
    _folder = QFileInfo(files.first().path).absolutePath();
    co_return files;
}

DesktopFilePicker::DesktopFilePicker()
    : DesktopFilePicker(QDBusConnection::sessionBus())
{
}

DesktopFilePicker::DesktopFilePicker(QDBusConnection bus, QString startFolder)
    : _bus(std::make_unique<QDBusConnection>(std::move(bus)))
    , _startFolder(startFolder)
    , _dialog(std::move(startFolder))
{
}

DesktopFilePicker::~DesktopFilePicker() = default;

QCoro::Task<std::optional<QList<PickedFile>>> DesktopFilePicker::pickFiles(FileRequest request)
{
    if (!_portalChecked) {
        _portalChecked = true;
        if (PortalFilePicker::isAvailable(*_bus))
            _portal = std::make_unique<PortalFilePicker>(*_bus, _startFolder);
    }
    if (_portal) {
        std::optional<QList<PickedFile>> picked = co_await _portal->pickFiles(request);
        if (_portal->lastCallAnswered())
            co_return picked;
        // The portal is there but could not show its dialog: Qt's own from now on.
        _portal.reset();
    }
    co_return co_await _dialog.pickFiles(request);
}

#include "file_picker.moc"
