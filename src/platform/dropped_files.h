// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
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
    bool accepts(const QList<QUrl> &urls) const;
    // Hands the local files on; answers how many there were. Folders and remote URLs are left out.
    int hand(const QList<QUrl> &urls);
    // The same for the screens, which pass a drop's URLs as a list of values.
    Q_INVOKABLE bool acceptsUrls(const QVariantList &urls) const { return accepts(urlsOf(urls)); }
    Q_INVOKABLE int handUrls(const QVariantList &urls) { return hand(urlsOf(urls)); }
    static QList<QUrl> urlsOf(const QVariantList &values);

signals:
    void handed(const QStringList &files);

private:
    // Private, so that the QML engine takes the program-wide instance from create(): with a
    // constructor it could call, it would make a second one whose drops reach no one.
    DroppedFiles() = default;
};
