// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QScreen;

// The screens' type scale, grown with the desktop's text size. The Material style sets its fonts
// in pixels, which no desktop setting reaches; the desktop's text scaling (GNOME's text scaling
// factor, Xft.dpi, QT_FONT_DPI) arrives as the font DPI, and a larger desktop font as the
// application font's point size. Every size here is the design size at 100 % times scale(), so
// every text on every screen grows together. UI thread only.
class Typography : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(int caption READ caption NOTIFY scaleChanged) // small print: licence texts, notes
    Q_PROPERTY(int secondary READ secondary NOTIFY scaleChanged) // subtitles, dates, hints
    Q_PROPERTY(int body READ body NOTIFY scaleChanged) // controls and running text: the window's font
    Q_PROPERTY(int lead READ lead NOTIFY scaleChanged) // a stressed line of running text
    Q_PROPERTY(int itemTitle READ itemTitle NOTIFY scaleChanged) // the first line of a row or tile
    Q_PROPERTY(int title READ title NOTIFY scaleChanged) // a screen's title in its bar
    Q_PROPERTY(int headline READ headline NOTIFY scaleChanged) // the one message of an empty or failed screen
    Q_PROPERTY(int display READ display NOTIFY scaleChanged) // the program's name on the about screen

public:
    // The desktop's usual text size, at which the screens have their design sizes: 96 DPI and
    // an 11 pt font (GNOME's and most desktops' default; KDE's 10 pt reads as the same).
    static constexpr qreal ReferenceDpi = 96.0;
    static constexpr qreal ReferencePointSize = 11.0;

    explicit Typography(QObject *parent = nullptr);
    static Typography *create(QQmlEngine *, QJSEngine *) { return new Typography; }

    // The factor for a font DPI and an application font size in points (<= 0 when the font is
    // set in pixels). Fonts at or below the reference size never shrink the screens: a desktop
    // without a font setting hands Qt a 9 pt default that nobody chose.
    static qreal scaleFor(qreal fontDpi, qreal pointSize);

    qreal scale() const { return _scale; }
    int caption() const { return sized(12); }
    int secondary() const { return sized(13); }
    int body() const { return sized(14); }
    int lead() const { return sized(15); }
    int itemTitle() const { return sized(16); }
    int title() const { return sized(20); }
    int headline() const { return sized(22); }
    int display() const { return sized(32); }

    // A design size in pixels at the desktop's text size. (QML multiplies by scale instead, so
    // that its bindings follow a change of the desktop's text size.)
    int sized(qreal designPixels) const;

Q_SIGNALS:
    void scaleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QScreen *screen);
    void update();

    qreal _scale = 1.0;
};
