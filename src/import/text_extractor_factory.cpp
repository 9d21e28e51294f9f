// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_extractor_factory.h"

#include "document_formats.h"
#include "extraction_thread_error.h"
#include "models/import_error.h"
#include "utils/settlement.h"

#include <QThread>
#include <chrono>
#include <variant>

namespace {

// Deletes a finished extraction thread at once. One still running (its import was abandoned)
// deletes itself when it finishes; it only reads its file and writes into its own answer.
struct ThreadRelease
{
    void operator()(QThread *thread) const
    {
        if (thread->isFinished()) {
            delete thread;
            return;
        }
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // Finished between the check and the connection: the signal was not heard.
        if (thread->isFinished())
            thread->deleteLater();
    }
};

} // namespace

TextExtractorFactory::TextExtractorFactory(qint64 maxInflatedBytes)
    : _maxInflatedBytes(maxInflatedBytes)
{
}

std::unique_ptr<TextExtractor> TextExtractorFactory::getExtractor(FileType fileType) const
{
    return DocumentFormats::forType(fileType).makeExtractor(_maxInflatedBytes);
}

QCoro::Task<ExtractedDocument> TextExtractorFactory::extractDocumentInBackground(QString filePath, FileType fileType,
                                                                                 qint64 fileSizeBytes,
                                                                                 CancelFlag cancel) const
{
    if (fileSizeBytes <= InlineExtractionLimitBytes)
        co_return getExtractor(fileType)->extract(filePath);
    co_return co_await _extractOnThread(filePath, fileType, std::move(cancel));
}

QCoro::Task<QString> TextExtractorFactory::extractInBackground(QString filePath, FileType fileType,
                                                               qint64 fileSizeBytes) const
{
    co_return (co_await extractDocumentInBackground(filePath, fileType, fileSizeBytes)).text;
}

QCoro::Task<ExtractedDocument> TextExtractorFactory::_extractOnThread(QString filePath, FileType fileType,
                                                                      CancelFlag cancel) const
{
    // The one answer. The thread writes it before it finishes and the caller reads it after.
    using Answer = std::variant<std::monostate, ExtractedDocument, std::exception_ptr>;
    const auto answer = std::make_shared<Answer>();
    const qint64 maxInflatedBytes = _maxInflatedBytes;
    const std::unique_ptr<QThread, ThreadRelease> thread(
        QThread::create([answer, filePath, fileType, maxInflatedBytes] {
            try {
                *answer = TextExtractorFactory(maxInflatedBytes).getExtractor(fileType)->extract(filePath);
            } catch (...) {
                *answer = std::current_exception();
            }
        }));
    // Heard on this thread, through its event loop: the caller always waits for the answer, even
    // when the thread is done before the caller looks.
    Settlement<> finished;
    const QObject listener;
    QObject::connect(thread.get(), &QThread::finished, &listener, [&finished] { finished.settle(); });
    thread->start();
    if (!thread->isRunning() && !thread->isFinished())
        throw Exception(QStringLiteral("Cannot start the text extraction thread"));

    using namespace std::chrono_literals;
    while (!co_await finished.wait(100ms)) {
        if (isCancelled(cancel))
            throw ImportCancelled();
    }
    thread->wait(); // returns at once: only makes sure the thread has let go of everything

    if (ExtractedDocument *document = std::get_if<ExtractedDocument>(answer.get()))
        co_return std::move(*document);
    if (const std::exception_ptr *failure = std::get_if<std::exception_ptr>(answer.get())) {
        try {
            std::rethrow_exception(*failure);
        } catch (const ImportError &) {
            throw;
        } catch (...) {
            throw ExtractionThreadError(std::current_exception());
        }
    }
    throw Exception(QStringLiteral("The text extraction thread ended without an answer"));
}
