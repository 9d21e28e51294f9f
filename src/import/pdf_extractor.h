// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pdf_reader.h"
#include "text_extractor.h"

#include <memory>

// PDF: the text of every page in reading order, non-empty pages joined with one line feed, so a
// page break never makes a paragraph break by itself.
class PdfExtractor : public TextExtractor
{
public:
    explicit PdfExtractor(std::unique_ptr<PdfReader> reader = std::make_unique<PopplerPdfReader>());

    QCoro::Task<QString> extract(QString filePath) override;

private:
    std::unique_ptr<PdfReader> _reader;
};
