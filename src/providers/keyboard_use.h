// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Whether the user is working with the keyboard: set by a key press, cleared by a press of the
// mouse or a touch. The screens draw the focus ring only then, so that it shows where the next
// key will go without following every click. Watches the whole application; UI thread only.
class KeyboardUse : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit KeyboardUse(QObject *parent = nullptr);
    static KeyboardUse *create(QQmlEngine *, QJSEngine *) { return new KeyboardUse; }

    bool isActive() const { return _active; }
    void setActive(bool active);

Q_SIGNALS:
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _active = false;
};
