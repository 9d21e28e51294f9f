// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_sorter.h"

#include <algorithm>

QList<Document> LibrarySorter::sort(QList<Document> documents) const
{
    std::stable_sort(documents.begin(), documents.end(), [](const Document &a, const Document &b) {
        if (a.lastOpenedAt.has_value() != b.lastOpenedAt.has_value())
            return a.lastOpenedAt.has_value();
        if (a.lastOpenedAt)
            return *a.lastOpenedAt > *b.lastOpenedAt;
        return a.importedAt > b.importedAt;
    });
    return documents;
}
