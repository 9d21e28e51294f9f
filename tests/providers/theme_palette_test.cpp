// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/theme_palette.h"

#include <gtest/gtest.h>

// WCAG AA in both looks: every pair the screens draw one over the other reaches its minimum.
class ThemePaletteContrast : public ::testing::TestWithParam<bool>
{
};

TEST_P(ThemePaletteContrast, EveryPairTheScreensDrawMeetsItsMinimum)
{
    const auto pairs = ThemePalette::pairs(GetParam());
    ASSERT_GE(pairs.size(), 20);
    for (const auto &pair : pairs) {
        ASSERT_EQ(pair.foreground.alpha(), 255) << pair.name.toStdString();
        ASSERT_EQ(pair.background.alpha(), 255) << pair.name.toStdString();
        const double ratio = ThemePalette::contrast(pair.foreground, pair.background);
        EXPECT_GE(ratio, pair.minimum) << pair.name.toStdString() << ": " << ratio << ":1 ("
                                       << pair.foreground.name().toStdString() << " on "
                                       << pair.background.name().toStdString() << ")";
    }
}

TEST_P(ThemePaletteContrast, TheQmlMapCarriesTheSameColours)
{
    const bool dark = GetParam();
    const auto colors = ThemePalette::colors(dark);
    const QVariantMap map = ThemePalette().forTheme(dark);
    EXPECT_EQ(map.value("highlight").value<QColor>(), colors.highlight);
    EXPECT_EQ(map.value("readingText").value<QColor>(), colors.readingText);
    EXPECT_EQ(map.value("secondaryText").value<QColor>(), colors.secondaryText);
    EXPECT_EQ(map.value("docxTone").value<QColor>(), colors.docxTone);
    for (auto it = map.begin(); it != map.end(); ++it)
        EXPECT_TRUE(it.value().isValid()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Looks, ThemePaletteContrast, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

// The formula against known values, so a wrong luminance cannot pass every pair above.
TEST(ThemePalette, ContrastMatchesKnownRatios)
{
    struct Case
    {
        QColor a, b;
        double expected;
    };
    const Case cases[] {
        { Qt::black, Qt::white, 21.0 },
        { Qt::white, Qt::white, 1.0 },
        { QColor("#767676"), Qt::white, 4.54 }, // the lightest grey that passes on white
        { QColor("#eaddff"), QColor("#fffbfe"), 1.26 }, // the old light highlight on its card
        { QColor("#3f51b5"), QColor("#1c1b1f"), 2.49 },
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(ThemePalette::contrast(c.a, c.b), c.expected, 0.01) << c.a.name().toStdString();
        EXPECT_NEAR(ThemePalette::contrast(c.b, c.a), c.expected, 0.01);
    }
}

TEST(ThemePalette, BlendComposesATranslucentColourOverItsBackground)
{
    QColor red(255, 0, 0);
    red.setAlphaF(0.25f);
    const QColor mixed = ThemePalette::blend(red, Qt::white);
    EXPECT_NEAR(mixed.redF(), 1.0, 0.01);
    EXPECT_NEAR(mixed.greenF(), 0.75, 0.01);
    EXPECT_NEAR(mixed.blueF(), 0.75, 0.01);
    EXPECT_EQ(mixed.alpha(), 255);
}

// The pairs that carry the keyboard focus, the spoken word and the hints are among those checked:
// dropping one would let its colour drift below its minimum unnoticed.
TEST_P(ThemePaletteContrast, TheFocusRingTheHighlightAndTheHintsAreChecked)
{
    QStringList names;
    for (const auto &pair : ThemePalette::pairs(GetParam()))
        names << pair.name;
    for (const char *name :
         { "focus ring against background", "focus ring against surface", "focus ring against popup",
           "focus ring against reading background", "highlight against reading background", "highlighted word",
           "secondary text on background", "secondary text on surface", "app bar text", "message bar action" })
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    const auto colors = ThemePalette::colors(GetParam());
    EXPECT_EQ(ThemePalette().forTheme(GetParam()).value("focusRing").value<QColor>(), colors.focusRing);
}
