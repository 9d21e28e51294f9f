// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard_use.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

KeyboardUse::KeyboardUse(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void KeyboardUse::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    Q_EMIT activeChanged();
}

bool KeyboardUse::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A modifier pressed alone (the start of a shortcut with the mouse in hand) is no sign.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            setActive(true);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setActive(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
