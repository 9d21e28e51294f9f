// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_extractor.h"

#include "utils/unicode_trim.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// How many lines at the top and at the bottom of a page may be running heads, footers or page
// numbers: a journal's head is often two lines (name and issue), a footer one or two.
constexpr qsizetype EdgeLines = 2;
// A repeated edge line counts as furniture when it stands on this share of the pages, or on two
// pages at most this far apart: odd and even pages often carry different heads, and a book's
// head changes with its chapter.
constexpr double FrequentShare = 0.3;
constexpr int NearbyPages = 2;

struct PageLines
{
    QStringList lines;
    QList<qsizetype> top; // indexes of the first non-empty lines
    QList<qsizetype> bottom; // indexes of the last non-empty lines
};

// The line as it repeats from page to page: runs of digits stand for any number (the page number
// inside a head changes), letter case and spacing are ignored.
QString repeatKey(QStringView line)
{
    QString key;
    key.reserve(line.size());
    bool inDigits = false, pendingSpace = false;
    for (const QChar c : unicodeTrimmed(line)) {
        if (c.isDigit()) {
            if (!inDigits) {
                if (pendingSpace && !key.isEmpty())
                    key.append(u' ');
                key.append(u'#');
            }
            inDigits = true;
            pendingSpace = false;
            continue;
        }
        inDigits = false;
        if (c.isSpace()) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !key.isEmpty())
            key.append(u' ');
        pendingSpace = false;
        key.append(c.toLower());
    }
    return key;
}

bool hasLetterOrDigit(QStringView text)
{
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

// A well-formed Roman numeral (of at least one letter, which the lookahead asks for): "xii" is
// one, "mild" and "did" are not.
#define ROMAN "(?=[ivxlcdm])m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})"

// "13", "- 2 -", "[14]", "Page 14", "page 3 of 20", "xii".
bool isPageNumberLine(const QString &line)
{
    static thread_local const QRegularExpression pageNumber(
        QStringLiteral("^\\s*[-\\x{2013}\\x{2014}(\\[]?\\s*(?:page\\s+|p\\.\\s*)?(?:\\d{1,5}|" ROMAN ")"
                       "(?:\\s*(?:of|/)\\s*\\d{1,5})?\\s*[-\\x{2013}\\x{2014})\\]]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pageNumber.match(line).hasMatch();
}

// A table-of-contents line with a dot leader: "1.1 Introduction . . . . . . 6".
bool isLeaderLine(const QString &line)
{
    if (!line.contains(QLatin1String("..")) && !line.contains(QLatin1String(". .")) && !line.contains(QChar(0x2026))
        && !line.contains(QChar(0x00B7)))
        return false;
    static thread_local const QRegularExpression leader(
        QStringLiteral("(?:[.\\x{00B7}\\x{2026}]\\s*){4,}(?:\\d{1,5}|" ROMAN ")\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return leader.match(line).hasMatch();
}

PageLines splitPage(const QString &text)
{
    PageLines page;
    page.lines = text.split(u'\n');
    for (QString &line : page.lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    for (qsizetype i = 0; i < page.lines.size() && page.top.size() < EdgeLines; ++i)
        if (!unicodeTrimmed(page.lines[i]).isEmpty())
            page.top.append(i);
    for (qsizetype i = page.lines.size() - 1; i >= 0 && page.bottom.size() < EdgeLines; --i)
        if (!unicodeTrimmed(page.lines[i]).isEmpty())
            page.bottom.append(i);
    return page;
}

// The keys of the edge lines (top or bottom) that repeat the way running heads and footers do.
QSet<QString> repeatedEdgeKeys(const QList<PageLines> &pages, QList<qsizetype> PageLines::*edge)
{
    QHash<QString, QList<int>> pagesByKey;
    for (int p = 0; p < pages.size(); ++p) {
        QSet<QString> seen;
        for (const qsizetype index : pages[p].*edge) {
            QString key = repeatKey(pages[p].lines[index]);
            if (!hasLetterOrDigit(key) || seen.contains(key))
                continue;
            seen.insert(key);
            pagesByKey[key].append(p);
        }
    }
    QSet<QString> repeated;
    const double frequent = std::max(2.0, FrequentShare * double(pages.size()));
    for (auto it = pagesByKey.cbegin(); it != pagesByKey.cend(); ++it) {
        const QList<int> &on = it.value();
        if (on.size() < 2)
            continue;
        bool near = double(on.size()) >= frequent;
        for (qsizetype i = 1; !near && i < on.size(); ++i)
            near = on[i] - on[i - 1] <= NearbyPages;
        if (near)
            repeated.insert(it.key());
    }
    return repeated;
}

} // namespace

PdfExtractor::PdfExtractor(std::unique_ptr<PdfReader> reader)
    : _reader(std::move(reader))
{
}

ExtractedDocument PdfExtractor::extract(const QString &filePath) const
{
    const std::unique_ptr<PdfDocument> document = _reader->open(_readAllBytes(filePath));
    QStringList pages;
    const int count = document->pageCount();
    for (int index = 0; index < count; ++index) {
        QString pageText = document->pageText(index);
        if (!pageText.isEmpty())
            pages.append(std::move(pageText));
    }
    return { _withoutPageFurniture(pages), _cleanTitle(document->title()) };
}

QString PdfExtractor::_withoutPageFurniture(const QStringList &pageTexts)
{
    QList<PageLines> pages;
    pages.reserve(pageTexts.size());
    for (const QString &text : pageTexts)
        pages.append(splitPage(text));
    const QSet<QString> heads = repeatedEdgeKeys(pages, &PageLines::top);
    const QSet<QString> feet = repeatedEdgeKeys(pages, &PageLines::bottom);

    QString out;
    for (const PageLines &page : pages) {
        QList<bool> dropped(page.lines.size(), false);
        for (const qsizetype index : page.top)
            dropped[index] = isPageNumberLine(page.lines[index]) || heads.contains(repeatKey(page.lines[index]));
        for (const qsizetype index : page.bottom)
            dropped[index]
                = dropped[index] || isPageNumberLine(page.lines[index]) || feet.contains(repeatKey(page.lines[index]));
        QString kept;
        for (qsizetype i = 0; i < page.lines.size(); ++i) {
            if (dropped[i] || isLeaderLine(page.lines[i]))
                continue;
            if (!kept.isEmpty())
                kept.append(u'\n');
            kept.append(page.lines[i]);
        }
        // The page's own blank lines at its ends would make a paragraph break of the page break.
        const QStringView trimmed = unicodeTrimmed(kept);
        if (trimmed.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append(u'\n');
        out.append(trimmed);
    }
    return out;
}
