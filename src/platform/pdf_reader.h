// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

// One entry of a PDF's outline (its bookmarks), in the outline's order, parents before their
// children: the title, the nesting (1 for the top) and the page it leads to (0-based).
struct PdfOutlineEntry
{
    QString title;
    int level = 1;
    int pageIndex = 0;
    bool operator==(const PdfOutlineEntry &) const = default;
};

// An open PDF document: its page count and the plain text of each page, in reading order without
// layout spaces. Disposed of with the object. One thread at a time.
class PdfDocument
{
public:
    virtual ~PdfDocument() = default;

    virtual int pageCount() const = 0;
    // The page's lines separated by "\n", without a line end or form feed after the last one;
    // empty for a page without text.
    virtual QString pageText(int index) const = 0;
    // The Title of the document information; empty when it has none.
    virtual QString title() const = 0;
    // The line (or the few lines in a row) of the page set in type clearly larger than its body
    // text, as a title page shows its title; empty when no line stands out.
    virtual QString largestTextLine(int index) const
    {
        Q_UNUSED(index);
        return {};
    }
    // The outline entries that lead to a page of this document; empty when it has no outline.
    virtual QList<PdfOutlineEntry> outline() const { return {}; }
};

// Opens PDF documents held in memory.
class PdfReader
{
public:
    virtual ~PdfReader() = default;

    // Fails with Exception for data that is not a readable PDF, and with ImportError (stage
    // extracting) for one that is locked with a password.
    virtual std::unique_ptr<PdfDocument> open(QByteArray bytes) const = 0;
};

// poppler underneath.
class PopplerPdfReader : public PdfReader
{
public:
    std::unique_ptr<PdfDocument> open(QByteArray bytes) const override;
};
