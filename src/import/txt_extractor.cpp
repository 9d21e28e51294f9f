// SPDX-License-Identifier: GPL-3.0-or-later
#include "txt_extractor.h"

#include "text_decoding.h"

ExtractedDocument TxtExtractor::extract(const QString &filePath) const
{
    return { TextDecoding::decodePlainText(_readAllBytes(filePath)), {} };
}
