// SPDX-License-Identifier: GPL-3.0-or-later
// The real program started as a user starts it, twice: the second start hands its files to the
// first over a private session bus and ends. Every run has a temporary home of its own.
#include "platform/application_service.h"
#include "support/byte_named_file.h"
#include "support/coro_helpers.h"
#include "support/private_session_bus.h"
#include "support/program_run.h"
#include "utils/local_file_name.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <future>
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

// A start of the program with arguments that are bytes, not text (QProcess would encode text as
// UTF-8): each goes through the shell's printf as octal escapes, and the shell becomes the program.
QStringList startedWithBytes(const QByteArrayList &arguments)
{
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray &argument : arguments) {
        script += QStringLiteral(" \"$(printf '");
        for (const char byte : argument)
            script += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QLatin1Char('0'));
        script += QStringLiteral("')\"");
    }
    return { QStringLiteral("-c"), script, Program };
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

TEST(SingleInstanceTest, AHandedOverNameThatIsNoUtf8KeepsItsBytes)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    ApplicationService first;
    ASSERT_EQ(first.claim(bus.connect(QStringLiteral("first"))), ApplicationService::Claim::owned);
    QList<QStringList> requests;
    QObject::connect(&first, &ApplicationService::openRequested, [&](const QStringList &files) { requests << files; });

    // Latin-1 and Windows-1252 names, beside a UTF-8 one with characters a URI must encode.
    const QByteArrayList bytes { "/books/Caf\xE9 Stories.txt", "/books/\x93Quoted\x94 #1.txt",
                                 "/books/100% caf\xC3\xA9?.txt" };
    QStringList files;
    for (const QByteArray &path : bytes)
        files << LocalFileName::fromBytes(path);
    // The hand-over waits for the first's answer, which comes from this thread's event loop.
    const QDBusConnection second = bus.connect(QStringLiteral("second"));
    std::future<bool> handing
        = std::async(std::launch::async, [&] { return ApplicationService::handOver(second, files); });
    ASSERT_TRUE(waitUntil([&] { return !requests.isEmpty(); }, 20000));
    EXPECT_TRUE(handing.get());
    ASSERT_EQ(requests.size(), 1);
    ASSERT_EQ(requests[0].size(), bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(LocalFileName::toBytes(requests[0][i]), bytes[i]) << bytes[i].toStdString();
}

TEST(SingleInstanceTest, FilesNamedInAnOlderEncodingAreImportedFromBothStarts)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    IsolatedUser user(bus.address());
    const QByteArray home = QFile::encodeName(user.home());
    for (const char *name : { "/Caf\xE9 One.txt", "/Caf\xE9 Two.txt", "/Caf\xE9 Three.txt" })
        ASSERT_FALSE(
            writeByteNamedFile(home + name, "The old caf\xC3\xA9 by the river.\n\nIt opened at dawn.").isEmpty());

    // As a shell passes it: relative to the working folder (the home), after one of Qt's options.
    ProgramRun first(QStringLiteral("/bin/sh"), startedWithBytes({ "-platform", "offscreen", "Caf\xE9 One.txt" }),
                     user.environment());
    ASSERT_TRUE(first.waitForOutput(Ready)) << first.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return user.documentTitles().size() == 1; }, 60000)) << first.output().toStdString();

    // A later start hands over an absolute path and a launcher's URL with the byte percent-encoded.
    ProgramRun handing(QStringLiteral("/bin/sh"),
                       startedWithBytes({ home + "/Caf\xE9 Two.txt",
                                          "file://" + (home + "/Caf\xE9 Three.txt").toPercentEncoding("/") }),
                       user.environment());
    EXPECT_EQ(handing.waitForExit(), 0) << handing.output().toStdString();
    EXPECT_TRUE(handing.output().contains("handed over")) << handing.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return user.documentTitles().size() == 3; }, 60000)) << first.output().toStdString();
    EXPECT_EQ(user.documentTitles(), (QStringList { u"Caf\u00E9 One"_qs, u"Caf\u00E9 Two"_qs, u"Caf\u00E9 Three"_qs }));
    EXPECT_FALSE(first.output().contains("no such file")) << first.output().toStdString();
}
