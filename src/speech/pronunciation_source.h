// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_rule.h"

#include <QCoro/QCoroTask>

// Where the speech engine finds the pronunciation entries for a document's text. UI thread.
class PronunciationSource
{
public:
    virtual ~PronunciationSource() = default;

    // The entries that apply to the document, in the order they apply: its own list first, so it
    // wins over the global one. A list that cannot be read counts as empty: reading goes on.
    virtual QCoro::Task<PronunciationRules> rulesFor(qint64 documentId) = 0;
};
