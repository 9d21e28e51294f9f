// SPDX-License-Identifier: GPL-3.0-or-later
// The program installed with `cmake --install` into a temporary prefix, its launcher entry and
// metadata checked with Debian's validators, and started from that entry with a file to import.
#include "platform/mpris_media_session.h"
#include "support/coro_helpers.h"
#include "support/private_session_bus.h"
#include "support/program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString AppId = QStringLiteral("io.github.quillwave.Quillwave");

struct Outcome
{
    int exitCode = -1;
    QString output;
};

Outcome runTool(const QString &program, const QStringList &arguments, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        return { -1, QStringLiteral("did not finish: ") + process.errorString() };
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
             QString::fromUtf8(process.readAll()) };
}

// The value of one key of the launcher entry's main group, read as the launcher reads it.
QString entryValue(const QString &desktopFile, const QString &key)
{
    QFile file(desktopFile);
    file.open(QIODevice::ReadOnly);
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

class InstallTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        prefix = new QTemporaryDir;
        const Outcome install = runTool(QStringLiteral(QUILLWAVE_TEST_CMAKE),
                                        { "--install", QUILLWAVE_TEST_BUILD_DIR, "--prefix", prefix->path() });
        installed = install.exitCode == 0;
        installOutput = install.output;
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed) << installOutput.toStdString(); }

    static QString in(const QString &relative) { return QDir(prefix->path()).filePath(relative); }

    static inline QTemporaryDir *prefix = nullptr;
    static inline bool installed = false;
    static inline QString installOutput;
};

} // namespace

TEST_F(InstallTest, EverythingTheProgramNeedsIsInstalledTogether)
{
    const QString app = QStringLiteral("lib/quillwave/");
    for (const QString &file :
         { app + "quillwave", app + "quillwave-tts-worker", app + "libsherpa-onnx-c-api.so", app + "libonnxruntime.so",
           app + "data/app_assets/assets/models/en_US-amy-medium/espeak-ng-data/phondata",
           QString("share/applications/") + AppId + ".desktop",
           QString("share/icons/hicolor/scalable/apps/") + AppId + ".svg",
           QString("share/metainfo/") + AppId + ".metainfo.xml" })
        EXPECT_TRUE(QFileInfo(in(file)).isFile()) << file.toStdString();

    // bin/quillwave leads to the program beside its assets, by a relative link that moves with the tree.
    const QFileInfo link(in("bin/quillwave"));
    ASSERT_TRUE(link.isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()), QFileInfo(in(app + "quillwave")).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(link.filePath()).isExecutable());

    // The speech runtime finds its second library beside itself ($ORIGIN), not in the build tree.
    const Outcome ldd = runTool("ldd", { in(app + "libsherpa-onnx-c-api.so") });
    EXPECT_TRUE(ldd.output.contains(QFileInfo(in(app + "libonnxruntime.so")).canonicalFilePath()))
        << ldd.output.toStdString();
    EXPECT_FALSE(ldd.output.contains("not found")) << ldd.output.toStdString();
}

TEST_F(InstallTest, TheLauncherEntryAndTheMetadataPassTheirValidators)
{
    const QString entry = in(QString("share/applications/") + AppId + ".desktop");
    const Outcome desktop = runTool("desktop-file-validate", { entry });
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output.toStdString();
    // Only a hint is allowed: the entry names two main categories (Office and AudioVideo) on purpose.
    EXPECT_FALSE(desktop.output.contains("error:")) << desktop.output.toStdString();
    EXPECT_FALSE(desktop.output.contains("warning:")) << desktop.output.toStdString();

    const Outcome metainfo
        = runTool("appstreamcli", { "validate", "--no-net", in(QString("share/metainfo/") + AppId + ".metainfo.xml") });
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();

    EXPECT_EQ(entryValue(entry, "Exec"), in("bin/quillwave") + " %F");
    EXPECT_EQ(entryValue(entry, "Icon"), AppId);
    EXPECT_EQ(entryValue(entry, "Categories"), "Office;Viewer;AudioVideo;");
    const QStringList types = entryValue(entry, "MimeType").split(';', Qt::SkipEmptyParts);
    for (const char *type : { "text/plain", "application/pdf", "application/epub+zip",
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.document" })
        EXPECT_TRUE(types.contains(type)) << type;
}

TEST_F(InstallTest, TheInstalledProgramStartsFromItsLauncherEntryAndImportsTheFileItIsGiven)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    IsolatedUser user(bus.address());
    const QString book = QDir(user.home()).filePath("Walden.txt");
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("When I wrote the following pages.\n\nI lived alone, in the woods.");
    file.close();

    // As a launcher runs it: the Exec line with %F replaced by the chosen files.
    QStringList command
        = entryValue(in(QString("share/applications/") + AppId + ".desktop"), "Exec").split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(command.size(), 2);
    ASSERT_EQ(command.last(), "%F");
    ProgramRun run(command.first(), { book }, user.environment());
    ASSERT_TRUE(run.waitForOutput("ready: the library is shown", 120000)) << run.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return user.documentTitles() == QStringList { "Walden" }; }, 60000))
        << run.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return bus.hasOwner(MprisMediaSession::ServiceName); })) << run.output().toStdString();
    // The voices are read from the installed assets: the first start copies nothing of them, and
    // nothing of the program's own is put among the user's documents.
    for (const char *folder : { "Documents/models", "Documents/imports", "Documents/audio_cache" })
        EXPECT_FALSE(QFileInfo::exists(QDir(user.home()).filePath(folder))) << folder;
}
