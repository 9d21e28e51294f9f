// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;

// Opens the web pages the screens link to (source pages, the support page) in the system's
// browser. Only https addresses on the hosts we link to are passed on; anything else, and any
// address the system cannot open, does nothing. UI thread only.
class UrlOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Hands a checked address to the system; answers whether it was opened.
    using Launcher = std::function<bool(const QUrl &)>;

    static UrlOpener *instance();
    static UrlOpener *create(QQmlEngine *, QJSEngine *);

    // Tests replace the system browser for every instance; an empty launcher restores it.
    static void setLauncher(Launcher launcher);

    static bool isAllowed(const QUrl &url);

    // True when the address passed the check and the system took it.
    Q_INVOKABLE bool open(const QString &address);

private:
    // Private (an inherited constructor would be public), so that the QML engine takes the
    // program-wide instance from create() instead of making one of its own.
    UrlOpener() = default;
};
