// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <compare>

// A local wall-clock date-time with microsecond resolution and no time zone: what the records store.
// It never converts between zones, so a time read back is the time that was written, whatever
// daylight saving did in between.
class LocalDateTime
{
public:
    LocalDateTime() = default;
    LocalDateTime(QDate date, int hour, int minute, int second, int microsecond = 0);

    static LocalDateTime now();

    // ISO-8601 extended form without a zone: milliseconds always, microseconds only when not zero
    // (2025-03-14T09:26:53.589 or 2025-03-14T09:26:53.589793).
    QString toIsoText() const;

    // Accepts that form and other ISO-8601 date-times (basic form, a space for the T, a date alone,
    // any number of fraction digits, a zone designator, which is converted to local time).
    // Throws FormatException for anything else.
    static LocalDateTime fromIsoText(const QString &text);

    QDate date() const { return _date; }
    int hour() const { return int(_microsOfDay / 3'600'000'000LL); }
    int minute() const { return int(_microsOfDay / 60'000'000LL % 60); }
    int second() const { return int(_microsOfDay / 1'000'000LL % 60); }
    int microsecond() const { return int(_microsOfDay % 1'000'000LL); }
    bool isValid() const { return _date.isValid(); }

    LocalDateTime addDays(qint64 days) const;
    // Signed wall-clock microseconds from this time to the other.
    qint64 microsecondsTo(const LocalDateTime &other) const
    {
        return (other._date.toJulianDay() - _date.toJulianDay()) * 86'400'000'000LL
            + (other._microsOfDay - _microsOfDay);
    }
    LocalDateTime addMicroseconds(qint64 micros) const;

    friend bool operator==(const LocalDateTime &, const LocalDateTime &) = default;
    friend std::strong_ordering operator<=>(const LocalDateTime &a, const LocalDateTime &b)
    {
        if (auto c = a._date.toJulianDay() <=> b._date.toJulianDay(); c != 0)
            return c;
        return a._microsOfDay <=> b._microsOfDay;
    }

private:
    QDate _date;
    qint64 _microsOfDay = 0;
};
