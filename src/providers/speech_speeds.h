// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The speeds the screens offer and their labels, from the one list the settings accept, so that
// every speed selector shows the same entries. Any thread.
class SpeechSpeeds : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QList<double> speeds READ speeds CONSTANT)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)

public:
    using QObject::QObject;

    QList<double> speeds() const;
    // "0.5x" … "3.0x", in the order of speeds.
    QStringList labels() const;
    // "1.25x".
    Q_INVOKABLE QString label(double speed) const;
    // The entry for this speed; a speed outside the list shows the 1.0x entry.
    Q_INVOKABLE int indexOf(double speed) const;
    // The speed of an entry; 1.0 for an index outside the list.
    Q_INVOKABLE double at(int index) const;
};
