// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pdf_reader.h"
#include "text_extractor.h"

#include <QHash>
#include <QSet>
#include <memory>

// PDF: the text of every page in reading order without what a reader's eye skips: running heads
// and footers (lines that repeat at the top or bottom of the pages, the page number inside them
// allowed to change, or that carry a number and stand on half the pages wherever they are), lines
// holding only a page number at a page's top or bottom, the page's own number wherever poppler
// put it once the pages agree on their numbering ("files! -2The"), and contents
// pages (entries ending in page numbers, with dot leaders or without). Non-empty pages are joined
// with one line feed, so a page break never makes a paragraph break by itself and a sentence
// broken by it is whole again. A list item (a bullet, or a number after a sentence end) starts a
// paragraph; letter-spaced words ("P R E F A C E") are words; a word hyphenated at a line end is
// joined when its halves make a dictionary word and keeps its hyphen otherwise ("well-known").
// A footnote that cuts a sentence running over the page is read after that sentence, its citation
// mark left out. Without a title in the document information, the first page's largest type gives it.
// The outline, when the file has one, gives the chapters: each entry starts at the first word of
// its page (as a heading of its own when the page opens with the entry's title), nesting kept.
class PdfExtractor : public TextExtractor
{
public:
    explicit PdfExtractor(std::unique_ptr<PdfReader> reader = std::make_unique<PopplerPdfReader>());

    ExtractedDocument extract(const QString &filePath) const override;

    // The language the file's catalog declares (/Lang, "de-DE"); empty when it declares none.
    static QString declaredLanguage(const QByteArray &bytes);

private:
    // With an anchor (MarkAnchors::Anchor) before the text of every page in `anchoredPages` (indexes
    // into pageTexts), or of the next page with text left when that one has none: one anchor per
    // page holding any, in order; `anchorOf` tells which anchor (its ordinal) each of them got.
    static QString _withoutPageFurniture(const QStringList &pageTexts, const QList<int> &pageIndexes,
                                         const QSet<qsizetype> &anchoredPages = {},
                                         QHash<qsizetype, qsizetype> *anchorOf = nullptr);
    static TextMarks _outlineMarks(const QList<PdfOutlineEntry> &outline, const QList<qsizetype> &targets,
                                   const QHash<qsizetype, qsizetype> &anchorOf, QString &text);

    std::unique_ptr<PdfReader> _reader;
};
