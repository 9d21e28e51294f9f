// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <variant>

struct FileValidationValid
{
};
struct FileValidationUnsupportedFormat
{
};
struct FileValidationTooLarge
{
};
struct FileValidationExceedsMax
{
};
using FileValidationResult = std::variant<FileValidationValid, FileValidationUnsupportedFormat, FileValidationTooLarge,
                                          FileValidationExceedsMax>;

// Checks a picked file's extension and size before anything is copied. Stateless; any thread.
class FileValidator
{
public:
    static constexpr qint64 SizeLimitBytes = 104'857'600; // 100 MiB
    static constexpr qint64 MaximumSupportedBytes = 524'288'000; // 500 MiB

    // The format is judged before the size, the larger limit before the smaller one.
    FileValidationResult validateFile(const QString &filePath, qint64 fileSizeBytes) const;

    // The part of a file name from its last dot on, dot included; a dot at the very start does not
    // begin an extension, so ".txt" and "README" have none ("").
    static QString extensionOf(const QString &fileName);
    // The file name without its extension; a name without one stays whole.
    static QString baseNameOf(const QString &fileName);
};
