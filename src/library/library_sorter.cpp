// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_sorter.h"

#include <algorithm>

namespace {

// Most recent activity first: a document's last reading, or its import when it was never read.
// A document just imported therefore appears at the top, where the user looks for it, rather
// than below every document ever opened.
LocalDateTime activity(const Document &document)
{
    return document.lastOpenedAt.value_or(document.importedAt);
}

bool moreRecent(const Document &a, const Document &b)
{
    return activity(a) > activity(b);
}

} // namespace

QList<Document> LibrarySorter::sort(QList<Document> documents) const
{
    std::stable_sort(documents.begin(), documents.end(), moreRecent);
    return documents;
}

qsizetype LibrarySorter::insertionIndex(const QList<Document> &sorted, const Document &document) const
{
    const auto place = std::partition_point(sorted.cbegin(), sorted.cend(),
                                            [&](const Document &listed) { return moreRecent(listed, document); });
    return place - sorted.cbegin();
}
