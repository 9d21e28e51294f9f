// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Collects what the program logs while it lives (and still passes it on), so that a test can see
// that a failure was written to its subsystem's category. One at a time; UI thread.
class LogCapture
{
public:
    struct Line
    {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Whether a warning (or worse) in the category contains the text.
    bool hasWarning(const QString &category, const QString &text) const;
    const QList<Line> &lines() const { return _lines; }
    void clear() { _lines.clear(); }

private:
    static void _handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QList<Line> _lines;
    QtMessageHandler _previous = nullptr;
};
