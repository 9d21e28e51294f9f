// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/typography.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Checks the text scale first as a pure calculation from DPI and font size, then on a live object
// that follows the application font. The second test changes that process-wide font, so it must
// put the original back before it ends.
TEST(TypographyTest, ScaleFollowsTheFontDpiAndALargerDesktopFont)
{
    struct Case
    {
        const char *what;
        qreal dpi;
        qreal pointSize;
        qreal scale;
    };
    // The scale is DPI over 96 times point size over 11, where the font factor never drops below
    // 1: 144 and 22 give 1.5 * 2 = 3.0. The result is held between 0.5 and 4, so 960 DPI gives 4
    // instead of 10.
    for (const Case &c : {
             Case { "the usual desktop", 96, 11, 1.0 },
             Case { "text scaling 200 %", 192, 11, 2.0 },
             Case { "text scaling 125 %", 120, 11, 1.25 },
             Case { "a 9 pt default nobody chose does not shrink", 96, 9, 1.0 },
             Case { "a 10 pt desktop font reads as the usual", 96, 10, 1.0 },
             Case { "a 16.5 pt desktop font", 96, 16.5, 1.5 },
             Case { "a larger font on top of text scaling", 144, 22, 3.0 },
             Case { "a font set in pixels keeps the DPI's scale", 144, -1, 1.5 },
             Case { "no DPI known", 0, 11, 1.0 },
             Case { "a misread huge DPI is held", 960, 11, 4.0 },
             Case { "a misread tiny DPI is held", 10, 11, 0.5 },
         })
        EXPECT_DOUBLE_EQ(Typography::scaleFor(c.dpi, c.pointSize), c.scale) << c.what;
}

TEST(TypographyTest, SizesGrowTogetherWithTheApplicationFont)
{
    const QFont original = QGuiApplication::font();
    Typography typography;
    const qreal before = typography.scale();
    const int body = typography.body();
    EXPECT_EQ(body, typography.sized(14));
    EXPECT_LT(typography.caption(), typography.body());
    EXPECT_LT(typography.body(), typography.title());

    QSignalSpy changed(&typography, &Typography::scaleChanged);
    QFont larger = original;
    larger.setPointSizeF(Typography::ReferencePointSize * 2);
    QGuiApplication::setFont(larger);
    // No event loop runs in between, so the signal must arrive before setFont returns.
    EXPECT_EQ(changed.count(), 1);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // The screen's DPI varies by machine, so the expected scale is worked out from it; the 2 is
    // the doubled reference size.
    EXPECT_DOUBLE_EQ(typography.scale(), dpi / Typography::ReferenceDpi * 2);
    EXPECT_GT(typography.scale(), before);
    // Sizes are whole pixels, so rounding may move them by up to half.
    EXPECT_NEAR(typography.body(), 14 * typography.scale(), 0.5);
    EXPECT_GT(typography.body(), body);
    EXPECT_EQ(typography.sized(18), qRound(18 * typography.scale()));

    QGuiApplication::setFont(original);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(typography.scale(), before);
}
