// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/speech_speeds.h"

#include <gtest/gtest.h>
#include <limits>

// The list the speed selectors show, and where a speed outside it lands.
TEST(SpeechSpeeds, OffersTheValidSpeedsWithTheirLabels)
{
    const SpeechSpeeds speeds;
    // Both lists are read with the same index, so a size mismatch ends the test here.
    ASSERT_EQ(speeds.labels().size(), speeds.speeds().size());
    EXPECT_EQ(speeds.labels().first(), "0.5x");
    EXPECT_EQ(speeds.labels().at(2), "1.0x");
    EXPECT_EQ(speeds.labels().last(), "3.0x");
    EXPECT_EQ(speeds.label(2.75), "2.75x");
    struct Case
    {
        double speed;
        int index;
    };
    // The last three speeds are not in the list, so they land on index 2, the 1.0x entry; NaN
    // equals nothing, not even itself.
    for (const Case &c : { Case { 0.5, 0 }, Case { 2.75, 9 }, Case { 3.0, 10 }, Case { 1.1, 2 }, Case { 0.0, 2 },
                           Case { std::numeric_limits<double>::quiet_NaN(), 2 } })
        EXPECT_EQ(speeds.indexOf(c.speed), c.index) << c.speed;
    EXPECT_EQ(speeds.at(9), 2.75);
    // One step outside the valid indices 0 to 10 gives 1.0 too.
    EXPECT_EQ(speeds.at(-1), 1.0);
    EXPECT_EQ(speeds.at(11), 1.0);
}
