// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The colours of the light and the dark look in one place, so the screens draw with colours whose
// contrast has been checked (WCAG AA: 4.5:1 for text, 3:1 for icons, controls and the word
// highlight against the reading text's background). Any thread.
class ThemePalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Colors
    {
        QColor background; // pages and lists
        QColor text; // body text on every surface below
        QColor secondaryText; // subtitles, hints, dates
        QColor surface; // tiles, panels, the search field
        QColor outline; // borders of cards and fields
        QColor popup; // drop-down lists, menus, dialogs
        QColor appBar; // the bar with the screen's title
        QColor onAppBar;
        QColor accent; // filled buttons, switches, links, the active card border
        QColor onAccent; // text and icons on the accent
        QColor link; // link and flat button text on the background, surfaces and popups
        QColor danger; // delete and clear actions on the background and popups
        QColor readingBackground; // the card holding the chunk's text
        QColor readingText;
        QColor highlight; // the spoken word's mark, behind readingText
        QColor focusRing; // the keyboard focus around a control on the background, surfaces and popups
        QColor messageBar; // the floating message bar, drawn in the opposite look
        QColor onMessageBar;
        QColor messageBarAction;
        QColor txtTone; // file type badges: icon colour, on a 15 % tint of itself over the background
        QColor pdfTone;
        QColor docxTone;
        QColor epubTone;
    };

    // One pair that the screens draw one over the other, and the contrast it must reach.
    struct Pair
    {
        QString name;
        QColor foreground;
        QColor background;
        double minimum;
    };

    using QObject::QObject;
    static ThemePalette *create(QQmlEngine *, QJSEngine *) { return new ThemePalette; }

    static Colors colors(bool dark);
    // Every foreground/background pair the screens use, with its minimum contrast.
    static QList<Pair> pairs(bool dark);

    // WCAG 2 relative luminance and contrast ratio (1 to 21) of opaque colours.
    static double luminance(const QColor &color);
    static double contrast(const QColor &a, const QColor &b);
    // The colour seen when `over` with its alpha is drawn on the opaque `under`.
    static QColor blend(const QColor &over, const QColor &under);

    // The palette for QML: a map from the field names above to colours.
    Q_INVOKABLE QVariantMap forTheme(bool dark) const;
};
