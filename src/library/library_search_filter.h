// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"

#include <QList>

// Title search: case-insensitive substring match; the query is taken exactly as typed (a trailing
// space must match a space in the title).
class LibrarySearchFilter
{
public:
    QList<Document> filter(const QList<Document> &documents, const QString &query) const;

    // Whether every title that matches query also matches previous, so that the matches of query
    // can be taken from those of previous: typing one more character narrows the search.
    bool narrows(const QString &previous, const QString &query) const;
};
