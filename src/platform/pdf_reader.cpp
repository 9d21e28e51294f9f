// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_reader.h"

#include "models/app_exception.h"
#include "models/import_error.h"
#include "utils/logging.h"

#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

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

private:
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
