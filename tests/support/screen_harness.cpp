// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen_harness.h"

#include "providers/library_provider.h"
#include "providers/settings_provider.h"
#include "support/coro_helpers.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// Shows the application's ready screen in a small QML window and lets a test drive it by object
// name. The constructor compiles this text, passes in the models and keeps the window and its
// `ready` item; navigation calls go to that item and then let events run before they return.
// Lookups walk both the QObject tree and the visual item tree, since neither holds everything. QML
// warnings are gathered by a process-wide message handler, so the list is shared by all harnesses
// and starts afresh with each new one.
const char *HarnessQml = R"(
import QtQuick
import QtQuick.Controls
import Quillwave
ApplicationWindow {
    id: window
    required property SettingsProvider settingsModel
    required property LibraryProvider libraryModel
    // The reader model, or a stand-in made from it.
    required property ReaderProvider readerModel
    readonly property alias ready: ready
    visible: true
    ReadyApp {
        id: ready
        anchors.fill: parent
        settingsProvider: window.settingsModel
        libraryProvider: window.libraryModel
        readerProvider: window.readerModel
    }
}
)";

QStringList collectedWarnings;
QtMessageHandler previousHandler = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings that mention a QML file or a resource path are kept; every message is still
    // passed on to the earlier handler below.
    if (type == QtWarningMsg && (message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml"))))
        collectedWarnings << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QStringList ScreenHarness::qmlWarnings() const
{
    return collectedWarnings;
}

ScreenHarness::ScreenHarness(SettingsProvider *settings, LibraryProvider *library, QObject *reader, int width,
                             int height)
{
    collectedWarnings.clear();
    // Installed once per process. A second installation would return collectQmlWarnings itself as
    // the previous handler, and it would then call itself without end.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(collectQmlWarnings);
    _engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&_engine);
    component.setData(HarnessQml, QUrl(QStringLiteral("qrc:/screen_harness.qml")));
    // On this and the next failure the window stays null, so isValid() answers false and the test
    // must not go on to use the pages.
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return;
    }
    // The three models are required properties in the QML, so they have to be given at creation;
    // setting them afterwards would be too late.
    QObject *object = component.createWithInitialProperties({ { "settingsModel", QVariant::fromValue(settings) },
                                                              { "libraryModel", QVariant::fromValue(library) },
                                                              { "readerModel", QVariant::fromValue(reader) },
                                                              { "width", width },
                                                              { "height", height } });
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return;
    }
    _window = qobject_cast<QQuickWindow *>(object);
    _ready = object->property("ready").value<QObject *>();
    settle();
}

ScreenHarness::~ScreenHarness()
{
    // The window is deleted here in the body because the engine, a member, is destroyed only
    // afterwards, and QML objects must not outlive their engine.
    delete _window;
}

QObject *ScreenHarness::top() const
{
    auto *stack = _ready->findChild<QObject *>(QStringLiteral("navigator"));
    return stack->property("currentItem").value<QObject *>();
}

QObject *ScreenHarness::openRoute(const QString &name, const QVariant &argument)
{
    QVariant page;
    // Functions written in QML without type annotations take and return QVariant, which is why the
    // name is wrapped too and the page is unpacked at the end.
    QMetaObject::invokeMethod(_ready, "openRoute", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, name),
                              Q_ARG(QVariant, argument));
    settle();
    return page.value<QObject *>();
}

QObject *ScreenHarness::pushPage(const QString &name)
{
    QVariant page;
    QMetaObject::invokeMethod(_ready, "pushPage", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, name));
    settle();
    return page.value<QObject *>();
}

void ScreenHarness::goBack()
{
    QMetaObject::invokeMethod(_ready, "goBack");
    settle();
}

QObject *ScreenHarness::findIn(QObject *page, const QString &objectName)
{
    // Accepting null lets callers pass a lookup result straight in, and it ends the search
    // quietly.
    if (!page)
        return nullptr;
    if (page->objectName() == objectName)
        return page;
    if (QObject *found = page->findChild<QObject *>(objectName))
        return found;
    // List delegates hang in the item tree only, not among the QObject children.
    if (auto *item = qobject_cast<QQuickItem *>(page)) {
        // Each visual child is searched with the full method again, so objects below a delegate
        // are found through either tree.
        for (QQuickItem *child : item->childItems())
            if (QObject *found = findIn(child, objectName))
                return found;
    }
    return nullptr;
}

QList<QObject *> ScreenHarness::findAllIn(QObject *page, const QString &objectName)
{
    QList<QObject *> found;
    if (!page)
        return found;
    if (page->objectName() == objectName)
        found << page;
    auto *item = qobject_cast<QQuickItem *>(page);
    QList<QObject *> children = page->children();
    // Most items appear among both the QObject children and the visual children; merging the lists
    // without repeats keeps a branch from being walked twice.
    if (item)
        for (QQuickItem *child : item->childItems())
            if (!children.contains(child))
                children << child;
    for (QObject *child : children)
        for (QObject *match : findAllIn(child, objectName))
            if (!found.contains(match))
                found << match;
    return found;
}

QObject *ScreenHarness::find(const QString &objectName) const
{
    // Popups live under the page that declares them; their items are reparented to the overlay.
    if (QObject *found = findIn(top(), objectName))
        return found;
    // The current page was searched first, so a name that also occurs elsewhere in the window
    // resolves to the page on top.
    if (QObject *found = findIn(_window, objectName))
        return found;
    return findIn(_window->contentItem(), objectName);
}

QString ScreenHarness::text(const QString &objectName) const
{
    QObject *object = find(objectName);
    // EXPECT_NE records the failure but does not leave the method, so the null case is handled
    // again below.
    EXPECT_NE(object, nullptr) << objectName.toStdString();
    return object ? object->property("text").toString() : QString();
}

bool ScreenHarness::isShown(const QString &objectName) const
{
    QObject *object = find(objectName);
    if (!object)
        return false;
    // For an item, isVisible() also turns false when a parent is hidden. Popups are not items and
    // have only their own `visible` property to ask.
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item->isVisible();
    return object->property("visible").toBool();
}

void ScreenHarness::click(const QString &objectName) const
{
    QObject *object = find(objectName);
    ASSERT_NE(object, nullptr) << objectName.toStdString();
    click(object);
}

void ScreenHarness::click(QObject *button)
{
    // The signal is emitted directly, without a mouse event, so a disabled button would respond as
    // well; this check rules that out. A failed ASSERT leaves only this method, not the calling
    // test.
    ASSERT_TRUE(button->property("enabled").toBool()) << button->objectName().toStdString() << " is disabled";
    QMetaObject::invokeMethod(button, "clicked");
}

void ScreenHarness::settle(int ms) const
{
    // The condition never holds, so the wait runs for its full time while events are processed.
    waitUntil([] { return false; }, ms);
}

bool ScreenHarness::screenshotsWanted()
{
    return !qEnvironmentVariable("QUILLWAVE_SCREENSHOTS").isEmpty();
}

void ScreenHarness::screenshot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("QUILLWAVE_SCREENSHOTS");
    if (folder.isEmpty() || !_window)
        return;
    settle(400); // transitions and the first frames
    QDir().mkpath(folder);
    _window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
