// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_type.h"

#include "app_exception.h"

// Gives each format its stored name and finds the format again from that name. fromMap compares
// against name itself, so the two directions agree, but a new format must be added both to the
// switch and to the array it searches.
QString FileTypes::name(FileType type)
{
    switch (type) {
    case FileType::txt:
        return QStringLiteral("txt");
    case FileType::pdf:
        return QStringLiteral("pdf");
    case FileType::docx:
        return QStringLiteral("docx");
    case FileType::epub:
        return QStringLiteral("epub");
    }
    // Only a value outside the enumeration could get here, and that is undefined behaviour, not an
    // empty name.
    Q_UNREACHABLE();
}

QString FileTypes::toString(FileType type)
{
    return QStringLiteral("FileType.") + name(type);
}

FileType FileTypes::fromMap(const QString &text)
{
    for (FileType type : all) {
        if (name(type) == text)
            return type;
    }
    throw ArgumentError(QStringLiteral("Unknown FileType: ") + text);
}
