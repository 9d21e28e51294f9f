// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme_palette.h"

#include <algorithm>
#include <cmath>

namespace {

// Holds two fixed sets of colours and the arithmetic by which their contrast can be checked.
// colors() is the source of both: forTheme() hands them to QML by name, and pairs() lists which
// are drawn on which, with the ratio each pair must reach. pairs() does not judge; its caller
// compares contrast() of the two colours with the minimum. tint() and blend() turn a translucent
// badge circle into the opaque colour seen, because luminance() takes no account of alpha. Nothing
// is stored between calls.
QColor tint(const QColor &tone, double alpha)
{
    QColor c = tone;
    c.setAlphaF(float(alpha));
    return c;
}

// The badges' circle: the tone at 15 % over the background (FileTypeBadge.qml draws the same).
constexpr double BadgeTint = 0.15;

} // namespace

ThemePalette::Colors ThemePalette::colors(bool dark)
{
    if (dark) {
        // Designated initialisers must follow the order in which Colors declares its fields. A
        // field left out still compiles but becomes an invalid QColor, so a new field needs a
        // value in both looks.
        return Colors {
            .background = QColor(0x1c, 0x1b, 0x1f),
            .text = QColor(0xe6, 0xe1, 0xe5),
            .secondaryText = QColor(0xca, 0xc4, 0xd0),
            .surface = QColor(0x2b, 0x29, 0x30),
            .outline = QColor(0x93, 0x8f, 0x99),
            .popup = QColor(0x2b, 0x29, 0x30),
            .appBar = QColor(0x3b, 0x2a, 0x63),
            .onAppBar = QColor(0xff, 0xff, 0xff),
            .accent = QColor(0xd0, 0xbc, 0xff),
            .onAccent = QColor(0x38, 0x1e, 0x72),
            .link = QColor(0xd0, 0xbc, 0xff),
            .danger = QColor(0xf2, 0xb8, 0xb5),
            .readingBackground = QColor(0x1c, 0x1b, 0x1f),
            // White, not the body grey: the word's mark must stand out from the card by 3:1 and
            // still leave 4.5:1 for the text on it, which only a mid-tone under white text allows.
            .readingText = QColor(0xff, 0xff, 0xff),
            .highlight = QColor(0x7a, 0x59, 0xc0),
            .focusRing = QColor(0xd0, 0xbc, 0xff),
            .messageBar = QColor(0xe6, 0xe0, 0xe9),
            .onMessageBar = QColor(0x32, 0x2f, 0x35),
            .messageBarAction = QColor(0x67, 0x50, 0xa4),
            .txtTone = QColor(0x90, 0xca, 0xf9),
            .pdfTone = QColor(0xef, 0x9a, 0x9a),
            .docxTone = QColor(0x9f, 0xa8, 0xda),
            .epubTone = QColor(0x80, 0xcb, 0xc4),
        };
    }
    // The message bar borrows from the opposite look: its action colour here is the dark accent,
    // and the dark look's action colour is the accent below. When one accent changes, the other
    // look's messageBarAction has to change with it to stay matched.
    return Colors {
        .background = QColor(0xff, 0xfb, 0xfe),
        .text = QColor(0x1c, 0x1b, 0x1f),
        .secondaryText = QColor(0x49, 0x45, 0x4f),
        .surface = QColor(0xf3, 0xed, 0xf7),
        .outline = QColor(0x79, 0x74, 0x7e),
        .popup = QColor(0xff, 0xff, 0xff),
        .appBar = QColor(0x67, 0x50, 0xa4),
        .onAppBar = QColor(0xff, 0xff, 0xff),
        .accent = QColor(0x67, 0x50, 0xa4),
        .onAccent = QColor(0xff, 0xff, 0xff),
        .link = QColor(0x67, 0x50, 0xa4),
        .danger = QColor(0xb3, 0x26, 0x1e),
        .readingBackground = QColor(0xff, 0xff, 0xff),
        .readingText = QColor(0x1c, 0x1b, 0x1f),
        // A marker-like mid-tone: 3:1 against the white card and 4.5:1 under the dark text.
        .highlight = QColor(0x9c, 0x7c, 0xde),
        .focusRing = QColor(0x67, 0x50, 0xa4),
        .messageBar = QColor(0x32, 0x2f, 0x35),
        .onMessageBar = QColor(0xf4, 0xef, 0xf4),
        .messageBarAction = QColor(0xd0, 0xbc, 0xff),
        .txtTone = QColor(0x15, 0x65, 0xc0),
        .pdfTone = QColor(0xc6, 0x28, 0x28),
        .docxTone = QColor(0x39, 0x49, 0xab),
        .epubTone = QColor(0x00, 0x79, 0x6b),
    };
}

// The role decides the minimum, not the colour: link and focusRing have the same value within each
// look, yet link is listed as text at 4.5 and focusRing as a graphic at 3. A colour drawn on a
// further surface needs its own entry, or a check over this list will not notice it.
QList<ThemePalette::Pair> ThemePalette::pairs(bool dark)
{
    const Colors c = colors(dark);
    constexpr double Text = 4.5;
    constexpr double Graphic = 3.0;
    QList<Pair> list {
        { QStringLiteral("text on background"), c.text, c.background, Text },
        { QStringLiteral("text on surface"), c.text, c.surface, Text },
        { QStringLiteral("text on popup"), c.text, c.popup, Text },
        { QStringLiteral("secondary text on background"), c.secondaryText, c.background, Text },
        { QStringLiteral("secondary text on surface"), c.secondaryText, c.surface, Text },
        { QStringLiteral("secondary text on popup"), c.secondaryText, c.popup, Text },
        { QStringLiteral("app bar text"), c.onAppBar, c.appBar, Text },
        { QStringLiteral("text on accent"), c.onAccent, c.accent, Text },
        { QStringLiteral("accent against background"), c.accent, c.background, Graphic },
        { QStringLiteral("accent against surface"), c.accent, c.surface, Graphic },
        { QStringLiteral("link on background"), c.link, c.background, Text },
        { QStringLiteral("link on surface"), c.link, c.surface, Text },
        { QStringLiteral("link on popup"), c.link, c.popup, Text },
        { QStringLiteral("danger on background"), c.danger, c.background, Text },
        { QStringLiteral("danger on popup"), c.danger, c.popup, Text },
        { QStringLiteral("outline against background"), c.outline, c.background, Graphic },
        { QStringLiteral("reading text"), c.readingText, c.readingBackground, Text },
        { QStringLiteral("highlighted word"), c.readingText, c.highlight, Text },
        { QStringLiteral("highlight against reading background"), c.highlight, c.readingBackground, Graphic },
        // The focus ring goes around controls on every surface; on the app bar it takes the bar's
        // text colour, on the message bar the action's colour (pairs above).
        { QStringLiteral("focus ring against background"), c.focusRing, c.background, Graphic },
        { QStringLiteral("focus ring against surface"), c.focusRing, c.surface, Graphic },
        { QStringLiteral("focus ring against popup"), c.focusRing, c.popup, Graphic },
        { QStringLiteral("focus ring against reading background"), c.focusRing, c.readingBackground, Graphic },
        { QStringLiteral("message bar text"), c.onMessageBar, c.messageBar, Text },
        { QStringLiteral("message bar action"), c.messageBarAction, c.messageBar, Text },
    };
    // The names only label the entries, so that a failing pair can be told apart; each tone adds
    // two pairs to the list.
    const QList<std::pair<QString, QColor>> tones { { QStringLiteral("txt"), c.txtTone },
                                                    { QStringLiteral("pdf"), c.pdfTone },
                                                    { QStringLiteral("docx"), c.docxTone },
                                                    { QStringLiteral("epub"), c.epubTone } };
    for (const auto &[name, tone] : tones) {
        // The icon lies on its own tint, not on the bare background, so the circle is blended to
        // an opaque colour first. The tint moves the background towards the tone, which makes this
        // the harder of the tone's two pairs to satisfy.
        list.append(
            { name + QStringLiteral(" badge icon"), tone, blend(tint(tone, BadgeTint), c.background), Graphic });
        list.append({ name + QStringLiteral(" badge against background"), tone, c.background, Graphic });
    }
    return list;
}

double ThemePalette::luminance(const QColor &color)
{
    // Undoes the sRGB gamma, since the weights below apply to linear light. The curve is a
    // straight line near black and a power above it: a channel of 0.5 becomes about 0.214, not
    // half the light.
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    // Converted once, so that a colour given in another model, such as HSV, is read as RGB too.
    const QColor rgb = color.toRgb();
    // The weights add up to 1, so black gives 0 and white gives 1; green counts most and blue
    // least.
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double ThemePalette::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter and the ratio is never
    // below 1. The 0.05 also keeps black from dividing by zero: white on black gives 1.05 / 0.05 =
    // 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemePalette::blend(const QColor &over, const QColor &under)
{
    const double alpha = over.alphaF();
    // Mixes the gamma-encoded channels, not linear light. For the dark txt badge, red 144 at 15 %
    // over 28 gives 21.6 + 23.8, about 45.
    const auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1.0 - alpha); };
    // No alpha is passed, so the result is opaque and can go straight to contrast().
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

// The map is a snapshot with no change signal behind it; a QML binding picks up the other look
// only when its dark argument changes.
QVariantMap ThemePalette::forTheme(bool dark) const
{
    const Colors c = colors(dark);
    // QML finds the colours by these strings, so a field missing here or spelled differently reads
    // as undefined there, with no compile error. badgeTint is the one entry that is a number,
    // passed along so that QML can tint with the same strength as pairs().
    return {
        { QStringLiteral("background"), c.background },
        { QStringLiteral("text"), c.text },
        { QStringLiteral("secondaryText"), c.secondaryText },
        { QStringLiteral("surface"), c.surface },
        { QStringLiteral("outline"), c.outline },
        { QStringLiteral("popup"), c.popup },
        { QStringLiteral("appBar"), c.appBar },
        { QStringLiteral("onAppBar"), c.onAppBar },
        { QStringLiteral("accent"), c.accent },
        { QStringLiteral("onAccent"), c.onAccent },
        { QStringLiteral("link"), c.link },
        { QStringLiteral("danger"), c.danger },
        { QStringLiteral("readingBackground"), c.readingBackground },
        { QStringLiteral("readingText"), c.readingText },
        { QStringLiteral("highlight"), c.highlight },
        { QStringLiteral("focusRing"), c.focusRing },
        { QStringLiteral("messageBar"), c.messageBar },
        { QStringLiteral("onMessageBar"), c.onMessageBar },
        { QStringLiteral("messageBarAction"), c.messageBarAction },
        { QStringLiteral("txtTone"), c.txtTone },
        { QStringLiteral("pdfTone"), c.pdfTone },
        { QStringLiteral("docxTone"), c.docxTone },
        { QStringLiteral("epubTone"), c.epubTone },
        { QStringLiteral("badgeTint"), BadgeTint },
    };
}
