// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillwave_app.h"
#include "platform/known_folders.h"
#include "platform/mpv_audio_player.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillwave"));
    QApplication::setOrganizationDomain(QStringLiteral("quillwave.app"));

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
    QuillwaveApp root(folders);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({ { QStringLiteral("app"), QVariant::fromValue(&root) } });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillwave/qml/Main.qml")));
    root.initState();
    return QApplication::exec();
}
