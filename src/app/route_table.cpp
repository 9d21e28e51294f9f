// SPDX-License-Identifier: GPL-3.0-or-later
#include "route_table.h"

#include "utils/logging.h"

// Turns a route name into a map that names the screen to show. An argument matters to the reader
// only; a bad one is logged and gives an empty map.
QVariantMap RouteTable::generateRoute(const QString &name, const QVariant &argument) const
{
    if (name == QLatin1String("/reader")) {
        // Only whole numbers are ids: QML hands numbers over as doubles.
        bool ok = false;
        const double number = argument.toDouble(&ok);
        const bool numeric = argument.typeId() != QMetaType::QString && argument.typeId() != QMetaType::Bool;
        // 3.0 passes as 3; 3.5 is cut to 3 and differs.
        if (!ok || !numeric || number != double(qint64(number))) {
            qCWarning(lcShell) << "the reader route needs an integer document id, got" << argument;
            return {};
        }
        return { { QStringLiteral("screen"), QStringLiteral("ReaderScreen") },
                 { QStringLiteral("documentId"), qint64(number) } };
    }
    if (name == QLatin1String("/settings"))
        return { { QStringLiteral("screen"), QStringLiteral("SettingsScreen") } };
    return { { QStringLiteral("screen"), QStringLiteral("LibraryScreen") } };
}
