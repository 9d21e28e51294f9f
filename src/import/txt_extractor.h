// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_extractor.h"

// Plain text in whatever encoding it was saved (see TextDecoding). Line ends are left to the
// sanitizer. A plain text has no metadata; a Project Gutenberg header's "Title:" line names it.
class TxtExtractor : public TextExtractor
{
public:
    ExtractedDocument extract(const QString &filePath) const override;

    static QString _titleFromHeader(const QString &text);
};
