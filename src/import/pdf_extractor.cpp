// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_extractor.h"

PdfExtractor::PdfExtractor(std::unique_ptr<PdfReader> reader)
    : _reader(std::move(reader))
{
}

QCoro::Task<QString> PdfExtractor::extract(QString filePath)
{
    const std::unique_ptr<PdfDocument> document = _reader->open(_readAllBytes(filePath));
    QString text;
    const int pages = document->pageCount();
    for (int index = 0; index < pages; ++index) {
        const QString pageText = document->pageText(index);
        if (pageText.isEmpty())
            continue;
        if (!text.isEmpty())
            text.append(u'\n');
        text.append(pageText);
    }
    co_return text;
}
