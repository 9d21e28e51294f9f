// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/coro_helpers.h"
#include "utils/speed_validator.h"

#include <gtest/gtest.h>
#include <limits>

// Fixes the set of allowed playback speeds and their text forms. validSpeeds is the shared source:
// each of its values must pass isValid, and its order is what ties it to the expected texts.
TEST(SpeedValidator, AcceptsExactlyTheElevenSpeeds)
{
    for (double speed : SpeedValidator::validSpeeds())
        EXPECT_TRUE(SpeedValidator::isValid(speed)) << speed;
    EXPECT_EQ(SpeedValidator::validSpeeds().size(), 11);
    // 0.4999 bounds the tolerance: it must be smaller than 0.0001. NaN and infinity must be
    // refused too.
    for (double speed : { 0.25, 0.4999, 3.25, 1.1, 1.2, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(SpeedValidator::isValid(speed)) << speed;
    EXPECT_TRUE(SpeedValidator::isValid(0.1 + 0.65)); // 0.75 up to rounding noise
}

TEST(SpeedValidator, WritesTheShortestDecimalWithAFractionDigit)
{
    const QStringList expected { "0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0", "2.25", "2.5", "2.75", "3.0" };
    // Pairs are matched by index, so validSpeeds has to stay in ascending order.
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(SpeedValidator::format(SpeedValidator::validSpeeds()[i]), expected[i]);
        EXPECT_EQ(SpeedValidator::label(SpeedValidator::validSpeeds()[i]), expected[i] + "x");
    }
}
