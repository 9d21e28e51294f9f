// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

// One SQLite value, of exactly the storage classes SQLite has.
using SqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

// A row form: column name to value, in insertion order (the order in which the records list their
// columns, which is also the order of the columns in an INSERT built from it).
class SqlRow
{
public:
    SqlRow() = default;
    SqlRow(std::initializer_list<std::pair<QString, SqlValue>> entries)
        : _entries(entries)
    {
    }

    void insert(const QString &column, SqlValue value);
    // Drops a column; used by tests that hand-build old rows.
    void remove(const QString &column);

    bool contains(const QString &column) const { return find(column) != nullptr; }
    const SqlValue *find(const QString &column) const;
    const QList<std::pair<QString, SqlValue>> &entries() const { return _entries; }
    QStringList columns() const;
    qsizetype size() const { return _entries.size(); }

    // Typed readers. The "required" ones throw TypeError when the column is missing or of another kind.
    QString requireText(const QString &column) const;
    qint64 requireInteger(const QString &column) const;
    double requireNumber(const QString &column) const; // integer or real, as a real
    std::optional<qint64> optionalInteger(const QString &column) const; // NULL or missing gives none
    std::optional<QString> optionalText(const QString &column) const;
    std::optional<double> optionalNumber(const QString &column) const;

private:
    QList<std::pair<QString, SqlValue>> _entries;
};
