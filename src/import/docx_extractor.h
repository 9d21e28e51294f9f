// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/zip_reader.h"
#include "text_extractor.h"

#include <memory>

// DOCX: the text of the paragraphs of the main document part, joined with single line feeds (so
// the sanitizer makes one paragraph of them and the chunker cuts by sentences). Styles, headers,
// footers, notes and comments are never read; bad markup never fails the import.
class DocxExtractor : public TextExtractor
{
public:
    explicit DocxExtractor(std::unique_ptr<ZipReader> reader = std::make_unique<LibZipReader>());

    QCoro::Task<QString> extract(QString filePath) override;

    QString extractFromArchive(const QByteArray &archive) const;
    static QString _extractTextFromXml(const QString &xml);

private:
    std::unique_ptr<ZipReader> _reader;
};
