// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_picker.h"
#include "support/byte_named_file.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "utils/local_file_name.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns the QFileDialog that is visible on the screen, or null when none turned up while
// waitUntil was polling, so callers assert on the result before they touch it. With two dialogs
// visible the last one in the widget list wins; a test that opens a second dialog must therefore
// close the first one beforehand.
QFileDialog *openDialog()
{
    QFileDialog *found = nullptr;
    waitUntil([&found] {
        // The list of top-level widgets also holds hidden ones, such as a dialog that was closed
        // but not yet deleted, so visibility has to be checked as well as the type.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(DialogFilePicker, AnswersThePickedFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Report.txt");
    // Five bytes, which the size check below relies on.
    fixtures::writeFile(path, "12345");
    DialogFilePicker picker(dir.path());

    // The task is kept and not awaited yet: the dialog must be answered from this function while
    // the pick is pending. Awaiting here would wait for an answer that nobody gives. It also means
    // that pickFiles has to open the dialog without being awaited first.
    auto picked = picker.pickFiles({ "txt", "pdf", "docx", "epub" });
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Import a document");
    EXPECT_EQ(dialog->nameFilters(), QStringList { "Documents (*.txt *.pdf *.docx *.epub)" });
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(path);
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept"); // what the Open button does
    const std::optional<QList<PickedFile>> files = await(std::move(picked));
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->first().path, path);
    EXPECT_EQ(files->first().name, "Report.txt");
    EXPECT_EQ(files->first().sizeBytes, 5);

    // A cancel is told apart from a pick by an empty optional, not by an empty list.
    auto cancelled = picker.pickFiles({ "txt" });
    QFileDialog *second = openDialog();
    ASSERT_NE(second, nullptr);
    second->reject();
    EXPECT_FALSE(await(std::move(cancelled)).has_value());
}

TEST(DialogFilePicker, AVoiceIsAskedForAsAVoice)
{
    QTemporaryDir dir;
    DialogFilePicker picker(dir.path());
    // The request carries its own title and filter, whereas the plain list of extensions above
    // leads to the document wording.
    auto picked = picker.pickFiles(FileRequest::voice());
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Add a voice");
    EXPECT_EQ(dialog->nameFilters(), QStringList { "Piper voices (*.onnx)" });
    // Rejecting also ends the pending task, which is awaited so that it does not outlive the
    // picker.
    dialog->reject();
    EXPECT_FALSE(await(std::move(picked)).has_value());
}

// Under a window manager the dialog must stay above the window the user sees: it is modal to it
// and its transient parent, even when a hidden window exists too.
TEST(DialogFilePicker, BelongsToTheVisibleWindowAndRemembersTheFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QString path = QDir(second.path()).filePath("Notes.txt");
    fixtures::writeFile(path, "notes");

    QWindow hidden;
    // Creates the native window without showing it, so that the program has two windows to choose
    // from and only one is visible.
    hidden.create();
    QWindow shown;
    shown.resize(640, 480);
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.isVisible(); }));

    DialogFilePicker picker(first.path());
    EXPECT_EQ(picker.folder(), first.path());
    auto picked = picker.pickFiles({ "txt" });
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Both sides go through QDir, so that only the folder counts and not the way its path is
    // spelled.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(first.path()).absolutePath());
    // A widget has no window handle until its native window exists, and the next check
    // dereferences it.
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), &shown);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
    EXPECT_FALSE(dialog->windowTitle().isEmpty());
    // Every column but the name keeps the width of what it shows.
    for (QTreeView *view : dialog->findChildren<QTreeView *>())
        for (int column = 1; column < view->header()->count(); ++column)
            EXPECT_EQ(view->header()->sectionResizeMode(column), QHeaderView::ResizeToContents);

    // The file lies in the second folder while the dialog started in the first, so the pick has to
    // move the remembered folder.
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(await(std::move(picked)).has_value());
    // Checked after the await, since the new folder is only expected once the pick has come
    // through.
    EXPECT_EQ(QDir(picker.folder()).absolutePath(), QDir(second.path()).absolutePath());

    // The next dialog opens where the last file was picked.
    auto again = picker.pickFiles({ "txt" });
    QFileDialog *next = openDialog();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(QDir(next->directory()).absolutePath(), QDir(second.path()).absolutePath());
    next->reject();
    EXPECT_FALSE(await(std::move(again)).has_value());
}

TEST(DialogFilePicker, FirstOpensInTheDocumentsFolderOrHome)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // QStandardPaths can name a folder that does not exist. The expected value follows the same
    // rule as the picker: the documents folder if it is there, otherwise the home folder.
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(DialogFilePicker().folder(), expected);
    EXPECT_EQ(DialogFilePicker::nameFilter({ "txt", "pdf", "docx", "epub" }), "Documents (*.txt *.pdf *.docx *.epub)");
}

namespace {

// A session bus of the test's own: a real dbus-daemon with no services but what the test adds.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = _dir.filePath("bus.conf");
        fixtures::writeFile(config,
                            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        // With --nofork the daemon stays the direct child of QProcess, so that kill reaches it.
        // --print-address=1 writes the address to standard output, where the constructor reads it.
        _daemon.start("dbus-daemon", { "--config-file=" + config, "--nofork", "--print-address=1" });
        // The address is known only once the daemon has printed it, so the constructor blocks for
        // up to ten seconds. If nothing arrives, _address stays empty.
        if (_daemon.waitForReadyRead(10000))
            _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // QtDBus keeps connections by name for the whole process. Each name is released here,
        // otherwise the next test asking for "portal" or "program" would get the old connection,
        // tied to a daemon that is gone.
        for (const QString &name : _names)
            QDBusConnection::disconnectFromBus(name);
        _daemon.kill();
        // Waits for the killed process to end before the QProcess member is destroyed.
        _daemon.waitForFinished();
    }
    // Gives each name its own connection, so the fake portal and the picker talk over the bus like
    // separate programs. The name is noted for the destructor to release.
    QDBusConnection connect(const QString &name)
    {
        _names << name;
        return QDBusConnection::connectToBus(_address, name);
    }

private:
    // Declared before the daemon and so destroyed after it: the configuration file stays in place
    // for as long as the process may run.
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QStringList _names;
};

// The desktop portal's file chooser, answering with a prepared file or a cancel.
class FakeFileChooser : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    explicit FakeFileChooser(QDBusConnection bus)
        : _bus(std::move(bus))
    {
        // The object is exported before the service name is claimed, so whoever sees the name on
        // the bus finds the object already there.
        _bus.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots);
        _bus.registerService("org.freedesktop.portal.Desktop");
    }

    // Goes out as the response code. With 0 the answer carries answerPath as a URL; with another
    // value the result map stays empty, whatever answerPath holds.
    uint answerCode = 0;
    QString answerPath;
    // Counts the requests; title and options below keep only what the latest one asked for.
    int calls = 0;
    QString title;
    QVariantMap options;

public Q_SLOTS:
    // Called over the bus. It returns the path of a request object at once, and the answer follows
    // later as a Response signal on that path. QtDBus fills in the trailing message parameter
    // itself; it is not part of the D-Bus signature.
    QDBusObjectPath OpenFile(const QString &, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        ++calls;
        this->title = title;
        this->options = options;
        // Builds the request path from the caller's unique name and token. A sender ":1.42" loses
        // its colon and becomes "1_42", so with the token "t7" the path ends in request/1_42/t7.
        QString sender = message.service().mid(1).replace('.', '_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value("handle_token").toString());
        // Deferred to the event loop so that the method's reply goes out before the signal.
        QTimer::singleShot(0, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            QVariantMap results;
            if (answerCode == 0)
                // As the portal sends them: the name's bytes percent-encoded.
                results.insert("uris", QStringList { LocalFileName::toUrl(answerPath).toString(QUrl::FullyEncoded) });
            // The order of the arguments is the signal's signature: first the code, then the map.
            response << answerCode << results;
            _bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection _bus;
};

// The name of the first filter the portal was given, read from its (sa(us)) form.
QString firstFilterName(const QVariant &filters, QStringList *patterns)
{
    // Nested D-Bus types arrive inside the variant as an undecoded QDBusArgument. It is const
    // because the const overloads of beginArray and beginStructure read, while the others write.
    const QDBusArgument argument = filters.value<QDBusArgument>();
    QString name;
    argument.beginArray();
    // With no filters at all the name comes back empty and patterns is left as it was.
    if (!argument.atEnd()) {
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            // Not used, but it has to be read to get to the pattern that follows it.
            uint type = 0;
            QString pattern;
            argument.beginStructure();
            argument >> type >> pattern;
            argument.endStructure();
            *patterns << pattern;
        }
        argument.endArray();
        // The outer array is left open: further filters are of no interest and the argument is
        // dropped here.
        argument.endStructure();
    }
    return name;
}

} // namespace

// With a portal on the bus the desktop's own dialog is used: named filter, start folder, the
// picked file, a cancel, and the folder of the last pick next time.
TEST(DesktopFilePicker, UsesTheDesktopPortalWhenOneRuns)
{
    // Declared first and so destroyed last, after the portal and the picker that use its
    // connections.
    PrivateBus bus;
    FakeFileChooser portal(bus.connect("portal"));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("sub/Report.pdf");
    QDir().mkpath(QDir(dir.path()).filePath("sub"));
    fixtures::writeFile(path, "%PDF-1.4");
    ASSERT_TRUE(PortalFilePicker::isAvailable(bus.connect("probe")));

    DesktopFilePicker picker(bus.connect("program"), dir.path());
    portal.answerPath = path;
    // Awaited directly, unlike the Qt dialog tests: the fake portal answers from the event loop,
    // so there is nothing to click.
    const auto files = await(picker.pickFiles({ "txt", "pdf", "docx", "epub" }));
    ASSERT_EQ(portal.calls, 1);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->first().path, path);
    // The eight bytes of "%PDF-1.4".
    EXPECT_EQ(files->first().sizeBytes, 8);
    EXPECT_FALSE(portal.title.isEmpty());
    EXPECT_TRUE(portal.options.value("modal").toBool());
    QStringList patterns;
    EXPECT_EQ(firstFilterName(portal.options.value("filters"), &patterns), "Documents");
    EXPECT_EQ(patterns, (QStringList { "*.txt", "*.pdf", "*.docx", "*.epub" }));
    // The folder travels as raw bytes closed by a zero byte, not as a string, so the expected
    // value gets that byte appended.
    EXPECT_EQ(portal.options.value("current_folder").toByteArray(), QFile::encodeName(dir.path()) + '\0');
    // No Qt dialog was opened meanwhile.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QFileDialog *>(widget) && widget->isVisible());

    portal.answerCode = 1; // the user cancelled
    EXPECT_FALSE(await(picker.pickFiles({ "txt" })).has_value());
    EXPECT_EQ(portal.calls, 2);
    // The request that was cancelled already carried the folder of the first pick, so "sub" is
    // expected here and not the folder given to the constructor.
    EXPECT_EQ(portal.options.value("current_folder").toByteArray(),
              QFile::encodeName(QDir(dir.path()).filePath("sub")) + '\0');
}

// A folder named on an older Latin-1 system: the picked file and the next start folder keep its
// bytes.
TEST(DesktopFilePicker, APickInAFolderThatIsNoUtf8KeepsItsBytes)
{
    PrivateBus bus;
    FakeFileChooser portal(bus.connect("portal"));
    QTemporaryDir dir;
    // In UTF-8 the byte E9 would need two continuation bytes after it; here a plain "j" follows,
    // so the name cannot be decoded as UTF-8.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/d\xE9j\xE0";
    // The system call takes the bytes as they are, while QDir would need the name as a QString
    // first.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QString path = writeByteNamedFile(folder + "/R\xE9sum\xE9.txt", "text");
    ASSERT_FALSE(path.isEmpty());

    DesktopFilePicker picker(bus.connect("program"), dir.path());
    portal.answerPath = path;
    const auto files = await(picker.pickFiles({ "txt" }));
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1);
    // Compared as bytes, because two different byte names could look the same once turned into
    // text.
    EXPECT_EQ(LocalFileName::toBytes(files->first().path), folder + "/R\xE9sum\xE9.txt");
    EXPECT_EQ(files->first().sizeBytes, 4);

    portal.answerCode = 1;
    EXPECT_FALSE(await(picker.pickFiles({ "txt" })).has_value());
    // A second request is needed to see the remembered folder; its cancel leaves the options
    // recorded all the same.
    EXPECT_EQ(portal.options.value("current_folder").toByteArray(), folder + '\0');
}

// Without a portal, Qt's own dialog opens instead.
TEST(DesktopFilePicker, FallsBackToQtsDialogWithoutAPortal)
{
    // Nothing registers the portal's name on this bus, so a portal running on the desktop's real
    // session bus has no influence.
    PrivateBus bus;
    EXPECT_FALSE(PortalFilePicker::isAvailable(bus.connect("probe")));
    QTemporaryDir dir;
    DesktopFilePicker picker(bus.connect("program"), dir.path());
    auto picked = picker.pickFiles({ "txt" });
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(dir.path()).absolutePath());
    dialog->reject();
    EXPECT_FALSE(await(std::move(picked)).has_value());
}

#include "file_picker_test.moc"
