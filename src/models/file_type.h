// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

// The four importable formats, in this order.
enum class FileType
{
    txt,
    pdf,
    docx,
    epub
};

namespace FileTypes {

inline constexpr std::array<FileType, 4> all { FileType::txt, FileType::pdf, FileType::docx, FileType::epub };

// The stored name: "txt", "pdf", "docx", "epub".
QString name(FileType type);
// "FileType.pdf".
QString toString(FileType type);
// The value whose name equals the text exactly; ArgumentError "Unknown FileType: <text>" otherwise.
FileType fromMap(const QString &text);

} // namespace FileTypes
