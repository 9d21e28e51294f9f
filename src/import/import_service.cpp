// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_service.h"

#include "import/chapter_list.h"
#include "import/document_formats.h"
#include "import/extraction_thread_error.h"
#include "import/file_validator.h"
#include "import/mark_anchors.h"
#include "import/marked_pieces.h"
#include "import/paragraph_languages.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "import/text_sanitizer.h"
#include "models/app_exception.h"
#include "models/storage_exceptions.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "speech/language_identifier.h"
#include "storage/database_repository.h"
#include "utils/local_file_name.h"
#include "utils/logging.h"
#include "utils/unicode_trim.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy in progress; renamed to its final name when whole.
const QString PartialSuffix = QStringLiteral(".part");
constexpr qsizetype MaxFileNameBytes = 255;
// Chunks made and stored at a time: small beside a book, large enough that the batches cost nothing.
constexpr qsizetype ChunkBatchSize = 2000;

// The sanitized text of an import, kept once, its chunks as ranges of it, and its marks as
// positions in it.
struct PreparedText
{
    QString text;
    QList<QStringView> pieces;
    TextMarks marks;
    QStringList languages; // one per piece
    QString mainLanguage;
};

} // namespace

ImportService::ImportService(DatabaseRepository &repository, FilePicker &filePicker, const KnownFolders &knownFolders,
                             const FileValidator &validator, const TextExtractorFactory &extractorFactory,
                             const TextChunker &chunker, ImportStageStream &stageStream)
    : _repository(repository)
    , _filePicker(filePicker)
    , _knownFolders(knownFolders)
    , _validator(validator)
    , _extractorFactory(extractorFactory)
    , _chunker(chunker)
    , _stageStream(stageStream)
{
}

ImportService::~ImportService()
{
    // A program that ends during an import ends promptly: the steps still running on other
    // threads stop at their next look, and the storing rolls back instead of finishing.
    cancel();
}

void ImportService::cancel()
{
    if (_cancel)
        _cancel->store(true);
}

QCoro::Task<std::optional<ImportResult>> ImportService::importFile()
{
    const auto cancelFlag = std::make_shared<std::atomic_bool>(false);
    _cancel = cancelFlag;
    const CancelFlag cancel = cancelFlag;
    const auto stopIfCancelled = [&cancel] {
        if (isCancelled(cancel))
            throw ImportCancelled();
    };
    _emitStage(ImportStage::picking);

    std::optional<QString> localFilePath;
    std::optional<qint64> documentId;
    std::exception_ptr failure;
    bool cancelled = false;
    QString pickedName; // named in the failure, once there is a file
    try {
        const std::optional<QList<PickedFile>> picked = co_await _filePicker.pickFiles(DocumentFormats::extensions());
        if (!picked || picked->isEmpty())
            co_return std::nullopt;
        const PickedFile file = picked->first();
        // A name that is no UTF-8 holds escaped bytes; what is shown and kept is readable text.
        const QString fileName = LocalFileName::readable(file.name);
        pickedName = fileName;
        stopIfCancelled();

        _emitStage(ImportStage::validating);
        const FileValidationResult validation = _validator.validateFile(file.path, file.sizeBytes);
        if (std::holds_alternative<FileValidationUnsupportedFormat>(validation))
            throw ImportError(QStringLiteral("Unsupported file format. Please select a %1 file.")
                                  .arg(DocumentFormats::extensionsForMessage()),
                              ImportStage::validating);
        if (std::holds_alternative<FileValidationExceedsMax>(validation))
            throw ImportError(QStringLiteral("File exceeds the maximum supported size of 500 MB."),
                              ImportStage::validating);
        if (std::holds_alternative<FileValidationTooLarge>(validation))
            throw ImportError(QStringLiteral("File exceeds the 100 MB size limit. Please select a smaller file."),
                              ImportStage::validating);
        const FileType fileType = _fileTypeFromExtension(FileValidator::extensionOf(file.name).toLower());

        _emitStage(ImportStage::copying);
        localFilePath = co_await _copyToLocalStorage(file.path, fileName, cancel);
        stopIfCancelled();

        _emitStage(ImportStage::extracting);
        ExtractedDocument extracted
            = co_await _extractorFactory.extractDocumentInBackground(*localFilePath, fileType, file.sizeBytes, cancel);
        stopIfCancelled();
        // Sanitizing and cutting a big book take seconds: off the UI thread, so the window keeps
        // answering. The text is captured by move, not passed as an argument: the task keeps its
        // arguments until it ends, and a second reference would make the sanitizer copy it all.
        // It is cleaned where it lies and then kept once, with the chunks as ranges of it.
        auto prepared = co_await QtConcurrent::run(
            [raw = std::move(extracted.text), marks = std::move(extracted.marks)]() mutable {
                auto text = std::make_shared<PreparedText>();
                text->marks = ChapterList::withHeadings(raw, std::move(marks));
                text->text = TextSanitizer::sanitize(MarkAnchors::embed(std::move(raw), text->marks));
                MarkAnchors::take(text->text, text->marks);
                if (unicodeTrimmed(text->text).isEmpty())
                    text->text = QString();
                return text;
            });
        if (prepared->text.isEmpty())
            throw ImportError(_noReadableTextMessage(fileType), ImportStage::extracting);
        stopIfCancelled();

        _emitStage(ImportStage::chunking);
        const TextChunker &chunker = _chunker;
        // The languages are found here too, off the UI thread: a paragraph that changes language is
        // cut in two, so the chunks are only final once they are known (after the cuts at headings).
        co_await QtConcurrent::run([&chunker, prepared, declared = extracted.language] {
            ParagraphLanguages::Result languages = ParagraphLanguages::assign(
                MarkedPieces::cutAtHeadings(prepared->text, chunker.pieces(prepared->text), prepared->marks), declared,
                LanguageIdentifier::shared());
            prepared->pieces = std::move(languages.pieces);
            prepared->languages = std::move(languages.languages);
            prepared->mainLanguage = std::move(languages.mainLanguage);
        });
        if (prepared->pieces.isEmpty())
            throw ImportError(QStringLiteral("No readable content was found after processing the file."),
                              ImportStage::chunking);
        stopIfCancelled();

        _emitStage(ImportStage::saving);
        const LocalDateTime now = LocalDateTime::now();
        Document document;
        // A file name or a document's metadata may hold line breaks and tabs; a title is one line.
        static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t\\x{2028}\\x{2029}]+"));
        document.title = (extracted.title.isEmpty() ? _titleFromFileName(fileName) : extracted.title)
                             .replace(breaks, QStringLiteral(" "))
                             .simplified();
        document.originalFileName = fileName;
        document.fileType = fileType;
        document.localFilePath = *localFilePath;
        document.importedAt = now;
        document.updatedAt = now;
        document.totalChunks = prepared->pieces.size();
        document.currentChunkIndex = 0;
        document.progressPercent = 0.0;
        document.language = prepared->mainLanguage;
        // One transaction for the document and its chunks: another instance never lists a document
        // whose chunks are still on their way, and a crash leaves neither. The chunks are made a
        // batch at a time on the database thread, which also lets the text go when done: a book
        // never sits in memory as text and as chunks at once, and nothing of it is freed here.
        const QList<Chapter> chapters = ChapterList::chaptersOf(prepared->text, prepared->pieces, prepared->marks);
        auto batches = [prepared = std::move(prepared)](qint64 first) {
            const qsizetype count = std::min<qsizetype>(ChunkBatchSize, prepared->pieces.size() - first);
            if (count <= 0)
                return QList<TextChunk>();
            QList<TextChunk> chunks = TextChunker::chunksOf(prepared->pieces, first, count);
            for (TextChunk &chunk : chunks)
                chunk.language = prepared->languages.value(chunk.chunkIndex);
            return chunks;
        };
        documentId = co_await _repository.insertDocumentWithChunkBatches(document, std::move(batches), cancel);
        if (!documentId)
            throw ImportCancelled();

        co_await _repository.replaceChapters(*documentId, chapters);

        const std::optional<Document> stored = co_await _repository.getDocument(*documentId);
        if (!stored)
            throw ImportError(QStringLiteral("Failed to retrieve saved document from database."), ImportStage::saving);
        _unmark(*localFilePath);

        _emitStage(ImportStage::complete);
        co_return ImportResult { *stored };
    } catch (const ImportCancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (cancelled) {
        qCInfo(lcImport) << "import cancelled";
        co_await _cleanup(localFilePath, documentId);
        co_return std::nullopt;
    }
    _emitStage(ImportStage::error);
    co_await _cleanup(localFilePath, documentId);
    try {
        std::rethrow_exception(failure);
    } catch (const ImportError &e) {
        throw ImportError(e.message(), e.stage(), pickedName);
    } catch (const std::exception &e) {
        qCWarning(lcImport) << "import failed:" << textOf(e);
        // A storage failure says what happened and what to do; others read as their own message.
        throw ImportError(QStringLiteral("Import failed: ")
                              + (storageProblemOf(e) != StorageProblem::Unknown ? userTextOf(e) : _userText(failure)),
                          ImportStage::error, pickedName);
    } catch (...) {
        throw ImportError(QStringLiteral("Import failed: an unknown error occurred."), ImportStage::error, pickedName);
    }
}

void ImportService::_emitStage(ImportStage stage)
{
    qCDebug(lcImport).noquote() << "import stage:" << ImportStages::toString(stage);
    _stageStream.publish(stage);
}

QString ImportService::_importsFolder() const
{
    return QDir(_knownFolders.dataFolder()).filePath(QStringLiteral("imports"));
}

QString ImportService::_markerFolder() const
{
    return QDir(_importsFolder()).filePath(QStringLiteral(".unfinished"));
}

bool ImportService::_mark(const QString &copyPath) const
{
    const QString folder = _markerFolder();
    QFile marker(QDir(folder).filePath(QFileInfo(copyPath).fileName()));
    return QDir().mkpath(folder) && marker.open(QIODevice::WriteOnly) && marker.flush();
}

void ImportService::_unmark(const QString &copyPath) const
{
    const QString marker = QDir(_markerFolder()).filePath(QFileInfo(copyPath).fileName());
    if (QFile::exists(marker) && !QFile::remove(marker))
        qCWarning(lcImport) << "could not remove the mark of an unfinished import:" << marker;
}

QSet<QString> ImportService::unfinishedCopies() const
{
    const QStringList names = QDir(_markerFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return QSet<QString>(names.cbegin(), names.cend());
}

QCoro::Task<int> ImportService::removeLeftoverCopies()
{
    const QSet<QString> unfinished = unfinishedCopies();
    if (unfinished.isEmpty())
        co_return 0;
    QSet<QString> referenced;
    for (const Document &document : co_await _repository.getAllDocuments())
        referenced.insert(QFileInfo(document.localFilePath).fileName());

    const QDir folder(_importsFolder());
    int removed = 0;
    for (const QString &name : unfinished) {
        const QString copy = folder.filePath(name);
        // Killed after storing but before removing the mark: the import is whole, the copy stays.
        if (referenced.contains(name)) {
            _unmark(copy);
            continue;
        }
        const QStringList pieces { copy, copy + PartialSuffix };
        bool allGone = true;
        for (const QString &piece : pieces) {
            if (!QFileInfo::exists(piece))
                continue;
            if (QFile::remove(piece)) {
                ++removed;
                qCInfo(lcImport) << "removed the copy of an import that never finished:" << QFileInfo(piece).fileName();
            } else {
                allGone = false;
                qCWarning(lcImport) << "could not remove the copy of an import that never finished:" << piece;
            }
        }
        if (allGone)
            _unmark(copy);
    }
    co_return removed;
}

QString ImportService::copyNameFor(qint64 milliseconds, const QString &fileName)
{
    // File names are limited to 255 bytes; the prefix and the suffix of the copy in progress must
    // not push a long name over it. The base is shortened, the extension kept (it tells the
    // format); the document's title comes from the original name, not from the copy's.
    const QString prefix = QString::number(milliseconds) + QLatin1Char('_');
    const qsizetype room = MaxFileNameBytes - QFile::encodeName(prefix + PartialSuffix).size();
    const QFileInfo info(fileName);
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString base = fileName.left(fileName.size() - extension.size());
    while (!base.isEmpty() && QFile::encodeName(base + extension).size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return prefix + base + extension;
}

QCoro::Task<QString> ImportService::_copyToLocalStorage(QString filePath, QString fileName, CancelFlag cancel)
{
    // Anything but a regular file (a FIFO, a device, a folder) would block the copy for ever or
    // copy nothing useful; a symbolic link counts as what it points at.
    // Looked at and opened by its bytes, so that a name that is no UTF-8 is found as well.
    const QByteArray sourceBytes = LocalFileName::toBytes(filePath);
    const QString shownPath = LocalFileName::readable(filePath);
    struct stat source;
    if (::stat(sourceBytes.constData(), &source) != 0)
        throw Exception(QStringLiteral("Cannot copy %1: the file no longer exists").arg(shownPath));
    if (!S_ISREG(source.st_mode))
        throw ImportError(QStringLiteral("%1 is not a regular file and cannot be imported.").arg(fileName),
                          ImportStage::copying);

    const QString folder = _importsFolder();
    errno = 0;
    if (!QDir().mkpath(folder))
        throw FileWriteException(QStringLiteral("Cannot create the folder %1").arg(folder), errno);

    // The millisecond prefix keeps copies of one file apart; should two imports land on the same
    // millisecond, the later one takes the next free one instead of replacing a copy that an
    // existing document still points at.
    qint64 milliseconds = QDateTime::currentMSecsSinceEpoch();
    QString target;
    do {
        target = QDir(folder).filePath(copyNameFor(milliseconds++, fileName));
    } while (QFile::exists(target) || QFile::exists(target + PartialSuffix));

    // Marked before the first byte is written, so that a start after a crash knows this copy for
    // an unfinished import of its own and nothing else.
    errno = 0;
    if (!_mark(target))
        throw FileWriteException(QStringLiteral("Cannot record the import in %1").arg(_markerFolder()), errno);

    // Copied off the UI thread: a file of 100 MB takes a noticeable while. The copy is written
    // under another name and renamed when whole, so the target never holds half a book.
    struct Outcome
    {
        QString failure;
        bool cancelled = false;
        // What the system said when the copy could not be written (0 for a failure to read):
        // a full disk must read as one.
        int writeErrno = 0;
    };
    const Outcome outcome = co_await QtConcurrent::run([sourceBytes, target, cancel]() -> Outcome {
        const QString partial = target + PartialSuffix;
        QFile in;
        QFile out(partial);
        const int descriptor = ::open(sourceBytes.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return { QString::fromLocal8Bit(std::strerror(errno)) };
        if (!in.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return { in.errorString() };
        }
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return { out.errorString(), false, errno ? errno : EACCES };
        QByteArray block(1 << 20, Qt::Uninitialized);
        Outcome outcome;
        for (;;) {
            if (isCancelled(cancel)) {
                outcome.cancelled = true;
                break;
            }
            const qint64 read = in.read(block.data(), block.size());
            if (read < 0) {
                outcome.failure = in.errorString();
                break;
            }
            if (read == 0)
                break;
            errno = 0;
            if (out.write(block.constData(), read) != read) {
                outcome.writeErrno = errno ? errno : EIO;
                outcome.failure = out.errorString();
                break;
            }
        }
        const bool whole = outcome.failure.isEmpty() && !outcome.cancelled;
        errno = 0;
        if (whole && !out.flush()) {
            outcome.writeErrno = errno ? errno : EIO;
            outcome.failure = out.errorString();
        }
        out.close();
        if (whole && outcome.failure.isEmpty() && !QFile::rename(partial, target))
            outcome.failure = QStringLiteral("cannot rename %1").arg(partial);
        if (!outcome.failure.isEmpty() || outcome.cancelled)
            QFile::remove(partial);
        return outcome;
    });
    if (outcome.cancelled) {
        _unmark(target);
        throw ImportCancelled();
    }
    if (!outcome.failure.isEmpty()) {
        _unmark(target);
        const QString message = QStringLiteral("Cannot copy %1 to %2: %3").arg(shownPath, target, outcome.failure);
        if (outcome.writeErrno != 0)
            throw FileWriteException(message, outcome.writeErrno);
        throw Exception(message);
    }
    co_return target;
}

FileType ImportService::_fileTypeFromExtension(const QString &extension)
{
    if (const DocumentFormat *format = DocumentFormats::forExtension(extension); format && extension.startsWith(u'.'))
        return format->type;
    throw ImportError(QStringLiteral("Unsupported file extension: ") + extension, ImportStage::validating);
}

QString ImportService::_titleFromFileName(const QString &fileName)
{
    const QString baseName = FileValidator::baseNameOf(fileName);
    QString title = baseName;
    title.replace(u'-', u' ').replace(u'_', u' ').replace(u'.', u' ');
    title = title.simplified();
    // A name made only of separators keeps them rather than become no title at all.
    return title.isEmpty() ? baseName : title;
}

QString ImportService::_noReadableTextMessage(FileType fileType)
{
    // A Word file often holds equations, which are not read aloud; "only images" would mislead.
    if (fileType == FileType::docx)
        return QStringLiteral("No readable text was found in the document. Equations and pictures are not read "
                              "aloud.");
    return QStringLiteral("No readable text was found in the file. The file may contain only images or be empty.");
}

// What the user reads behind "Import failed: ": the failure's own message, without the type names
// of the program's insides ("Exception:") and without the thread the extraction ran on.
QString ImportService::_userText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ExtractionThreadError &e) {
        return _userText(e.cause());
    } catch (const AppException &e) {
        // Storage failures have plain words of their own (a full disk, a library in use).
        const QString plain = userTextOf(e);
        return plain == textOf(e) ? e.message() : plain;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error occurred.");
    }
}

QCoro::Task<> ImportService::_cleanup(std::optional<QString> localFilePath, std::optional<qint64> documentId)
{
    // The mark goes only with the copy: a copy that could not be removed now is removed at the
    // next start.
    if (localFilePath) {
        if (QFile::exists(*localFilePath) && !QFile::remove(*localFilePath))
            qCWarning(lcImport) << "could not delete the copy of a failed import:" << *localFilePath;
        else
            _unmark(*localFilePath);
    }
    if (documentId) {
        try {
            co_await _repository.deleteDocument(*documentId);
        } catch (const std::exception &e) {
            qCWarning(lcImport) << "could not delete the document of a failed import:" << textOf(e);
        }
    }
}
