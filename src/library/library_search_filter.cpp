// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_search_filter.h"

QList<Document> LibrarySearchFilter::filter(const QList<Document> &documents, const QString &query) const
{
    if (query.isEmpty())
        return documents;
    const QString needle = query.toLower();
    QList<Document> matches;
    for (const Document &document : documents) {
        if (document.title.toLower().contains(needle))
            matches.append(document);
    }
    return matches;
}
