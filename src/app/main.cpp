// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "app/desktop_integration.h"
#include "app/quillwave_app.h"
#include "export/export_command.h"
#include "platform/application_service.h"
#include "platform/known_folders.h"
#include "platform/mpv_audio_player.h"
#include "providers/about_info.h"
#include "utils/local_file_name.h"
#include "utils/logging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <sqlite3.h>

Q_IMPORT_QML_PLUGIN(QuillwavePlugin)

namespace {

// Proves the SQLite library works before anything depends on it.
bool trialOpenSqlite()
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open(":memory:", &db);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// What a terminal shows for --help and --version: the answer on standard output, nothing else.
int answer(CommandLine::Action action)
{
    const QString text = action == CommandLine::Action::help ? CommandLine::helpText() : CommandLine::versionText();
    std::fputs(qPrintable(text), stdout);
    return 0;
}

// The arguments as the bytes they are: QCoreApplication::arguments() decodes them lossily, and a
// file name that is no UTF-8 would then name no file.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << LocalFileName::fromBytes(QByteArray(argv[i]));
    return arguments;
}

// `--export`: an audiobook made without a window, so no window system is needed.
bool asksForExport(const QStringList &rawArguments)
{
    for (const QString &argument : rawArguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--export") || argument.startsWith(QLatin1String("--export=")))
            return true;
    }
    return false;
}

int exportWithoutWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillwave"));
    QCoreApplication::setApplicationVersion(AboutInfo::appVersion());
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillwave.app"));
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv), LocalFileName::workingFolder());
    if (commandLine.action != CommandLine::Action::exportBook) {
        std::fprintf(stderr, "quillwave: %s\nTry 'quillwave --help' for more information.\n",
                     qPrintable(commandLine.error));
        return 2;
    }
    StandardKnownFolders folders;
    int status = 1;
    auto exporting = [&]() -> QCoro::Task<> {
        status = co_await ExportCommand::run(folders,
                                             { .file = commandLine.exportFile,
                                               .output = commandLine.exportOutput,
                                               .format = commandLine.exportFormat,
                                               .voiceId = commandLine.exportVoice,
                                               .speed = commandLine.exportSpeed });
        QCoreApplication::exit(status);
    };
    QCoro::Task<> task;
    QMetaObject::invokeMethod(
        &app, [&] { task = exporting(); }, Qt::QueuedConnection);
    app.exec();
    return status;
}

void raise(QQmlApplicationEngine &engine)
{
    auto *window = qobject_cast<QWindow *>(engine.rootObjects().value(0));
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before a window system is needed, so that they work in any terminal.
    if (const auto early = CommandLine::earlyAnswer(argumentsOf(argc, argv)))
        return answer(*early);
    if (asksForExport(argumentsOf(argc, argv)))
        return exportWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillwave"));
    QApplication::setApplicationVersion(AboutInfo::appVersion());
    QApplication::setOrganizationDomain(QStringLiteral("quillwave.app"));
    // Ties the windows to the launcher entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopIntegration::AppId));

    // QApplication has taken its own options (-platform, ...) out of argc and argv.
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv), LocalFileName::workingFolder());
    switch (commandLine.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version:
        return answer(commandLine.action);
    case CommandLine::Action::error:
        std::fprintf(stderr, "quillwave: %s\nTry 'quillwave --help' for more information.\n",
                     qPrintable(commandLine.error));
        return 2;
    case CommandLine::Action::run:
    case CommandLine::Action::exportBook:
        break;
    }
    for (const QString &warning : commandLine.warnings)
        std::fprintf(stderr, "quillwave: %s\n", qPrintable(warning));

    // One program per user: a second start hands its files to the first and ends.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ApplicationService appService;
    switch (appService.claim(bus)) {
    case ApplicationService::Claim::owned:
        break;
    case ApplicationService::Claim::heldByAnother:
        if (ApplicationService::handOver(bus, commandLine.files)) {
            qCInfo(lcShell) << "handed over to the running Quillwave:" << commandLine.files;
            return 0;
        }
        qCWarning(lcShell) << "the running Quillwave does not answer; starting on its own";
        break;
    case ApplicationService::Claim::noBus:
        qCInfo(lcShell) << "no session bus: no media controls, and a second start opens a second window";
        break;
    }

    // The audio player's back end: without a working libmpv nothing can be read aloud.
    if (const auto failure = MpvAudioPlayer::probe()) {
        std::fprintf(stderr, "quillwave: the audio back end does not work: %s\n", qPrintable(*failure));
        return 1;
    }

    if (!trialOpenSqlite()) {
        std::fprintf(stderr,
                     "quillwave: the SQLite library does not work (trial open of an in-memory database failed)\n");
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Material"));

    StandardKnownFolders folders;
    DesktopIntegration desktop(bus);
    QuillwaveApp root(folders, desktop.wrap(AppPlatform::standard()));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({ { QStringLiteral("app"), QVariant::fromValue(&root) } });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillwave/qml/Main.qml")));

    desktop.attach(
        root, [&engine] { raise(engine); }, [] { QCoreApplication::quit(); });
    QObject::connect(&appService, &ApplicationService::activated, &engine, [&engine] { raise(engine); });
    QObject::connect(&appService, &ApplicationService::openRequested, &desktop, &DesktopIntegration::importFiles);
    desktop.importFiles(commandLine.files);

    root.initState();
    return QApplication::exec();
}
