// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Turns a stored file into one string of raw text. Implementations hold no state; a new one is made
// for every extraction. `extract` reads and parses on the thread that runs it: the extraction
// dispatch decides whether that is the UI thread (small files) or a worker thread of its own.
class TextExtractor
{
public:
    virtual ~TextExtractor() = default;

    virtual QCoro::Task<QString> extract(QString filePath) = 0;

protected:
    // The whole file; Exception when it cannot be read.
    static QByteArray _readAllBytes(const QString &filePath);
    // Strict UTF-8 (a leading byte-order mark kept as U+FEFF), else every byte as the character of
    // the same code (ISO-8859-1), which cannot fail.
    static QString _decodeUtf8OrLatin1(const QByteArray &bytes);
};
