// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The named routes of the ready application: "/" library, "/reader" with an integer document id,
// "/settings"; any other name shows the library. UI thread only.
class RouteTable : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // {"screen": "LibraryScreen" | "ReaderScreen" | "SettingsScreen", "documentId": int (reader only)}.
    // A reader route without an integer id cannot be built: the result is empty.
    Q_INVOKABLE QVariantMap generateRoute(const QString &name, const QVariant &argument = {}) const;
};
