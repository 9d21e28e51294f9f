// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <memory>

class QQuickWindow;
class QQuickItem;
class SettingsProvider;
class LibraryProvider;

// The ready application's navigator in a window of its own, given the models directly, so a test
// can drive the real screens through their object names. With QUILLWAVE_SCREENSHOTS set to a
// folder, screenshot() saves what the window shows (run under xvfb-run for a true picture).
class ScreenHarness
{
public:
    ScreenHarness(SettingsProvider *settings, LibraryProvider *library, QObject *reader, int width = 900,
                  int height = 680);
    ~ScreenHarness();

    bool isValid() const { return _window != nullptr; }
    QQuickWindow *window() const { return _window; }
    QObject *ready() const { return _ready; }
    QObject *top() const;

    QObject *openRoute(const QString &name, const QVariant &argument = {});
    QObject *pushPage(const QString &name);
    void goBack();

    // The first object with this name under the window (dialogs and bars included); null when none.
    QObject *find(const QString &objectName) const;
    // The first object with this name under the given page.
    static QObject *findIn(QObject *page, const QString &objectName);
    // Every object with this name under the page, in item order.
    static QList<QObject *> findAllIn(QObject *page, const QString &objectName);
    QString text(const QString &objectName) const;
    bool isShown(const QString &objectName) const;
    void click(const QString &objectName) const;
    static void click(QObject *button);
    // Lets pending deferred calls and frames run.
    void settle(int ms = 50) const;

    // Warnings the QML engine printed (binding errors, type errors) since the harness was made.
    QStringList qmlWarnings() const;

    void screenshot(const QString &name) const;
    static bool screenshotsWanted();

private:
    QQmlEngine _engine;
    QQuickWindow *_window = nullptr;
    QObject *_ready = nullptr;
};
