// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql_row.h"

#include "app_exception.h"

#include <QStringList>

namespace {

// Keeps a row as an ordered list of column and value pairs and reads values out by kind. The typed
// readers look columns up through find, a linear scan with case-sensitive names. The require
// readers throw TypeError for a missing column, a null or another kind; the optional ones return
// nothing for the first two and throw only for another kind. No reader converts text to a number.
[[noreturn]] void wrongKind(const QString &column, const char *expected)
{
    throw TypeError(QStringLiteral("Column \"%1\" is not %2").arg(column, QLatin1String(expected)));
}

} // namespace

void SqlRow::insert(const QString &column, SqlValue value)
{
    // Replacing in place keeps column names unique and leaves the column where it first stood; a
    // new name goes to the end.
    for (auto &entry : _entries) {
        if (entry.first == column) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.append({ column, std::move(value) });
}

void SqlRow::remove(const QString &column)
{
    // Removing a column that is not there changes nothing.
    _entries.removeIf([&](const auto &entry) { return entry.first == column; });
}

const SqlValue *SqlRow::find(const QString &column) const
{
    // The pointer aims into the list, so a later insert or remove can leave it dangling. A null
    // pointer means no such column, which is not the same as a stored null.
    for (const auto &entry : _entries) {
        if (entry.first == column)
            return &entry.second;
    }
    return nullptr;
}

QStringList SqlRow::columns() const
{
    QStringList names;
    names.reserve(_entries.size());
    for (const auto &entry : _entries)
        names.append(entry.first);
    return names;
}

QString SqlRow::requireText(const QString &column) const
{
    const SqlValue *value = find(column);
    // wrongKind does not return, so the std::get below is reached only with a text present.
    if (!value || !std::holds_alternative<QString>(*value))
        wrongKind(column, "a text");
    return std::get<QString>(*value);
}

qint64 SqlRow::requireInteger(const QString &column) const
{
    const SqlValue *value = find(column);
    if (!value || !std::holds_alternative<qint64>(*value))
        wrongKind(column, "an integer");
    return std::get<qint64>(*value);
}

double SqlRow::requireNumber(const QString &column) const
{
    const SqlValue *value = find(column);
    if (value) {
        // An integer 18 reads as 18.0; integers beyond 2^53 may lose precision in the widening.
        if (const auto *i = std::get_if<qint64>(value))
            return double(*i);
        if (const auto *d = std::get_if<double>(value))
            return *d;
    }
    wrongKind(column, "a number");
}

std::optional<qint64> SqlRow::optionalInteger(const QString &column) const
{
    const SqlValue *value = find(column);
    // The null test must precede the kind test, or a stored null would throw instead of reading as
    // unset.
    if (!value || std::holds_alternative<std::nullptr_t>(*value))
        return std::nullopt;
    if (const auto *i = std::get_if<qint64>(value))
        return *i;
    wrongKind(column, "an integer");
}

std::optional<QString> SqlRow::optionalText(const QString &column) const
{
    const SqlValue *value = find(column);
    if (!value || std::holds_alternative<std::nullptr_t>(*value))
        return std::nullopt;
    if (const auto *s = std::get_if<QString>(value))
        return *s;
    wrongKind(column, "a text");
}

std::optional<double> SqlRow::optionalNumber(const QString &column) const
{
    const SqlValue *value = find(column);
    if (!value || std::holds_alternative<std::nullptr_t>(*value))
        return std::nullopt;
    if (const auto *i = std::get_if<qint64>(value))
        return double(*i);
    if (const auto *d = std::get_if<double>(value))
        return *d;
    // A text such as "18" ends up here and throws.
    wrongKind(column, "a number");
}
