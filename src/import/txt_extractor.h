// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_extractor.h"

// Plain text: UTF-8, else ISO-8859-1. Line ends and a byte-order mark are left to the sanitizer.
class TxtExtractor : public TextExtractor
{
public:
    QCoro::Task<QString> extract(QString filePath) override;
};
