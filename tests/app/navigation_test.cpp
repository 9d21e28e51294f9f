// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillwave_app.h"
#include "app/route_observer.h"
#include "app/route_table.h"
#include "platform/mpv_audio_player.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/running_app.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QQuickItem>
#include <gtest/gtest.h>

// Checks navigation at three levels: a table that turns a route name and argument into a map
// describing a screen, an observer that tells subscribers when their route is uncovered, and the
// two at work in a running application. The first two tests use plain objects, while the last goes
// through a fixture that starts the application and drives its QML functions by name. The observer
// is a single object shared by the whole program, so subscriptions outlive a test unless they are
// removed. The plain observer test therefore ends with none left, and the application test counts
// on finding exactly one after start.
TEST(RouteTable, NamesToScreens)
{
    RouteTable table;
    EXPECT_EQ(table.generateRoute("/").value("screen"), "LibraryScreen");
    EXPECT_EQ(table.generateRoute("/settings").value("screen"), "SettingsScreen");
    // An unknown name still gives a screen, the library, whereas a known name with an unusable
    // argument gives an empty map.
    EXPECT_EQ(table.generateRoute("/nowhere").value("screen"), "LibraryScreen");
    const QVariantMap reader = table.generateRoute("/reader", 42);
    EXPECT_EQ(reader.value("screen"), "ReaderScreen");
    EXPECT_EQ(reader.value("documentId").toLongLong(), 42);
    // JavaScript numbers can arrive as doubles, so a double without a fraction counts as an
    // integer: 42.0 becomes 42, while 4.5 below is refused.
    EXPECT_EQ(table.generateRoute("/reader", 42.0).value("documentId").toLongLong(), 42);
    // A reader route without an integer id cannot be built.
    for (const QVariant &bad : { QVariant(), QVariant("42"), QVariant(4.5), QVariant(true) })
        EXPECT_TRUE(table.generateRoute("/reader", bad).isEmpty()) << bad.toString().toStdString();
}

// Inherits only QObject, so the callback is reached through the meta-object, which is why it is
// marked Q_INVOKABLE. Because a Q_OBJECT class is defined in a .cpp here, the file has to end by
// including its own .moc.
class Subscriber : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void didPopNext() { ++calls; }
    int calls = 0;
};

TEST(RouteObserver, OnlySubscribersOfTheUncoveredRouteHearOfIt)
{
    RouteObserver *observer = RouteObserver::instance();
    QObject libraryRoute, readerRoute;
    Subscriber library, other;
    observer->subscribe(&library, &libraryRoute);
    observer->subscribe(&library, &libraryRoute); // adds nothing
    observer->subscribe(&other, &readerRoute);

    // The first argument is the route that moves, the second the one beneath it. Being covered is
    // not reported, so the count stays at 0.
    observer->didPush(&readerRoute, &libraryRoute);
    EXPECT_EQ(library.calls, 0);
    // Popping the reader uncovers the library route. The count goes to 1 and not 2 although the
    // library subscribed twice, and the other subscriber hears nothing because its route is the
    // one that left.
    observer->didPop(&readerRoute, &libraryRoute);
    EXPECT_EQ(library.calls, 1);
    EXPECT_EQ(other.calls, 0);

    // The subscribers and routes are locals while the observer lives on, so they must be taken out
    // before the test returns. One call undoes the repeated subscription as well.
    observer->unsubscribe(&library);
    observer->unsubscribe(&other);
    observer->didPop(&readerRoute, &libraryRoute);
    EXPECT_EQ(library.calls, 1);
    EXPECT_EQ(observer->subscriptionCount(), 0);
}

namespace {

class ReadyAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the application is built, because the folders are handed to it there.
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        app = std::make_unique<RunningApp>(
            folders,
            AppPlatform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                          .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } });
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the ready pointer without checking it.
        ASSERT_TRUE(app->waitUntilReady());
        ready = app->window()->findChild<QObject *>("readyApp");
        ASSERT_NE(ready, nullptr);
    }
    QObject *top() const
    {
        // Asks the navigator anew on each call, so the answer follows every push and pop.
        auto *stack = ready->findChild<QObject *>("navigator");
        return stack->property("currentItem").value<QObject *>();
    }
    QObject *open(const QString &name, const QVariant &argument = {})
    {
        // QML functions without declared types take and return QVariant, so both arguments and the
        // result must be passed as exactly that type for the call to match. A result that holds no
        // object comes out as nullptr.
        QVariant page;
        QMetaObject::invokeMethod(ready, "openRoute", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, name),
                                  Q_ARG(QVariant, argument));
        return page.value<QObject *>();
    }
    void back() { QMetaObject::invokeMethod(ready, "goBack"); }

    // Declared before the application so that it is destroyed after it: the folders still exist
    // while the application shuts down.
    TempKnownFolders folders;
    std::unique_ptr<RunningApp> app;
    QObject *ready = nullptr;
};

} // namespace

TEST_F(ReadyAppTest, RoutesAndTheLibraryHearsWhenItIsOnTopAgain)
{
    QObject *library = top();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->objectName(), "libraryScreen");
    // The screens reach the program-wide observer, not one the QML engine made for itself.
    EXPECT_EQ(RouteObserver::instance()->subscriptionCount(), 1);

    QObject *reader = open("/reader", 7);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(top()->objectName(), "readerScreen");
    EXPECT_EQ(reader->property("documentId").toInt(), 7);
    EXPECT_EQ(library->property("reloadCount").toInt(), 0); // pushes cause nothing

    // Popping the reader uncovers the library, which answers by reloading once; the push before it
    // left the count at 0.
    back();
    EXPECT_EQ(top(), library);
    EXPECT_EQ(library->property("reloadCount").toInt(), 1);

    open("/settings");
    EXPECT_EQ(top()->objectName(), "settingsScreen");
    // The settings screen's own pages are unnamed pushes on the same navigator.
    for (const char *page : { "AboutScreen", "TermsPage", "PrivacyPage", "LicencesPage" }) {
        QVariant pushed;
        QMetaObject::invokeMethod(ready, "pushPage", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QVariant, QString(page)));
        ASSERT_NE(pushed.value<QObject *>(), nullptr) << page;
        EXPECT_EQ(top(), pushed.value<QObject *>());
        back();
        EXPECT_EQ(top()->objectName(), "settingsScreen");
    }
    // Four pages were pushed and popped above the settings screen, but each pop uncovered the
    // settings and not the library, so the count is still 1. Only leaving the settings raises it
    // to 2.
    EXPECT_EQ(library->property("reloadCount").toInt(), 1);
    back();
    EXPECT_EQ(library->property("reloadCount").toInt(), 2);

    open("/no-such-route");
    EXPECT_EQ(top()->objectName(), "libraryScreen");
    // The text is no integer id, so no reader can be built and the caller gets no page back.
    EXPECT_EQ(open("/reader", "seven"), nullptr);
}

#include "navigation_test.moc"
