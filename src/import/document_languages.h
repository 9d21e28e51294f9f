// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"

#include <QCoro/QCoroTask>

class DatabaseRepository;

// Finds and stores, once, the languages of a document imported before they were found at import:
// one per chunk (the chunks are kept as they are, so positions and bookmarks stay where they
// were) and the main one. UI thread; the guessing runs on a thread of the pool.
namespace DocumentLanguages {

// The document as stored afterwards; a document that has its languages is returned as it is.
QCoro::Task<Document> ensureFound(DatabaseRepository &repository, Document document);

} // namespace DocumentLanguages
