// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_extractor_factory.h"

#include "document_formats.h"
#include "extraction_thread_error.h"
#include "models/import_error.h"

#include <QCoro/QCoroThread>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <variant>

TextExtractorFactory::TextExtractorFactory(qint64 maxInflatedBytes)
    : _maxInflatedBytes(maxInflatedBytes)
{
}

std::unique_ptr<TextExtractor> TextExtractorFactory::getExtractor(FileType fileType) const
{
    return DocumentFormats::forType(fileType).makeExtractor(_maxInflatedBytes);
}

QCoro::Task<ExtractedDocument> TextExtractorFactory::extractDocumentInBackground(QString filePath, FileType fileType,
                                                                                 qint64 fileSizeBytes) const
{
    if (fileSizeBytes <= InlineExtractionLimitBytes)
        co_return getExtractor(fileType)->extract(filePath);
    co_return co_await _extractOnThread(filePath, fileType);
}

QCoro::Task<QString> TextExtractorFactory::extractInBackground(QString filePath, FileType fileType,
                                                               qint64 fileSizeBytes) const
{
    co_return (co_await extractDocumentInBackground(filePath, fileType, fileSizeBytes)).text;
}

QCoro::Task<ExtractedDocument> TextExtractorFactory::_extractOnThread(QString filePath, FileType fileType) const
{
    // The one answer. The thread writes it before it finishes and the caller reads it after.
    using Answer = std::variant<std::monostate, ExtractedDocument, std::exception_ptr>;
    const auto answer = std::make_shared<Answer>();
    const qint64 maxInflatedBytes = _maxInflatedBytes;
    QPointer<QThread> thread = QThread::create([answer, filePath, fileType, maxInflatedBytes] {
        try {
            *answer = TextExtractorFactory(maxInflatedBytes).getExtractor(fileType)->extract(filePath);
        } catch (...) {
            *answer = std::current_exception();
        }
    });
    // The thread object outlives this coroutine if the import is abandoned while it runs; it goes
    // once its thread has finished, after the finished signal has reached the waiter below.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread.data();
        throw Exception(QStringLiteral("Cannot start the text extraction thread"));
    }

    // QThread emits finished before it reports isFinished(), so a finish that falls between the
    // waiter's check and its connection is not heard; the bounded wait looks again.
    using namespace std::chrono_literals;
    while (thread && !thread->isFinished() && !co_await qCoro(thread.data()).waitForFinished(1s)) { }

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
