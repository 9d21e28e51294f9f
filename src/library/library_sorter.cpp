// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_sorter.h"

#include <algorithm>

QList<Document> LibrarySorter::sort(QList<Document> documents) const
{
    // Most recent activity first: a document's last reading, or its import when it was never read.
    // A document just imported therefore appears at the top, where the user looks for it, rather
    // than below every document ever opened.
    std::stable_sort(documents.begin(), documents.end(), [](const Document &a, const Document &b) {
        return a.lastOpenedAt.value_or(a.importedAt) > b.lastOpenedAt.value_or(b.importedAt);
    });
    return documents;
}
