// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "local_date_time.h"
#include "sql_row.h"

#include <optional>

// A place the listener marked in a document: the chunk and the UTF-16 offset of the word being
// spoken then, an optional note, and when it was made. An immutable value.
struct Bookmark
{
    std::optional<qint64> id;
    qint64 documentId = 0;
    qint64 chunkIndex = 0;
    qint64 charOffset = 0;
    QString note;
    LocalDateTime createdAt;

    static Bookmark fromMap(const SqlRow &row);
    SqlRow toMap() const;
    bool operator==(const Bookmark &) const = default;
};
