// SPDX-License-Identifier: GPL-3.0-or-later
#include "typography.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

// Follows the application font, the primary screen and that screen's DPI. Each change leads to
// update(), which recalculates the one stored factor and signals only if it differs; sized()
// multiplies by it.
Typography::Typography(QObject *parent)
    : QObject(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen *screen) {
            follow(screen);
            update();
        });
        follow(QGuiApplication::primaryScreen());
    }
    update();
}

// 120 DPI with a 13.2 pt font gives 1.25 × 1.2 = 1.5.
qreal Typography::scaleFor(qreal fontDpi, qreal pointSize)
{
    const qreal dpiScale = fontDpi > 0 ? fontDpi / ReferenceDpi : 1.0;
    const qreal sizeScale = pointSize > 0 ? std::max(1.0, pointSize / ReferencePointSize) : 1.0;
    // Beyond four times the screens are no longer usable at any window size; below half a
    // misread DPI would make them unreadable.
    return std::clamp(dpiScale * sizeScale, 0.5, 4.0);
}

int Typography::sized(qreal designPixels) const
{
    return int(std::lround(designPixels * _scale));
}

bool Typography::eventFilter(QObject *watched, QEvent *event)
{
    // The filter on the application sees other objects' events too; only its own font change
    // counts, and the event is passed on.
    if (event->type() == QEvent::ApplicationFontChange && watched == QCoreApplication::instance())
        update();
    return QObject::eventFilter(watched, event);
}

void Typography::follow(QScreen *screen)
{
    // A screen that becomes primary again is not connected twice. Earlier screens stay connected,
    // but update() reads only the current primary one.
    if (screen)
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Typography::update, Qt::UniqueConnection);
}

void Typography::update()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : ReferenceDpi;
    const qreal scale = scaleFor(dpi, QGuiApplication::font().pointSizeF());
    if (qFuzzyCompare(scale, _scale))
        return;
    // Stored before the signal, so that bindings reading the sizes get the new scale.
    _scale = scale;
    Q_EMIT scaleChanged();
}
