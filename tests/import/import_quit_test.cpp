// SPDX-License-Identifier: GPL-3.0-or-later
// The real program asked to end (as when its window is closed) while it stores a big import: it
// ends promptly instead of finishing the import first, the import leaves no document behind, and
// the next start removes its copy.
#include "platform/mpris_media_session.h"
#include "support/coro_helpers.h"
#include "support/private_session_bus.h"
#include "support/program_run.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(QUILLWAVE_TEST_PROGRAM);
const QString Ready = QStringLiteral("ready: the library is shown");

// About 60 MB of short paragraphs: a few hundred thousand chunks, seconds of storing.
void writeBigBook(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block;
    for (int paragraph = 0; paragraph < 400'000; ++paragraph) {
        block += "Paragraph " + QByteArray::number(paragraph)
            + " tells of the quiet river that ran past the old houses, and of the bridge where the "
              "children played with stones.\n\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(ImportQuitTest, EndingTheProgramDuringAnImportEndsItPromptlyAndLeavesNothing)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    IsolatedUser user(bus.address());
    QProcessEnvironment environment = user.environment();
    environment.insert("QT_LOGGING_RULES", "quillwave.*.info=true\nquillwave.import.debug=true");
    const QString book = QDir(user.home()).filePath("Big Book.txt");
    writeBigBook(book);

    ProgramRun run(Program, { book }, environment);
    ASSERT_TRUE(run.waitForOutput(Ready)) << run.output().toStdString();
    ASSERT_TRUE(run.waitForOutput("import stage: ImportStage.saving", 240000)) << run.output().toStdString();

    // What closing the last window does: the event loop ends and the program winds down.
    QDBusConnection connection = bus.connect("quit");
    connection.call(QDBusMessage::createMethodCall(QString::fromLatin1(MprisMediaSession::ServiceName),
                                                   "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Quit"),
                    QDBus::NoBlock);
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(run.waitForExit(60000), 0) << run.output().toStdString();
    // Generous against a loaded machine; storing the whole book takes far longer.
    EXPECT_LT(ending.elapsed(), 20000) << "the program finished the import before it ended";
    EXPECT_TRUE(user.documentTitles().isEmpty()) << "a document of the interrupted import was stored";

    // The copy the import made goes at the next start.
    const QString imports = QDir(user.home()).filePath(".local/share/Quillwave/imports");
    EXPECT_FALSE(filesIn(imports).isEmpty());
    ProgramRun again(Program, {}, environment);
    ASSERT_TRUE(again.waitForOutput(Ready)) << again.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return filesIn(imports).isEmpty(); }, 30000))
        << filesIn(imports).join(", ").toStdString();
    EXPECT_TRUE(filesIn(imports + "/.unfinished").isEmpty());
    EXPECT_TRUE(QFile::exists(book)) << "the user's own file is never touched";
}
