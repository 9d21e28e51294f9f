// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The one program-wide observer of page routes. A screen subscribes for the route (page) that shows
// it; when a page pushed above that route is popped, so that it is on top again, the subscriber's
// didPopNext() is invoked. Pushes and other events cause nothing. UI thread only.
class RouteObserver : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Created at its first use, with an empty table.
    static RouteObserver *instance();
    static RouteObserver *create(QQmlEngine *, QJSEngine *);

    // A second subscription of the same subscriber for the same route adds nothing.
    Q_INVOKABLE void subscribe(QObject *subscriber, QObject *route);
    Q_INVOKABLE void unsubscribe(QObject *subscriber);

    // Called by the navigator.
    Q_INVOKABLE void didPush(QObject *route, QObject *previousRoute);
    Q_INVOKABLE void didPop(QObject *route, QObject *previousRoute);

    int subscriptionCount() const;

private:
    // Private (an inherited constructor would be public), so that the QML engine takes the
    // program-wide instance from create() instead of making one of its own.
    RouteObserver() = default;
    QHash<QObject *, QList<QPointer<QObject>>> _subscribers;
};
