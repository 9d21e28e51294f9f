// SPDX-License-Identifier: GPL-3.0-or-later
#include "txt_extractor.h"

QCoro::Task<QString> TxtExtractor::extract(QString filePath)
{
    co_return _decodeUtf8OrLatin1(_readAllBytes(filePath));
}
