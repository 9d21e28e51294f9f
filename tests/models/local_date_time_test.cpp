// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/app_exception.h"
#include "models/local_date_time.h"
#include "support/coro_helpers.h"

#include <gtest/gtest.h>

// Checks the text form of a local date and time in both directions: writing it, reading it back
// along with other ISO 8601 spellings, and refusing text that is no valid date. Times are kept to
// the microsecond, and the order of the written texts is checked against the order of the times.
TEST(LocalDateTime, WritesMillisecondsAndMicrosecondsOnlyWhenNotZero)
{
    const QDate day(2025, 3, 14);
    EXPECT_EQ(LocalDateTime(day, 9, 26, 53, 589793).toIsoText(), "2025-03-14T09:26:53.589793");
    // The fraction has three digits when the microseconds end in 000, as 589000 does, and six
    // otherwise.
    EXPECT_EQ(LocalDateTime(day, 9, 26, 53, 589000).toIsoText(), "2025-03-14T09:26:53.589");
    EXPECT_EQ(LocalDateTime(day, 0, 0, 0, 0).toIsoText(), "2025-03-14T00:00:00.000");
    EXPECT_EQ(LocalDateTime(day, 23, 59, 59, 1).toIsoText(), "2025-03-14T23:59:59.000001");
}

TEST(LocalDateTime, ReadsItsOwnFormAndOtherIsoForms)
{
    struct Case
    {
        const char *text;
        LocalDateTime expected;
    };
    const QDate day(2025, 3, 14);
    // Parts left out count as zero. Of seven fraction digits the first six are kept: .5897931
    // reads as 589793 microseconds.
    const Case cases[] = {
        { "2025-03-14T09:26:53.589793", LocalDateTime(day, 9, 26, 53, 589793) },
        { "2025-03-14T09:26:53.589", LocalDateTime(day, 9, 26, 53, 589000) },
        { "2025-03-14T09:26:53", LocalDateTime(day, 9, 26, 53) },
        { "2025-03-14 09:26", LocalDateTime(day, 9, 26, 0) },
        { "20250314T092653", LocalDateTime(day, 9, 26, 53) },
        { "2025-03-14", LocalDateTime(day, 0, 0, 0) },
        { "2025-03-14T09:26:53.5897931", LocalDateTime(day, 9, 26, 53, 589793) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalDateTime::fromIsoText(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(LocalDateTime, RoundTripsAndOrdersAsText)
{
    const LocalDateTime a(QDate(2024, 12, 31), 23, 59, 59, 999999);
    // One microsecond more carries through every field, from the seconds up to the year.
    const LocalDateTime b = a.addMicroseconds(1);
    EXPECT_EQ(b.toIsoText(), "2025-01-01T00:00:00.000");
    EXPECT_EQ(LocalDateTime::fromIsoText(a.toIsoText()), a);
    EXPECT_LT(a, b);
    EXPECT_LT(a.toIsoText(), b.toIsoText());
}

TEST(LocalDateTime, ConvertsAZoneDesignatorToLocalTime)
{
    // The expected local time equals the UTC time only in this zone, so the test sets it instead
    // of relying on the machine's.
    qputenv("TZ", "UTC");
    EXPECT_EQ(LocalDateTime::fromIsoText("2025-03-14T09:26:53Z"), LocalDateTime(QDate(2025, 3, 14), 9, 26, 53));
}

TEST(LocalDateTime, RejectsTextThatIsNotADateTime)
{
    for (const char *text :
         { "", "yesterday", "2025-13-01T00:00:00", "2025-02-30", "2025-03-14T25:00", "2025-03-14T09:26:53x" }) {
        try {
            LocalDateTime::fromIsoText(QString::fromLatin1(text));
            // Reached only if no exception was thrown; the loop then goes on to the remaining
            // texts.
            ADD_FAILURE() << "accepted " << text;
        } catch (const FormatException &e) {
            EXPECT_TRUE(e.toString().startsWith("FormatException: ")) << text;
        }
    }
}
