// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whose name may be no UTF-8 ("caf\xE9.txt", as an older Latin-1 system names it),
// through the POSIX calls on the path's bytes: Qt's file classes cannot name it. Answers the path
// in the program's text form (LocalFileName::fromBytes), or an empty string when it cannot be
// written.
QString writeByteNamedFile(const QByteArray &path, const QByteArray &content);
