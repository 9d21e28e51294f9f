// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Decodes a plain-text file of unknown encoding the way a reader would expect it to look:
//  - a byte-order mark (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE) decides, the mark itself is dropped
//    except for UTF-8's, which stays as U+FEFF for the sanitizer to remove;
//  - else text that is valid UTF-8 is UTF-8;
//  - else bytes holding NUL are UTF-16 without a mark when the NULs fall as UTF-16's do, or no
//    text at all;
//  - else, given enough bytes above 0x7F to go on, the encoding the detector library recognises
//    (EUC-JP, Shift_JIS, GB18030, KOI8-R, ...), where ISO-8859-1 is read as Windows-1252, its
//    superset that files really use for curly quotes, dashes and the like in bytes 0x80 to 0x9F;
//  - else, for bytes that look like single-byte text, Windows-1252.
// Fails with ImportError (stage extracting) when none of these tells the encoding, rather than
// storing a garbled document. Pure; any thread.
class TextDecoding
{
public:
    TextDecoding() = delete;

    static QString decodePlainText(const QByteArray &bytes);
    // What decodePlainText gives for a file that is valid UTF-8, read and decoded block by block so
    // that the raw bytes never sit in memory beside the whole text (the common case, and the one
    // that a 100 MB book would otherwise need three times its size for). Absent when the file is
    // not valid UTF-8 (a UTF-16 or UTF-32 mark included): decodePlainText on its bytes decides
    // then. Fails with Exception when the file cannot be read.
    static std::optional<QString> readUtf8File(const QString &filePath);
    // The characters of the bytes as Windows-1252; the five codes it leaves undefined keep their
    // Latin-1 meaning. Cannot fail.
    static QString decodeWindows1252(const QByteArray &bytes);
};
