// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_reader.h"

#include "models/app_exception.h"
#include "models/import_error.h"
#include "utils/logging.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <cmath>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-qt6.h>

namespace {

void popplerDiagnostic(const std::string &message, void *)
{
    qCDebug(lcImport) << "poppler:" << QString::fromStdString(message);
}

class PopplerPdfDocument : public PdfDocument
{
public:
    PopplerPdfDocument(QByteArray bytes, std::unique_ptr<poppler::document> document)
        : _bytes(std::move(bytes))
        , _document(std::move(document))
    {
    }

    int pageCount() const override { return _document->pages(); }

    QString pageText(int index) const override
    {
        std::unique_ptr<poppler::page> page(_document->create_page(index));
        if (!page)
            return {};
        // ustring holds UTF-16 code units already.
        const poppler::ustring text = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
        QString result(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
        // poppler closes every line with a line feed and the page with a form feed. Without them a
        // page holds just its lines, an empty page is empty, and joining pages with one line feed
        // does not turn every page break into a paragraph break.
        qsizetype end = result.size();
        while (end > 0 && (result[end - 1] == u'\f' || result[end - 1] == u'\n' || result[end - 1] == u'\r'))
            --end;
        result.truncate(end);
        return result;
    }

    QString title() const override
    {
        const poppler::ustring title = _document->get_title();
        return QString(reinterpret_cast<const QChar *>(title.data()), qsizetype(title.size()));
    }

    QString largestTextLine(int index) const override
    {
        std::unique_ptr<poppler::page> page(_document->create_page(index));
        if (!page)
            return {};
        struct Line
        {
            QString text;
            double size = 0;
        };
        QList<Line> lines;
        QHash<int, qsizetype> lettersBySize; // in tenths of a point
        double lastTop = -1e9, lastHeight = 0;
        // The height of a word's box stands for its type size: the boxes with font information
        // (text_list_include_font) cost more and are known to crash poppler on some files.
        for (const poppler::text_box &box : page->text_list()) {
            const poppler::ustring text = box.text();
            const QString word(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
            const poppler::rectf bounds = box.bbox();
            const double size = bounds.height();
            lettersBySize[int(size * 10 + 0.5)] += word.size();
            if (lines.isEmpty() || std::abs(bounds.y() - lastTop) > 0.5 * std::max(lastHeight, bounds.height())) {
                lines.append(Line {});
                lastTop = bounds.y();
                lastHeight = bounds.height();
            }
            Line &line = lines.last();
            if (!line.text.isEmpty())
                line.text += u' ';
            line.text += word;
            line.size = std::max(line.size, size);
        }
        int bodySize = 0;
        for (auto it = lettersBySize.cbegin(); it != lettersBySize.cend(); ++it)
            if (it.value() > lettersBySize.value(bodySize))
                bodySize = it.key();
        double largest = 0;
        for (const Line &line : lines)
            largest = std::max(largest, line.size);
        // A heading a little bigger than the text is no title page's title.
        if (largest * 10 < bodySize * 1.3)
            return {};
        QStringList title;
        for (const Line &line : lines) {
            if (line.size >= largest - 0.5)
                title.append(line.text);
            else if (!title.isEmpty())
                break;
        }
        return title.size() <= 3 ? title.join(u' ').simplified() : QString();
    }

    QList<PdfOutlineEntry> outline() const override
    {
        // poppler-cpp gives an outline item its title only; the Qt interface gives its destination
        // too, so the document is opened once more through it, from the same bytes.
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(_bytes);
        if (!document || document->isLocked())
            return {};
        QList<PdfOutlineEntry> entries;
        const int pages = pageCount();
        addOutlineItems(document->outline(), 1, pages, entries);
        return entries;
    }

private:
    // Entries that lead nowhere in this document (a link to another file, a web address, a broken
    // destination) are left out, their children kept a level up.
    static void addOutlineItems(const QVector<Poppler::OutlineItem> &items, int level, int pages,
                                QList<PdfOutlineEntry> &entries)
    {
        // A malformed outline can nest without end; no book nests this deep.
        constexpr int DeepestLevel = 32;
        if (level > DeepestLevel)
            return;
        for (const Poppler::OutlineItem &item : items) {
            const QSharedPointer<const Poppler::LinkDestination> destination = item.destination();
            const int page = destination ? destination->pageNumber() - 1 : -1;
            const QString title = item.name().simplified();
            const bool leads = page >= 0 && page < pages && !title.isEmpty();
            if (leads)
                entries.append({ title, level, page });
            if (item.hasChildren())
                addOutlineItems(item.children(), leads ? level + 1 : level, pages, entries);
        }
    }

    // poppler reads from this buffer without copying it, so it lives as long as the document.
    QByteArray _bytes;
    std::unique_ptr<poppler::document> _document;
};

} // namespace

std::unique_ptr<PdfDocument> PopplerPdfReader::open(QByteArray bytes) const
{
    static std::once_flag diagnosticsRouted;
    std::call_once(diagnosticsRouted, [] { poppler::set_debug_error_function(popplerDiagnostic, nullptr); });

    if (bytes.size() > std::numeric_limits<int>::max())
        throw Exception(QStringLiteral("The PDF file is too large to open."));
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!document)
        throw Exception(QStringLiteral("The PDF file could not be opened; it may be damaged."));
    // Said as it is to the user: nothing is wrong with the file, it just cannot be read here.
    if (document->is_locked())
        throw ImportError(QStringLiteral("This PDF is protected by a password. Password-protected PDFs cannot be "
                                         "imported."),
                          ImportStage::extracting);
    return std::make_unique<PopplerPdfDocument>(std::move(bytes), std::move(document));
}
