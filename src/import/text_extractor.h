// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_mark.h"

#include <QByteArray>
#include <QString>

// What an extractor gets out of a file: the raw text, the title the document gives itself in its
// metadata (empty when it has none), the structure it declares (its headings and chapters) as
// marks on the text (see TextMark), and the language it declares for the whole of its text (as
// written there, "en-GB"; empty when it declares none).
struct ExtractedDocument
{
    QString text;
    QString title;
    TextMarks marks;
    QString language;
};

// Turns a stored file into raw text. Implementations hold no state; a new one is made for every
// extraction. `extract` reads and parses on the calling thread, which the extractor factory picks
// (the UI thread for small files, a thread of its own for larger ones). It fails with Exception
// for a file it cannot read, or with ImportError when the message is meant for the user as it is.
class TextExtractor
{
public:
    virtual ~TextExtractor() = default;

    virtual ExtractedDocument extract(const QString &filePath) const = 0;

protected:
    // The whole file; Exception when it cannot be read.
    static QByteArray _readAllBytes(const QString &filePath);
    // Strict UTF-8 (a leading byte-order mark kept as U+FEFF), else every byte as the character of
    // the same code (ISO-8859-1), which cannot fail. For the XML parts of the archive formats,
    // which are UTF-8 in practice.
    static QString _decodeUtf8OrLatin1(const QByteArray &bytes);
    // A title as metadata holds it, on one line: white space folded, ends trimmed.
    static QString _cleanTitle(const QString &title);
};
