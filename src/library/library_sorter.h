// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"

#include <QList>

// Library order: most recent activity first, a document's last reading or, when it was never
// read, its import.
class LibrarySorter
{
public:
    QList<Document> sort(QList<Document> documents) const;

    // Where the document goes in a list already in library order: before every document with
    // older activity and every one with the same.
    qsizetype insertionIndex(const QList<Document> &sorted, const Document &document) const;
};
