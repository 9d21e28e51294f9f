// SPDX-License-Identifier: GPL-3.0-or-later
// The real program started as a user starts it, twice: the second start hands its files to the
// first over a private session bus and ends. Every run has a temporary home of its own.
#include "platform/application_service.h"
#include "support/coro_helpers.h"
#include "support/private_session_bus.h"
#include "support/program_run.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(QUILLWAVE_TEST_PROGRAM);
const QString Ready = QStringLiteral("ready: the library is shown");

QString writeFile(const QString &folder, const QString &name, const QByteArray &content)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(SingleInstanceTest, ASecondStartHandsItsFilesToTheFirstAndEnds)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    IsolatedUser user(bus.address());
    ProgramRun first(Program, {}, user.environment());
    ASSERT_TRUE(first.waitForOutput(Ready)) << first.output().toStdString();
    ASSERT_TRUE(bus.hasOwner(ApplicationService::ServiceName));

    // As a file manager passes them: a path relative to the second start's folder, and a file URL.
    writeFile(user.home(), "Walden.txt", "When I wrote the following pages.\n\nI lived alone.");
    const QString second = writeFile(user.home(), "Second Book.txt", "Call me Ishmael.\n\nSome years ago.");
    ProgramRun handing(Program, { "Walden.txt", QUrl::fromLocalFile(second).toString() }, user.environment());
    EXPECT_EQ(handing.waitForExit(), 0) << handing.output().toStdString();
    EXPECT_TRUE(handing.output().contains("handed over")) << handing.output().toStdString();
    EXPECT_FALSE(handing.output().contains(Ready)) << "the second start opened a library of its own";

    EXPECT_TRUE(waitUntil([&] { return user.documentTitles().size() == 2; }, 60000)) << first.output().toStdString();
    EXPECT_EQ(user.documentTitles(), (QStringList { "Walden", "Second Book" }));

    // A plain second start only brings the first forward.
    ProgramRun plain(Program, {}, user.environment());
    EXPECT_EQ(plain.waitForExit(), 0) << plain.output().toStdString();
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(user.documentTitles().size(), 2);
    // The first still looks after the library: its lock is held.
    EXPECT_TRUE(QFile::exists(QFileInfo(user.databaseFile()).dir().filePath("quillwave.lock")));
}

TEST(SingleInstanceTest, FilesOnTheFirstStartAreImportedWithTheDialogsErrors)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    IsolatedUser user(bus.address());
    const QString book = writeFile(user.home(), "Walden.txt", "When I wrote the following pages.\n\nI lived alone.");
    const QString notes = writeFile(user.home(), "notes.odt", "not a supported format");
    const QString empty = writeFile(user.home(), "Empty.txt", "   \n\n  ");
    ProgramRun run(Program, { notes, empty, book, "missing.txt" }, user.environment());
    ASSERT_TRUE(run.waitForOutput(Ready)) << run.output().toStdString();
    // A file that is not there is named at once; the others go through the import one by one and
    // a refused one does not stop those after it.
    EXPECT_TRUE(run.output().contains("'missing.txt': no such file")) << run.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return user.documentTitles() == QStringList { "Walden" }; }, 60000))
        << run.output().toStdString();
    EXPECT_TRUE(run.waitForOutput("Unsupported file format")) << run.output().toStdString();
    EXPECT_TRUE(run.waitForOutput("No readable text was found")) << run.output().toStdString();
    EXPECT_TRUE(run.isRunning());
}

TEST(SingleInstanceTest, WithoutASessionBusTheProgramRunsAsBeforeAndSaysSoOnce)
{
    IsolatedUser user(QStringLiteral("unix:path=/nonexistent/quillwave-test-bus"));
    ProgramRun run(Program, {}, user.environment());
    ASSERT_TRUE(run.waitForOutput(Ready)) << run.output().toStdString();
    EXPECT_EQ(run.output().count("no session bus"), 1) << run.output().toStdString();
    EXPECT_TRUE(run.isRunning());
}

TEST(SingleInstanceTest, TheCommandLineAnswersAsDesktopProgramsDo)
{
    IsolatedUser user(QStringLiteral("unix:path=/nonexistent/quillwave-test-bus"));
    // No display at all: --help and --version must not need one.
    QProcessEnvironment noDisplay = user.environment();
    noDisplay.insert("QT_QPA_PLATFORM", "xcb");
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    struct Case
    {
        QStringList arguments;
        QProcessEnvironment environment;
        int exitCode;
        QStringList output;
    };
    const std::vector<Case> cases {
        { { "--help" }, noDisplay, 0, { "Usage: quillwave", "--version" } },
        { { "--version" }, noDisplay, 0, { "Quillwave " QUILLWAVE_VERSION } },
        { { "--frobnicate" }, user.environment(), 2, { "Unknown option 'frobnicate'", "Try 'quillwave --help'" } },
    };
    for (const Case &c : cases) {
        ProgramRun run(Program, c.arguments, c.environment);
        EXPECT_EQ(run.waitForExit(), c.exitCode) << c.arguments.join(' ').toStdString();
        for (const QString &text : c.output)
            EXPECT_TRUE(run.output().contains(text)) << run.output().toStdString();
    }
}
