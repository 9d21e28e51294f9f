// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_formats.h"

#include "docx_extractor.h"
#include "epub_extractor.h"
#include "models/app_exception.h"
#include "pdf_extractor.h"
#include "txt_extractor.h"

// Keeps the importable formats in one constant table and answers lookups on it by extension or
// type, plus two listings of the extensions. The table is built on the first call of all() and
// lives until the program ends, so the pointers and references the lookups hand out stay valid.
// Row order decides the order of both listings.
const QList<DocumentFormat> &DocumentFormats::all()
{
    static const QList<DocumentFormat> formats {
        { FileType::txt, QStringLiteral("txt"),
          [](qint64) -> std::unique_ptr<TextExtractor> { return std::make_unique<TxtExtractor>(); } },
        { FileType::pdf, QStringLiteral("pdf"),
          [](qint64) -> std::unique_ptr<TextExtractor> { return std::make_unique<PdfExtractor>(); } },
        { FileType::docx, QStringLiteral("docx"),
          [](qint64 maxInflatedBytes) -> std::unique_ptr<TextExtractor> {
              // The extractor owns its zip reader, which carries the limit; the txt and pdf rows
              // ignore the argument.
              return std::make_unique<DocxExtractor>(std::make_unique<LibZipReader>(maxInflatedBytes));
          } },
        { FileType::epub, QStringLiteral("epub"),
          [](qint64 maxInflatedBytes) -> std::unique_ptr<TextExtractor> {
              return std::make_unique<EpubExtractor>(std::make_unique<LibZipReader>(maxInflatedBytes));
          } },
    };
    return formats;
}

const DocumentFormat *DocumentFormats::forExtension(QStringView extension)
{
    // Drops one dot only: ".PDF" becomes "PDF" and matches, while "..pdf" leaves ".pdf" and finds
    // nothing.
    if (extension.startsWith(u'.'))
        extension = extension.sliced(1);
    for (const DocumentFormat &format : all())
        if (extension.compare(format.extension, Qt::CaseInsensitive) == 0)
            return &format;
    return nullptr;
}

const DocumentFormat &DocumentFormats::forType(FileType type)
{
    for (const DocumentFormat &format : all())
        if (format.type == type)
            return format;
    // Reached when a FileType value has no row; a reference cannot report that as null.
    throw ArgumentError(QStringLiteral("Unknown FileType"));
}

QStringList DocumentFormats::extensions()
{
    QStringList list;
    for (const DocumentFormat &format : all())
        list.append(format.extension);
    return list;
}

QString DocumentFormats::extensionsForMessage()
{
    QStringList dotted;
    for (const DocumentFormat &format : all())
        dotted.append(u'.' + format.extension);
    // Guards takeLast(), which needs a non-empty list, and keeps a lone extension free of " or ".
    if (dotted.size() < 2)
        return dotted.join(QString());
    const QString last = dotted.takeLast();
    return dotted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}
