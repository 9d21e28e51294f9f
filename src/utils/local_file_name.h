// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// File names as Linux keeps them: bytes, which are UTF-8 by convention only. A name written on an
// older system ("caf\xE9.txt" in Latin-1) is no UTF-8, and Qt's own decoding turns its byte into
// U+FFFD: the path no longer names the file. Here every byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte instead (as Python's "surrogateescape" does), which no
// decoded text holds: the path goes through the program as text and back to the very bytes.
namespace LocalFileName {

// The text form of a path's bytes; plain UTF-8 decoding for a name that is valid UTF-8.
QString fromBytes(const QByteArray &bytes);
// The bytes of a path in its text form; QFile::encodeName for one without escaped bytes.
QByteArray toBytes(const QString &path);
// The path of a file:// URL, its percent-encoded bytes kept as they are.
QString fromUrl(const QUrl &url);
// The file:// URL of an absolute path, built from its bytes: fromUrl gives the path back, and the
// URL's encoded form is ASCII, as D-Bus and the freedesktop Open(uris) call want it.
QUrl toUrl(const QString &path);
// Whether a path holds escaped bytes, and so must be opened by its bytes (toBytes) rather than by
// Qt's file classes, which would encode it as UTF-8.
bool hasEscapedBytes(const QString &path);
// The size of the file a path names, following links; absent when there is none.
std::optional<qint64> fileSize(const QString &path);
// What a path names, following links, looked up by its bytes.
enum class Kind
{
    missing,
    file,
    folder,
    other // a device, a pipe, a socket
};
Kind kindOf(const QString &path);
// The process's working folder, by its bytes (QDir::currentPath decodes it lossily).
QString workingFolder();
// The last part of a path.
QString fileNameOf(const QString &path);
// A name to show and to keep: each escaped byte read as Windows-1252 (the likeliest encoding of a
// name that is not UTF-8), so "caf\xE9" reads "café".
QString readable(const QString &name);

} // namespace LocalFileName
