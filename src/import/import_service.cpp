// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_service.h"

#include "import/document_formats.h"
#include "import/extraction_thread_error.h"
#include "import/file_validator.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "import/text_sanitizer.h"
#include "models/app_exception.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "storage/database_repository.h"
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

QCoro::Task<std::optional<ImportResult>> ImportService::importFile()
{
    _emitStage(ImportStage::picking);

    std::optional<QString> localFilePath;
    std::optional<qint64> documentId;
    std::exception_ptr failure;
    try {
        const std::optional<QList<PickedFile>> picked = co_await _filePicker.pickFiles(DocumentFormats::extensions());
        if (!picked || picked->isEmpty())
            co_return std::nullopt;
        const PickedFile file = picked->first();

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
        localFilePath = co_await _copyToLocalStorage(file.path, file.name);

        _emitStage(ImportStage::extracting);
        ExtractedDocument extracted
            = co_await _extractorFactory.extractDocumentInBackground(*localFilePath, fileType, file.sizeBytes);
        QString text = TextSanitizer::sanitize(std::move(extracted.text));
        if (unicodeTrimmed(text).isEmpty())
            throw ImportError(_noReadableTextMessage(fileType), ImportStage::extracting);

        _emitStage(ImportStage::chunking);
        QList<TextChunk> chunks = _chunker.chunk(text);
        text.clear();
        if (chunks.isEmpty())
            throw ImportError(QStringLiteral("No readable content was found after processing the file."),
                              ImportStage::chunking);

        _emitStage(ImportStage::saving);
        const LocalDateTime now = LocalDateTime::now();
        Document document;
        document.title = extracted.title.isEmpty() ? _titleFromFileName(file.name) : extracted.title;
        document.originalFileName = file.name;
        document.fileType = fileType;
        document.localFilePath = *localFilePath;
        document.importedAt = now;
        document.updatedAt = now;
        document.totalChunks = chunks.size();
        document.currentChunkIndex = 0;
        document.progressPercent = 0.0;
        documentId = co_await _repository.insertDocument(document);

        // The chunks are handed over whole: they are not needed here afterwards.
        for (TextChunk &chunk : chunks)
            chunk.documentId = *documentId;
        co_await _repository.insertChunks(std::move(chunks));

        const std::optional<Document> stored = co_await _repository.getDocument(*documentId);
        if (!stored)
            throw ImportError(QStringLiteral("Failed to retrieve saved document from database."), ImportStage::saving);

        _emitStage(ImportStage::complete);
        co_return ImportResult { *stored };
    } catch (...) {
        failure = std::current_exception();
    }

    _emitStage(ImportStage::error);
    co_await _cleanup(localFilePath, documentId);
    try {
        std::rethrow_exception(failure);
    } catch (const ImportError &) {
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcImport) << "import failed:" << textOf(e);
        throw ImportError(QStringLiteral("Import failed: ") + _userText(failure), ImportStage::error);
    } catch (...) {
        throw ImportError(QStringLiteral("Import failed: an unknown error occurred."), ImportStage::error);
    }
}

void ImportService::_emitStage(ImportStage stage)
{
    _stageStream.publish(stage);
}

QString ImportService::_importsFolder() const
{
    return QDir(_knownFolders.documentsFolder()).filePath(QStringLiteral("imports"));
}

QCoro::Task<int> ImportService::removeLeftoverCopies()
{
    const QDir folder(_importsFolder());
    if (!folder.exists())
        co_return 0;
    QSet<QString> referenced;
    for (const Document &document : co_await _repository.getAllDocuments())
        referenced.insert(QFileInfo(document.localFilePath).fileName());

    // Our copies start with the 13-digit millisecond of their import; QFile::copy writes into a
    // "qt_temp." file first and renames it when done.
    static const QRegularExpression ours(QStringLiteral("^(\\d{13}_.+|qt_temp\\.\\w{6})$"));
    int removed = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (referenced.contains(name) || !ours.match(name).hasMatch())
            continue;
        if (QFile::remove(folder.filePath(name))) {
            ++removed;
            qCInfo(lcImport) << "removed the copy of an import that never finished:" << name;
        } else {
            qCWarning(lcImport) << "could not remove the copy of an import that never finished:" << name;
        }
    }
    co_return removed;
}

QCoro::Task<QString> ImportService::_copyToLocalStorage(QString filePath, QString fileName)
{
    const QString folder = _importsFolder();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));

    // The millisecond prefix keeps copies of one file apart; should two imports land on the same
    // millisecond, the later one takes the next free one instead of replacing a copy that an
    // existing document still points at.
    qint64 milliseconds = QDateTime::currentMSecsSinceEpoch();
    QString target;
    do {
        target = QDir(folder).filePath(QStringLiteral("%1_%2").arg(milliseconds++).arg(fileName));
    } while (QFile::exists(target));

    // Copied off the UI thread: a file of 100 MB takes a noticeable while. QFile::copy writes to a
    // temporary file first, so a copy that fails half-way leaves nothing at the target.
    const QString error = co_await QtConcurrent::run([filePath, target]() -> QString {
        QFile source(filePath);
        if (source.copy(target))
            return {};
        return source.errorString();
    });
    if (!error.isNull())
        throw Exception(QStringLiteral("Cannot copy %1 to %2: %3").arg(filePath, target, error));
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
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error occurred.");
    }
}

QCoro::Task<> ImportService::_cleanup(std::optional<QString> localFilePath, std::optional<qint64> documentId)
{
    if (localFilePath && QFile::exists(*localFilePath) && !QFile::remove(*localFilePath))
        qCWarning(lcImport) << "could not delete the copy of a failed import:" << *localFilePath;
    if (documentId) {
        try {
            co_await _repository.deleteDocument(*documentId);
        } catch (const std::exception &e) {
            qCWarning(lcImport) << "could not delete the document of a failed import:" << textOf(e);
        }
    }
}
