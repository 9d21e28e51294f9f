// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"

#include <QList>

// Library order: documents read at least once first, most recently read first; then the
// never-read ones, newest import first.
class LibrarySorter
{
public:
    QList<Document> sort(QList<Document> documents) const;
};
