// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/zip_reader.h"
#include "text_extractor.h"

#include <memory>

// DOCX: every paragraph of the main document part as a paragraph of the text ("\n\n" between),
// as a reader sees it: automatic list numbers printed in front ("1.", "b)"), tabs and line breaks
// as word breaks, superscripts and subscripts as words of their own, a text box once (the older
// copy Word keeps beside it is skipped), equations and deleted text left out. Footnotes and
// endnotes follow the body under the headings "Notes" and "Endnotes", numbered in the order of
// citation. A table is read a row at a time (see TableText); a table of contents (its field, its
// content control or its paragraph styles) is left out. Without a title in the core properties,
// the first paragraph in the Title style is the title. Headers, footers and comments are never
// read; bad markup never fails the import.
class DocxExtractor : public TextExtractor
{
public:
    explicit DocxExtractor(std::unique_ptr<ZipReader> reader = std::make_unique<LibZipReader>());

    ExtractedDocument extract(const QString &filePath) const override;

    ExtractedDocument extractFromArchive(const QByteArray &archive) const;
    static QString _extractTextFromXml(const QString &xml);

private:
    std::unique_ptr<ZipReader> _reader;
};
