// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_search_filter.h"

namespace {

// Whether the title holds the needle, given in lower case. A title that is all ASCII is compared
// in place, without a lower-case copy: that is most titles, and a keystroke in a large library
// would otherwise copy every title. Anything else goes through toLower, whose full case mapping
// can turn a character outside ASCII into ASCII letters (U+0130, the Kelvin sign).
bool matches(const QString &title, const QString &needle, bool needleIsAscii)
{
    if (needleIsAscii && QtPrivate::isAscii(QStringView(title)))
        return title.contains(needle, Qt::CaseInsensitive);
    return title.toLower().contains(needle);
}

} // namespace

QList<Document> LibrarySearchFilter::filter(const QList<Document> &documents, const QString &query) const
{
    if (query.isEmpty())
        return documents;
    const QString needle = query.toLower();
    const bool needleIsAscii = QtPrivate::isAscii(QStringView(needle));
    QList<Document> matching;
    for (const Document &document : documents) {
        if (matches(document.title, needle, needleIsAscii))
            matching.append(document);
    }
    return matching;
}

bool LibrarySearchFilter::narrows(const QString &previous, const QString &query) const
{
    // A title holding the longer needle holds every part of it.
    return !previous.isEmpty() && query.toLower().contains(previous.toLower());
}
