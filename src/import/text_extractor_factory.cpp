// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_extractor_factory.h"

#include "docx_extractor.h"
#include "epub_extractor.h"
#include "models/app_exception.h"
#include "pdf_extractor.h"
#include "txt_extractor.h"
#include "utils/logging.h"

#include <QEventLoop>
#include <QThread>
#include <coroutine>
#include <functional>
#include <memory>
#include <variant>

namespace {

struct _ExtractionError
{
    QString message;
};

// The worker's one answer: the text, or the text form of what went wrong.
using ExtractionAnswer = std::variant<QString, _ExtractionError>;

// The caller's end of the reply channel. It lives on the caller's thread and is only touched
// there; the worker reaches it through a queued call that carries the answer by value.
struct ReplyState
{
    std::optional<ExtractionAnswer> answer;
    std::coroutine_handle<> waiter;
};

struct _ExtractionRequest
{
    QString filePath;
    FileType fileType = FileType::txt;
    qint64 maxInflatedBytes = 0;
    std::function<void(ExtractionAnswer)> reply;
};

// Runs a task to its end on the current thread's own event loop (the worker's).
QString runToEnd(QCoro::Task<QString> task)
{
    QEventLoop loop;
    std::optional<QString> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = [&](QCoro::Task<QString> inner) -> QCoro::Task<> {
        try {
            result.emplace(co_await inner);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void _isolateEntryPoint(const _ExtractionRequest &request)
{
    try {
        const TextExtractorFactory factory(request.maxInflatedBytes);
        request.reply(runToEnd(factory.getExtractor(request.fileType)->extract(request.filePath)));
    } catch (const std::exception &e) {
        request.reply(_ExtractionError { textOf(e) });
    } catch (...) {
        request.reply(_ExtractionError { QStringLiteral("Exception: unknown failure") });
    }
}

// A thread started for one extraction; its request is set before it starts and read only by it.
class ExtractionWorker : public QThread
{
public:
    _ExtractionRequest request;

protected:
    void run() override { _isolateEntryPoint(request); }
};

struct AnswerAwaiter
{
    std::shared_ptr<ReplyState> state;
    bool await_ready() const noexcept { return state->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    // Moved out: the state lives on with the worker's thread object for a while, and must not
    // keep a whole book's text alive while the import goes on with it.
    ExtractionAnswer await_resume() const { return std::move(*state->answer); }
};

// Forgets the waiting coroutine when its frame goes away before the answer came.
struct WaiterGuard
{
    std::shared_ptr<ReplyState> state;
    ~WaiterGuard() { state->waiter = {}; }
};

} // namespace

TextExtractorFactory::TextExtractorFactory(qint64 maxInflatedBytes)
    : _maxInflatedBytes(maxInflatedBytes)
{
}

std::unique_ptr<TextExtractor> TextExtractorFactory::getExtractor(FileType fileType) const
{
    switch (fileType) {
    case FileType::txt:
        return std::make_unique<TxtExtractor>();
    case FileType::pdf:
        return std::make_unique<PdfExtractor>();
    case FileType::docx:
        return std::make_unique<DocxExtractor>(std::make_unique<LibZipReader>(_maxInflatedBytes));
    case FileType::epub:
        return std::make_unique<EpubExtractor>(std::make_unique<LibZipReader>(_maxInflatedBytes));
    }
    throw ArgumentError(QStringLiteral("Unknown FileType"));
}

QCoro::Task<QString> TextExtractorFactory::extractInBackground(QString filePath, FileType fileType,
                                                               qint64 fileSizeBytes) const
{
    if (fileSizeBytes <= InlineExtractionLimitBytes) {
        const std::unique_ptr<TextExtractor> extractor = getExtractor(fileType);
        co_return co_await extractor->extract(filePath);
    }
    co_return co_await _extractInIsolate(filePath, fileType);
}

QCoro::Task<QString> TextExtractorFactory::_extractInIsolate(QString filePath, FileType fileType) const
{
    const auto state = std::make_shared<ReplyState>();
    const WaiterGuard guard { state };

    auto *worker = new ExtractionWorker;
    // The answer is queued onto the worker's QThread object: it lives on this thread and is deleted
    // only after the worker has finished, so the answer always lands before it goes.
    worker->request
        = _ExtractionRequest { filePath, fileType, _maxInflatedBytes, [worker, state](ExtractionAnswer answer) {
                                  QMetaObject::invokeMethod(
                                      worker,
                                      [state, answer = std::move(answer)]() mutable {
                                          state->answer = std::move(answer);
                                          if (auto waiter = std::exchange(state->waiter, {}))
                                              waiter.resume();
                                      },
                                      Qt::QueuedConnection);
                              } };
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        delete worker;
        throw Exception(QStringLiteral("Cannot start the text extraction worker"));
    }

    ExtractionAnswer answer = co_await AnswerAwaiter { state };
    if (QString *text = std::get_if<QString>(&answer))
        co_return std::move(*text);
    if (const _ExtractionError *error = std::get_if<_ExtractionError>(&answer))
        throw Exception(QStringLiteral("Text extraction failed in background isolate: ") + error->message);
    throw Exception(QStringLiteral("Unexpected response from extraction isolate"));
}
