// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_validator.h"

#include "document_formats.h"

#include <QStringList>

namespace {

qsizetype extensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // No dot and a dot at index 0 both become -1; "a.tar.gz" gives 5.
    return dot > 0 ? dot : -1;
}

QString lastComponent(const QString &path)
{
    // Without a separator both searches give -1, so the whole path stays.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

} // namespace

FileValidationResult FileValidator::validateFile(const QString &filePath, qint64 fileSizeBytes) const
{
    // The folders go first, or the dot in "/a.b/README" would start an extension.
    const QString extension = extensionOf(lastComponent(filePath));
    if (extension.isEmpty() || !DocumentFormats::forExtension(extension))
        return FileValidationUnsupportedFormat {};
    // A file of exactly 524'288'000 bytes passes here and is too large below.
    if (fileSizeBytes > MaximumSupportedBytes)
        return FileValidationExceedsMax {};
    if (fileSizeBytes > SizeLimitBytes)
        return FileValidationTooLarge {};
    return FileValidationValid {};
}

QString FileValidator::extensionOf(const QString &fileName)
{
    const qsizetype start = extensionStart(fileName);
    return start < 0 ? QString() : fileName.mid(start);
}

QString FileValidator::baseNameOf(const QString &fileName)
{
    const qsizetype start = extensionStart(fileName);
    // Cut where extensionOf starts, so both parts join to the whole name.
    return start < 0 ? fileName : fileName.left(start);
}
