// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "import/import_cancelled.h"
#include "models/file_type.h"
#include "platform/zip_reader.h"
#include "text_extractor.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

// Picks the extractor for a file type and decides where it runs: files up to 1 MiB on the calling
// thread, larger ones on a fresh thread started for that one extraction, so that parsing a big
// book never stalls the screens. The thread gets a copied request and gives back exactly one
// answer, the document or the failure; it shares nothing else with the caller. Call from a
// thread with an event loop (the UI).
class TextExtractorFactory
{
public:
    static constexpr qint64 InlineExtractionLimitBytes = 1'048'576;

    // maxInflatedBytes bounds what one DOCX or EPUB archive may unpack to.
    explicit TextExtractorFactory(qint64 maxInflatedBytes = ZipReader::DefaultMaxInflatedBytes);

    std::unique_ptr<TextExtractor> getExtractor(FileType fileType) const;

    // fileSizeBytes is the size the file-open dialog reported for the user's file. An ImportError
    // of the extractor arrives unchanged; any other failure on a thread of its own arrives as
    // ExtractionThreadError, which carries the extractor's own failure. Once `cancel` is set the
    // wait ends with ImportCancelled; the thread is left to finish on its own and its answer dropped.
    QCoro::Task<ExtractedDocument> extractDocumentInBackground(QString filePath, FileType fileType,
                                                               qint64 fileSizeBytes, CancelFlag cancel = {}) const;
    // The text alone.
    QCoro::Task<QString> extractInBackground(QString filePath, FileType fileType, qint64 fileSizeBytes) const;

private:
    QCoro::Task<ExtractedDocument> _extractOnThread(QString filePath, FileType fileType, CancelFlag cancel) const;

    qint64 _maxInflatedBytes;
};
