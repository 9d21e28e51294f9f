// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <optional>

class QDBusConnection;
class QWindow;

// One file the user picked: its full path, its name and its size in bytes.
struct PickedFile
{
    QString path;
    QString name;
    qint64 sizeBytes = 0;

    // The file at an absolute path, its name and size taken by the path's bytes, so that a name
    // that is no UTF-8 (escaped bytes, see LocalFileName) is measured too.
    static PickedFile at(const QString &path);
};

// What the dialog is opened for: importing a document, or adding a voice. The dialog's title and
// the name of its filter say which; extensions are without dots.
struct FileRequest
{
    enum class Kind
    {
        document,
        voice,
    };

    // A document among the given extensions, the usual request.
    FileRequest(QStringList extensions)
        : extensions(std::move(extensions))
    {
    }
    FileRequest(std::initializer_list<QString> extensions)
        : extensions(extensions)
    {
    }
    // A Piper voice: its .onnx file.
    static FileRequest voice();

    Kind kind = Kind::document;
    QStringList extensions;

    // "Import a document", "Add a voice".
    QString title() const;
    // "Documents (*.txt *.pdf)", "Piper voices (*.onnx)".
    QString nameFilter() const;
    // "Documents", "Piper voices".
    QString filterName() const;
};

// The file-open dialog. UI thread only.
class FilePicker
{
public:
    virtual ~FilePicker() = default;

    // Lets the user pick one file among those the request names.
    // Absent when the dialog was closed without a choice.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) = 0;
};

// Qt's own file-open dialog, made to behave under a window manager: modal to the program's
// visible window (never to a hidden one it would hide behind), titled, opening in the folder used
// last (the documents folder, else the home folder, the first time), with a named filter and
// columns wide enough to read.
class DialogFilePicker : public FilePicker
{
public:
    // startFolder: where the first dialog opens; empty means documents, else home.
    explicit DialogFilePicker(QString startFolder = {});

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) override;

    // "Documents (*.txt *.pdf)" for {"txt", "pdf"}.
    static QString nameFilter(const QStringList &extensions) { return FileRequest(extensions).nameFilter(); }
    // The window the dialog belongs to: the focused one, else the first visible one; null if none.
    static QWindow *visibleWindow();
    // Where the next dialog opens.
    QString folder() const { return _folder; }

private:
    QString _folder;
};

// The desktop's own file chooser through the XDG desktop portal (org.freedesktop.portal.FileChooser
// on the session bus): the dialog the user knows from every other program, kept above our window
// by the portal. Only usable where a portal runs or can be started.
class PortalFilePicker : public FilePicker
{
public:
    explicit PortalFilePicker(QDBusConnection bus, QString startFolder = {});
    ~PortalFilePicker() override;

    // True when the bus has the portal running or can start it.
    static bool isAvailable(const QDBusConnection &bus);

    // Absent also when the portal failed to answer; pickFiles of the fallback then takes over.
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) override;
    // Whether the last call reached the portal and got its answer (chosen or cancelled).
    bool lastCallAnswered() const { return _lastCallAnswered; }
    QString folder() const { return _folder; }

private:
    std::unique_ptr<QDBusConnection> _bus;
    QString _folder;
    bool _lastCallAnswered = false;
};

// The picker the program uses: the portal's dialog when a portal runs, Qt's own dialog when none
// does or when the portal could not be reached.
class DesktopFilePicker : public FilePicker
{
public:
    DesktopFilePicker();
    explicit DesktopFilePicker(QDBusConnection bus, QString startFolder = {});
    ~DesktopFilePicker() override;

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) override;

private:
    // Asked at the first pick, not at start-up, so a slow bus never delays the window.
    std::unique_ptr<QDBusConnection> _bus;
    QString _startFolder;
    bool _portalChecked = false;
    std::unique_ptr<PortalFilePicker> _portal;
    DialogFilePicker _dialog;
};
