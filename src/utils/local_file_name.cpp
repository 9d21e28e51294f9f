// SPDX-License-Identifier: GPL-3.0-or-later
#include "local_file_name.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Converts file paths between raw bytes and QString, and queries the file system by those bytes.
// fromBytes() writes a byte outside valid UTF-8 as a code unit above this base, and toBytes()
// subtracts the base again; the URL, size, kind and working-folder functions build on that pair. A
// path without such units takes Qt's ordinary route.
constexpr char16_t EscapeBase = 0xDC00;

bool isEscape(QChar c)
{
    return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at bytes[i], or 0 when none starts there.
qsizetype validSequenceAt(const QByteArray &bytes, qsizetype i)
{
    // Tries the shortest length first: "é" (C3 A9) fails at 1 and succeeds at 2. The stateless
    // flag makes a cut-off sequence an error; a stateful decoder would wait for more input.
    for (qsizetype length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = decoder.decode(QByteArrayView(bytes).sliced(i, length));
        if (!decoder.hasError())
            return length;
    }
    return 0;
}

} // namespace

QString LocalFileName::fromBytes(const QByteArray &bytes)
{
    QStringDecoder whole(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = whole.decode(bytes);
    if (!whole.hasError())
        return text;
    // Starts over, since a replacement character no longer tells which byte it stood for.
    text.clear();
    for (qsizetype i = 0; i < bytes.size();) {
        if (const qsizetype length = validSequenceAt(bytes, i)) {
            text += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        } else {
            // Byte 0xE9 becomes U+DCE9. Only one byte is consumed, as the next may begin a valid
            // sequence.
            text += QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

QByteArray LocalFileName::toBytes(const QString &path)
{
    if (!hasEscapedBytes(path))
        return QFile::encodeName(path);
    QByteArray bytes;
    qsizetype runStart = 0;
    // Runs one step past the end to flush the last run. For "caf", U+DCE9, ".txt", index 3 writes
    // "caf" and the byte E9, and index 8 writes ".txt".
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscape(path[i]))
            continue;
        bytes += QStringView(path).sliced(runStart, i - runStart).toUtf8();
        if (i < path.size())
            bytes += char(path[i].unicode() - EscapeBase);
        runStart = i + 1;
    }
    return bytes;
}

QString LocalFileName::fromUrl(const QUrl &url)
{
    const QString local = url.toLocalFile();
    // The replacement character hints at bytes that were not UTF-8. A name truly containing it
    // also goes the longer way and comes out the same.
    if (!local.contains(QChar::ReplacementCharacter))
        return local;
    // The URL keeps the bytes percent-encoded: decoded to bytes, not to UTF-8 text.
    return fromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl LocalFileName::toUrl(const QString &path)
{
    // Built from the bytes: QUrl::fromLocalFile would encode an escaped byte as UTF-8 of U+FFFD.
    return QUrl::fromEncoded("file://" + toBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
}

bool LocalFileName::hasEscapedBytes(const QString &path)
{
    return std::any_of(path.cbegin(), path.cend(), isEscape);
}

std::optional<qint64> LocalFileName::fileSize(const QString &path)
{
    struct stat status;
    // Any stat failure gives no size, a folder that may not be searched as well as an absent file.
    if (::stat(toBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return qint64(status.st_size);
}

LocalFileName::Kind LocalFileName::kindOf(const QString &path)
{
    struct stat status;
    // A link whose target is gone counts as missing, because stat follows it.
    if (::stat(toBytes(path).constData(), &status) != 0)
        return Kind::missing;
    if (S_ISREG(status.st_mode))
        return Kind::file;
    return S_ISDIR(status.st_mode) ? Kind::folder : Kind::other;
}

QString LocalFileName::workingFolder()
{
    QByteArray bytes(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles: 4096, 8192 and so on.
    while (!::getcwd(bytes.data(), size_t(bytes.size()))) {
        if (errno != ERANGE)
            return QString(); // removed, or not readable: relative paths name nothing then
        bytes.resize(bytes.size() * 2);
    }
    // Copied up to the terminator; passing the buffer itself would carry its zero padding into the
    // path.
    return fromBytes(QByteArray(bytes.constData()));
}

QString LocalFileName::fileNameOf(const QString &path)
{
    // A path ending in a slash gives an empty name; one without a slash comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

QString LocalFileName::readable(const QString &name)
{
    if (!hasEscapedBytes(name))
        return name;
    QString shown = name;
    for (QChar &c : shown) {
        if (isEscape(c)) {
            const char byte = char(c.unicode() - EscapeBase);
            QStringDecoder windows1252("windows-1252");
            const QString decoded = windows1252.decode(QByteArrayView(&byte, 1));
            // The decoder is invalid where Qt's build lacks this encoding, hence the fallback.
            const bool known = windows1252.isValid() && !windows1252.hasError() && decoded.size() == 1;
            c = known ? decoded[0] : QChar(char16_t(static_cast<unsigned char>(byte))); // else as Latin-1
        }
    }
    return shown;
}
