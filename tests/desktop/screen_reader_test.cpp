// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a screen-reader user meets it: started on an Xvfb of the test's own with a
// private session bus and the accessibility bus of at-spi2-core, and driven by a
// screen-reader stand-in that finds every control by its accessible name through AT-SPI
// (python3-pyatspi). Every run has a temporary home of its own.
#include "support/coro_helpers.h"
#include "support/private_session_bus.h"
#include "support/program_run.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(QUILLWAVE_TEST_PROGRAM);
const QString Driver = QStringLiteral(QUILLWAVE_TEST_SCREEN_READER_USER);
const QString Ready = QStringLiteral("ready: the library is shown");

// The accessibility bus of at-spi2-core on the given session bus: the bus launcher (which starts
// the bus's own dbus-daemon) and the registry, stopped with the object.
class AccessibilityBus
{
public:
    explicit AccessibilityBus(const PrivateSessionBus &session)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        // Not on the display: Qt 6.4 takes a bus address found on the X root window (or in
        // AT_SPI_BUS_ADDRESS) before it listens for it and never registers; asked for on the session
        // bus, it does.
        environment.remove(QStringLiteral("DISPLAY"));
        _launcher.setProcessEnvironment(environment);
        _launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), { QStringLiteral("--launch-immediately") });
        if (!_launcher.waitForStarted(10000))
            return;
        // The launcher answers for the bus once it has claimed its name.
        QDBusConnection connection = session.connect(QStringLiteral("a11y-probe"));
        waitUntil(
            [&] {
                QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                   QStringLiteral("org.a11y.Bus"), connection);
                const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
                if (reply.isValid())
                    _address = reply.value();
                return !_address.isEmpty();
            },
            30000);
        if (_address.isEmpty())
            return;
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), _address);
        _registry.setProcessEnvironment(environment);
        _registry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _registry.start(QStringLiteral("/usr/libexec/at-spi2-registryd"),
                        { QStringLiteral("--use-gnome-session=false") });
        _registry.waitForStarted(10000);
    }
    ~AccessibilityBus()
    {
        for (QProcess *process : { &_registry, &_launcher }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    bool isRunning() const { return !_address.isEmpty() && _registry.state() == QProcess::Running; }
    QString address() const { return _address; }

private:
    QProcess _launcher;
    QProcess _registry;
    QString _address;
};

// An X server of the test's own, on the first free display (Xvfb picks it and says which).
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        _server.start(QStringLiteral("Xvfb"),
                      { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp") });
        if (!_server.waitForStarted(10000))
            return;
        waitUntil([&] { return _server.canReadLine() || _server.state() == QProcess::NotRunning; }, 30000);
        const QByteArray number = _server.readLine().trimmed();
        if (!number.isEmpty())
            _name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay()
    {
        if (_server.state() == QProcess::NotRunning)
            return;
        _server.terminate();
        if (!_server.waitForFinished(5000))
            _server.kill();
        _server.waitForFinished(5000);
    }
    // For DISPLAY; empty when the server did not start.
    QString name() const { return _name; }

private:
    QProcess _server;
    QString _name;
};

} // namespace

TEST(ScreenReaderTest, OpensPlaysPausesStepsChangesTheSpeedAndSetsTheSleepTimerByNameAlone)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    AccessibilityBus accessibility(bus);
    ASSERT_TRUE(accessibility.isRunning()) << "at-spi2-core did not start";

    IsolatedUser user(bus.address());
    // Twelve paragraphs, each long enough to be a chunk of its own and to take a while to read.
    const auto paragraph = [](const QString &subject) {
        QString text;
        for (int i = 0; i < 8; ++i)
            text += QStringLiteral("The %1 keeper wrote in the log that the night was calm and the sea was quiet. ")
                        .arg(subject);
        return text.trimmed();
    };
    const QString path = QDir(user.home()).filePath(QStringLiteral("Lighthouse Log.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringList paragraphs { paragraph("lighthouse"), paragraph("harbour") };
    for (int i = 0; i < 10; ++i)
        paragraphs << paragraph(QStringLiteral("ferry %1").arg(i + 1));
    file.write(paragraphs.join("\n\n").toUtf8());
    file.close();

    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    // The program finds the accessibility bus through the session bus (see AccessibilityBus).
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    ProgramRun program(Program, { path }, environment);
    ASSERT_TRUE(program.waitForOutput(Ready)) << program.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return user.documentTitles().contains("Lighthouse Log"); }, 60000))
        << program.output().toStdString();

    QProcess driver;
    QProcessEnvironment driverEnvironment = QProcessEnvironment::systemEnvironment();
    driverEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    driverEnvironment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), accessibility.address());
    driverEnvironment.insert(QStringLiteral("DISPLAY"), display.name());
    driver.setProcessEnvironment(driverEnvironment);
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(QStringLiteral("/usr/bin/python3"), { Driver, QStringLiteral("Lighthouse Log") });
    ASSERT_TRUE(driver.waitForStarted(10000));
    // The driver waits for each state itself (generously); this only bounds a hung run.
    ASSERT_TRUE(waitUntil([&] { return driver.state() == QProcess::NotRunning; }, 600000));
    const QString steps = QString::fromUtf8(driver.readAll());
    EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(driver.exitCode(), 0) << steps.toStdString() << "\n--- program ---\n" << program.output().toStdString();
    EXPECT_TRUE(steps.contains("every step held")) << steps.toStdString();
}
