// SPDX-License-Identifier: GPL-3.0-or-later
#include "txt_extractor.h"

#include "text_decoding.h"

ExtractedDocument TxtExtractor::extract(const QString &filePath) const
{
    if (std::optional<QString> utf8 = TextDecoding::readUtf8File(filePath))
        return { std::move(*utf8), {} };
    return { TextDecoding::decodePlainText(_readAllBytes(filePath)), {} };
}
