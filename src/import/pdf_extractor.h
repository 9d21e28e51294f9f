// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pdf_reader.h"
#include "text_extractor.h"

#include <memory>

// PDF: the text of every page in reading order without what a reader's eye skips: running heads
// and footers (lines that repeat at the top or bottom of the pages, the page number inside them
// allowed to change), lines holding only a page number at a page's top or bottom, and
// table-of-contents lines with a dot leader. Non-empty pages are joined with one line feed, so a
// page break never makes a paragraph break by itself and a sentence broken by it is whole again.
class PdfExtractor : public TextExtractor
{
public:
    explicit PdfExtractor(std::unique_ptr<PdfReader> reader = std::make_unique<PopplerPdfReader>());

    ExtractedDocument extract(const QString &filePath) const override;

private:
    static QString _withoutPageFurniture(const QStringList &pageTexts);

    std::unique_ptr<PdfReader> _reader;
};
