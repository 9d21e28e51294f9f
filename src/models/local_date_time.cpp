// SPDX-License-Identifier: GPL-3.0-or-later
#include "local_date_time.h"

#include "app_exception.h"

#include <QDateTime>
#include <QTimeZone>
#include <chrono>

namespace {

// Reads, writes and shifts local date-times held as a calendar date plus microseconds since
// midnight. Parsing walks a cursor through the text once, from date to time to zone, and rejected
// text ends in invalid, which throws. Text without a zone is kept as wall-clock time; text with
// one is converted to the system time zone. An hour of 24 is folded into the next day.
constexpr qint64 MicrosPerDay = 86'400'000'000LL;

[[noreturn]] void invalid(const QString &text)
{
    throw FormatException(QStringLiteral("Invalid date format: ") + text);
}

// A tiny cursor over the text: ISO-8601 is simple enough that a hand parser is clearer than a pattern.
struct Cursor
{
    const QString &text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // A null QChar stands for the end, so accept fails there without a bounds check of its own.
    QChar peek() const { return atEnd() ? QChar() : text.at(pos); }
    bool accept(QChar c)
    {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }
    // Exactly n ASCII digits.
    std::optional<int> digits(int n)
    {
        // All n digits are checked before pos moves, so a failed read consumes nothing.
        if (pos + n > text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < n; ++i) {
            const QChar c = text.at(pos + i);
            // A plain range test, since QChar::isDigit would also take digits of other scripts.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        pos += n;
        return value;
    }
};

} // namespace

// Folds the time into one count from midnight: 09:26:53 with 589793 microseconds gives
// 34,013,589,793. The parts are taken as given, without a range check.
LocalDateTime::LocalDateTime(QDate date, int hour, int minute, int second, int microsecond)
    : _date(date)
    , _microsOfDay(((qint64(hour) * 60 + minute) * 60 + second) * 1'000'000LL + microsecond)
{
}

LocalDateTime LocalDateTime::now()
{
    using namespace std::chrono;
    // One clock reading feeds both halves: QDateTime carries only milliseconds, so the last three
    // digits are added back from the remainder.
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(sinceEpoch / 1000, QTimeZone::systemTimeZone());
    const QTime t = local.time();
    return LocalDateTime(local.date(), t.hour(), t.minute(), t.second(), t.msec() * 1000 + int(sinceEpoch % 1000));
}

QString LocalDateTime::toIsoText() const
{
    const int micros = microsecond();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(_date.year(), 4, 10, QLatin1Char('0'))
                       .arg(_date.month(), 2, 10, QLatin1Char('0'))
                       .arg(_date.day(), 2, 10, QLatin1Char('0'))
                       .arg(hour(), 2, 10, QLatin1Char('0'))
                       .arg(minute(), 2, 10, QLatin1Char('0'))
                       .arg(second(), 2, 10, QLatin1Char('0'))
                       .arg(micros / 1000, 3, 10, QLatin1Char('0'));
    // For 5007 microseconds the text so far ends in 005, and 007 is added here; without the
    // padding the digits would shift.
    if (micros % 1000 != 0)
        text += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

LocalDateTime LocalDateTime::fromIsoText(const QString &text)
{
    Cursor c { text };
    const auto year = c.digits(4);
    if (!year)
        invalid(text);
    // A hyphen after the year picks the extended form and then demands another after the month;
    // the basic form 20250314 has neither.
    const bool extended = c.accept(u'-');
    const auto month = c.digits(2);
    if (!month || (extended && !c.accept(u'-')))
        invalid(text);
    const auto day = c.digits(2);
    // A missing day becomes 0, which makes the date invalid, so the test below throws. QDate also
    // rejects dates such as February 30.
    const QDate date(*year, month.value_or(0), day.value_or(0));
    if (!day || !date.isValid())
        invalid(text);

    int hour = 0, minute = 0, second = 0, micros = 0;
    if (c.accept(u'T') || c.accept(u't') || c.accept(u' ')) {
        const auto h = c.digits(2);
        const bool colons = c.accept(u':');
        const auto m = c.digits(2);
        if (!h || !m)
            invalid(text);
        hour = *h;
        minute = *m;
        // Seconds may be left out, as in 09:26 or 0926. With colons, a second colon must be
        // followed by two digits; without them, two digits are taken if they are there.
        if (!colons || c.accept(u':')) {
            if (const auto s = c.digits(2))
                second = *s;
            else if (colons)
                invalid(text);
        }
        if (c.accept(u'.') || c.accept(u',')) {
            int count = 0;
            int scale = 100'000;
            while (!c.atEnd() && c.peek() >= u'0' && c.peek() <= u'9') {
                // Digits past the sixth are read but dropped: .5 gives 500000 and .1234567 gives
                // 123456.
                if (scale > 0) {
                    micros += (c.peek().unicode() - u'0') * scale;
                    scale /= 10;
                }
                ++c.pos;
                ++count;
            }
            if (count == 0)
                invalid(text);
        }
        // Hour 24 is allowed only with everything after it zero, meaning the end of the day; a
        // leap second of 60 is rejected.
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micros)))
            invalid(text);
    }

    LocalDateTime result(date, 0, 0, 0);
    result._microsOfDay = ((qint64(hour) * 60 + minute) * 60 + second) * 1'000'000LL + micros;

    // A zone designator: convert the instant to this machine's local wall-clock time.
    if (!c.atEnd()) {
        qint64 offsetSeconds = 0;
        if (c.accept(u'Z') || c.accept(u'z')) {
            offsetSeconds = 0;
        } else {
            const QChar sign = c.peek();
            if (sign != u'+' && sign != u'-')
                invalid(text);
            ++c.pos;
            const auto oh = c.digits(2);
            if (!oh)
                invalid(text);
            // The colon and the minutes are both optional: +02, +0200 and +02:00 all give 7200
            // seconds.
            c.accept(u':');
            const auto om = c.atEnd() ? std::optional<int>(0) : c.digits(2);
            if (!om)
                invalid(text);
            offsetSeconds = (qint64(*oh) * 3600 + *om * 60) * (sign == u'-' ? -1 : 1);
        }
        if (!c.atEnd())
            invalid(text);
        const qint64 microsOfDay = result._microsOfDay;
        QDateTime utc(date, QTime(0, 0), QTimeZone::utc());
        // The offset is subtracted to reach UTC: 09:00+02:00 becomes 07:00. Adding to midnight
        // lets the result cross into another day. This works in whole milliseconds, so the last
        // three microsecond digits are put back in the return below.
        utc = utc.addMSecs(microsOfDay / 1000 - offsetSeconds * 1000);
        const QDateTime local = utc.toTimeZone(QTimeZone::systemTimeZone());
        const QTime t = local.time();
        return LocalDateTime(local.date(), t.hour(), t.minute(), t.second(), t.msec() * 1000 + int(micros % 1000));
    }
    // Only hour 24 gets here; adding nothing normalises it to midnight of the next day.
    if (result._microsOfDay >= MicrosPerDay)
        return result.addMicroseconds(0);
    return result;
}

LocalDateTime LocalDateTime::addDays(qint64 days) const
{
    LocalDateTime copy = *this;
    copy._date = _date.addDays(days);
    return copy;
}

LocalDateTime LocalDateTime::addMicroseconds(qint64 micros) const
{
    qint64 total = _microsOfDay + micros;
    qint64 dayShift = total / MicrosPerDay;
    total %= MicrosPerDay;
    // Division truncates toward zero, so a negative remainder needs one more day back: a total of
    // -1 gives shift 0 and remainder -1, corrected to 86,399,999,999 on the previous day.
    if (total < 0) {
        total += MicrosPerDay;
        --dayShift;
    }
    LocalDateTime copy = *this;
    copy._date = _date.addDays(dayShift);
    copy._microsOfDay = total;
    return copy;
}
