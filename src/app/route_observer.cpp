// SPDX-License-Identifier: GPL-3.0-or-later
#include "route_observer.h"

#include <QQmlEngine>

// Keeps, for each route, a list of weak pointers to its subscribers, and on a pop calls didPopNext
// by name on those of the uncovered route. One instance serves C++ and QML alike. Entries of
// destroyed subscribers are skipped on a pop and swept out by the next unsubscribe().
RouteObserver *RouteObserver::instance()
{
    static RouteObserver *observer = new RouteObserver;
    return observer;
}

RouteObserver *RouteObserver::create(QQmlEngine *, QJSEngine *)
{
    RouteObserver *observer = instance();
    // Otherwise the QML engine would own the object and delete it with itself.
    QQmlEngine::setObjectOwnership(observer, QQmlEngine::CppOwnership);
    return observer;
}

void RouteObserver::subscribe(QObject *subscriber, QObject *route)
{
    if (!subscriber || !route)
        return;
    QList<QPointer<QObject>> &list = _subscribers[route];
    for (const QPointer<QObject> &existing : list) {
        if (existing == subscriber)
            return;
    }
    list.append(subscriber);
}

void RouteObserver::unsubscribe(QObject *subscriber)
{
    for (auto it = _subscribers.begin(); it != _subscribers.end();) {
        it->removeIf([&](const QPointer<QObject> &s) { return s.isNull() || s == subscriber; });
        it = it->isEmpty() ? _subscribers.erase(it) : std::next(it);
    }
}

void RouteObserver::didPush(QObject *, QObject *) { }

void RouteObserver::didPop(QObject *, QObject *previousRoute)
{
    // A copy, so a didPopNext() that subscribes or unsubscribes cannot upset the loop.
    const auto subscribers = _subscribers.value(previousRoute);
    for (const QPointer<QObject> &subscriber : subscribers) {
        if (subscriber)
            QMetaObject::invokeMethod(subscriber, "didPopNext");
    }
}

int RouteObserver::subscriptionCount() const
{
    int count = 0;
    for (const auto &list : _subscribers)
        count += int(list.size());
    return count;
}
