// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the library window, against the real program: the window takes a drag only
// when it carries a local file, and what its drop area hands on is imported as if picked.
#include "app/desktop_integration.h"
#include "platform/dropped_files.h"
#include "platform/mpv_audio_player.h"
#include "support/byte_named_file.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/running_app.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "utils/local_file_name.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

class DroppedFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        // No bus: dropping works without a desktop session too.
        desktop = std::make_unique<DesktopIntegration>(QDBusConnection(QStringLiteral("quillwave-no-bus")));
        app = std::make_unique<RunningApp>(
            folders,
            desktop->wrap(AppPlatform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                                        .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } }));
        desktop->attach(app->root(), {}, {});
        ASSERT_TRUE(app->waitUntilReady());
        window = qobject_cast<QQuickWindow *>(app->window());
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return app->find("libraryDropArea") != nullptr; }));
    }
    void TearDown() override
    {
        desktop.reset();
        app.reset();
    }

    QString writeFile(const QString &name, const QByteArray &content) const
    {
        const QString path = QDir(folders.root()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Drags the URLs over the middle of the window; answers whether the window would take them.
    bool dragOver(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        const bool accepted = dragIn(data);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
        return accepted;
    }
    // Drags the URLs over the middle of the window and drops them there, as a file manager does;
    // answers whether the window took the drop.
    bool drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        dragIn(data);
        QDropEvent dropped(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        return dropped.isAccepted();
    }
    QPoint middle() const { return QPoint(window->width() / 2, window->height() / 2); }
    bool dragIn(QMimeData &data)
    {
        QDragEnterEvent enter(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        return move.isAccepted();
    }
    LibraryProvider &library() const { return *app->root().libraryProvider(); }

    TempKnownFolders folders;
    std::unique_ptr<DesktopIntegration> desktop;
    std::unique_ptr<RunningApp> app;
    QQuickWindow *window = nullptr;
};

} // namespace

TEST_F(DroppedFilesTest, DroppedDocumentsAreImportedOneAfterTheOther)
{
    const QString walden = writeFile("Walden.txt", "When I wrote the following pages.\n\nI lived alone.");
    const QString moby = writeFile("Moby Dick.txt", "Call me Ishmael.\n\nSome years ago.");
    // What the window's drop area hands on; a remote address among local files is left out.
    const QList<QUrl> urls { QUrl::fromLocalFile(walden), QUrl("https://example.org/a.txt"),
                             QUrl::fromLocalFile(moby) };
    EXPECT_TRUE(dragOver(urls));
    EXPECT_EQ(DroppedFiles::instance()->handUrls({ QVariant(urls[0]), QVariant(urls[1]), QVariant(urls[2]) }), 2);
    ASSERT_TRUE(waitUntil([&] { return library().documents().size() == 2 && !library().isImporting(); }, 60000));
    QStringList titles;
    for (const Document &document : library().documents())
        titles << document.title;
    titles.sort();
    EXPECT_EQ(titles, (QStringList { "Moby Dick", "Walden" }));
}

TEST_F(DroppedFilesTest, AFileOfAnotherFormatFailsAsItWouldFromTheDialog)
{
    const QString notes = writeFile("notes.odt", "not a document we read");
    EXPECT_TRUE(dragOver({ QUrl::fromLocalFile(notes) }));
    EXPECT_EQ(DroppedFiles::instance()->hand({ QUrl::fromLocalFile(notes) }), 1);
    EXPECT_TRUE(waitUntil(
        [&] {
            return library().errorMessageText().startsWith(
                "“notes.odt” could not be imported: Unsupported file format");
        },
        30000))
        << library().errorMessageText().toStdString();
    EXPECT_TRUE(library().documents().isEmpty());
}

TEST_F(DroppedFilesTest, ADropOnTheWindowHandsOnItsFilesByTheirBytes)
{
    // One name is UTF-8, the other was written on an older Latin-1 system; a file manager drags
    // that one with its byte percent-encoded.
    const QString walden = writeFile("Walden.txt", "When I wrote the following pages.\n\nI lived alone.");
    const QByteArray bytes = QFile::encodeName(folders.root()) + "/Caf\xE9 Stories.txt";
    ASSERT_FALSE(writeByteNamedFile(bytes, "The old caf\xC3\xA9 by the river.\n\nIt opened at dawn.").isEmpty());
    const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
    QObject receiver; // the program-wide instance outlives the test
    QStringList handed;
    QObject::connect(DroppedFiles::instance(), &DroppedFiles::handed, &receiver,
                     [&](const QStringList &files) { handed += files; });

    // A URL passed as text keeps the byte percent-encoded too.
    EXPECT_EQ(LocalFileName::toBytes(LocalFileName::fromUrl(DroppedFiles::urlsOf({ url.toString() }).value(0))), bytes);
    // Through the window's drop area, as a drop from the file manager arrives.
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(walden), url }));
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0], walden);
    EXPECT_EQ(LocalFileName::toBytes(handed[1]), bytes);
    ASSERT_TRUE(waitUntil([&] { return library().documents().size() == 2 && !library().isImporting(); }, 60000))
        << library().errorMessageText().toStdString();
    QStringList titles;
    for (const Document &document : library().documents())
        titles << document.title;
    titles.sort();
    EXPECT_EQ(titles, (QStringList { u"Caf\u00E9 Stories"_qs, "Walden" }));
}

TEST_F(DroppedFilesTest, NothingToImportIsNotTaken)
{
    // Only folders and remote addresses: the window refuses the drag, and nothing is handed on.
    QObject receiver; // the program-wide instance outlives the test
    int handed = 0;
    QObject::connect(DroppedFiles::instance(), &DroppedFiles::handed, &receiver, [&] { ++handed; });
    EXPECT_FALSE(dragOver({ QUrl::fromLocalFile(folders.root()), QUrl("https://example.org/a.pdf") }));
    EXPECT_FALSE(DroppedFiles::instance()->accepts({ QUrl::fromLocalFile(folders.root()) }));
    // The screens pass a drop's URLs as values, some as text.
    EXPECT_EQ(DroppedFiles::urlsOf({ QVariant::fromValue(QUrl("file:///a.txt")), QString("file:///b%20c.txt") }),
              (QList<QUrl> { QUrl("file:///a.txt"), QUrl("file:///b c.txt") }));
    EXPECT_EQ(DroppedFiles::instance()->hand({ QUrl("sftp://host/a.txt") }), 0);
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(library().documents().isEmpty());
}
