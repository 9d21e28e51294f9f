// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Where the window hands the files dropped on it: the local files among the dropped URLs go out
// on handed(), for whoever imports them. One program-wide instance. UI thread only.
class DroppedFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static DroppedFiles *instance();
    static DroppedFiles *create(QQmlEngine *, QJSEngine *);

    // True when at least one of the URLs is a local file (so a drop would import something).
    Q_INVOKABLE bool accepts(const QList<QUrl> &urls) const;
    // Hands the local files on; answers how many there were. Folders and remote URLs are left out.
    Q_INVOKABLE int hand(const QList<QUrl> &urls);

signals:
    void handed(const QStringList &files);

private:
    using QObject::QObject;
};
