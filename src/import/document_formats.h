// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/file_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class TextExtractor;

// One importable format: its stored type, its file-name extension and how its text is read.
struct DocumentFormat
{
    FileType type;
    QString extension; // lower case, without the dot: "pdf"
    // A new extractor; maxInflatedBytes bounds what an archive format may unpack to.
    std::unique_ptr<TextExtractor> (*makeExtractor)(qint64 maxInflatedBytes);
};

// The one table of the formats the program imports. The file validator, the file-open dialog's
// filter, the type-from-extension mapping, the extractor factory and the messages that name the
// formats all read it, so a new format is one row here (plus its FileType value and extractor).
class DocumentFormats
{
public:
    DocumentFormats() = delete;

    static const QList<DocumentFormat> &all();
    // The format of an extension, with or without its dot, in any letter case; null when none.
    static const DocumentFormat *forExtension(QStringView extension);
    static const DocumentFormat &forType(FileType type);
    // "txt", "pdf", ... in table order: the filter of the file-open dialog.
    static QStringList extensions();
    // ".txt, .pdf, .docx or .epub": for the messages that tell the user what can be imported.
    static QString extensionsForMessage();
};
