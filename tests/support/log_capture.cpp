// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_capture.h"

namespace {
// Records Qt's log messages and forwards them to the handler installed before; Qt takes a plain
// function, so the static handler reaches the object through this pointer.
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    active = this;
    _previous = qInstallMessageHandler(&LogCapture::_handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    active = nullptr;
}

void LogCapture::_handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (active) {
        active->_lines.append(Line { QString::fromUtf8(context.category ? context.category : ""), type, message });
        if (active->_previous)
            active->_previous(type, context, message);
    }
}

bool LogCapture::hasWarning(const QString &category, const QString &text) const
{
    for (const Line &line : _lines) {
        // Debug and info are excluded by name because QtInfoMsg has a higher value than
        // QtFatalMsg, which rules out a simple severity comparison.
        if (line.category == category && line.type != QtDebugMsg && line.type != QtInfoMsg && line.text.contains(text))
            return true;
    }
    return false;
}
