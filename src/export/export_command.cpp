// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_command.h"

#include "export/audiobook_export.h"
#include "export/export_exception.h"
#include "export/export_progress_text.h"
#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "platform/asset_store.h"
#include "platform/known_folders.h"
#include "platform/queued_file_picker.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "utils/speed_validator.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

// Runs an export from the command line as one coroutine: the library is opened, the voice, the
// output folder and the document are settled in turn, and then the audiobook is made. A failed
// check prints its reason and returns an exit status, and the quick checks of voice and output
// come before an import that would change the library. The services are locals built on one
// another, each declared after those it is given, and the later ones must not be moved above them.
void say(const QString &line)
{
    // The text goes in as an argument and not as the format, since progress lines hold percent
    // signs that fprintf would read as conversions.
    std::fprintf(stderr, "quillwave: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// The command line has no dialog: a file is only ever the one handed over.
class NoDialog : public FilePicker
{
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest) override { co_return std::nullopt; }
};

} // namespace

QCoro::Task<int> ExportCommand::run(const KnownFolders &folders, Options options)
{
    FileAssetStore assets(folders);
    VoiceModelAssetService voices(folders, assets);
    DatabaseRepository repository(folders.databasesFolder());
    try {
        // Opened here, ahead of the first query, so that a failure to open gets its own message
        // and ends the run with 1.
        co_await repository.database();
    } catch (const AppException &e) {
        say(QStringLiteral("the library could not be opened: ") + e.message());
        co_return 1;
    }
    const AppSettings settings = co_await repository.getSettings();

    // The voice: the one asked for, else the library's, else the default.
    const QList<VoiceModel> available = voices.getAvailableModels();
    const QString voiceId = options.voiceId.isEmpty() ? settings.selectedVoice : options.voiceId;
    auto voice = std::find_if(available.begin(), available.end(), [&](const auto &v) { return v.id == voiceId; });
    // An id given on the command line must exist; a stored choice that is not among the voices
    // passes this check and falls to the default voice below.
    if (voice == available.end() && !options.voiceId.isEmpty()) {
        QStringList ids;
        for (const auto &v : available)
            ids << v.id;
        // Both values go in with one call of arg, so a %2 typed as part of the voice id is not
        // replaced by the list.
        say(QStringLiteral("unknown voice '%1'; the voices are: %2")
                .arg(options.voiceId, ids.join(QStringLiteral(", "))));
        co_return 2;
    }
    const VoiceModel chosen = voice != available.end() ? *voice : voices.defaultVoice();
    const double speed = options.speed.value_or(1.0);

    const QFileInfo output(options.output);
    // The folder around the output must already be there, as it is not created here; an output
    // that is itself a folder is refused too.
    if (!output.dir().exists() || !QFileInfo(output.absolutePath()).isWritable() || output.isDir()) {
        say(QStringLiteral("cannot write %1: the folder does not exist or is not writable").arg(options.output));
        co_return 1;
    }

    // The document: the library's copy of the file when it has one, else imported now.
    std::optional<qint64> documentId;
    const QString fileName = QFileInfo(options.file).fileName();
    for (const Document &document : co_await repository.getAllDocuments()) {
        // A document without chunks has no text to speak and is passed over.
        if (document.originalFileName == fileName && document.totalChunks > 0) {
            documentId = document.id;
            break;
        }
    }
    if (!documentId) {
        FileValidator validator;
        TextExtractorFactory extractors;
        TextChunker chunker;
        ImportStageStream stages;
        // The importer takes its file from a picker, so the picker gets a source that yields the
        // path once: exchange returns false at the first call, and true at later ones, which then
        // give nullopt. Both captured variables must outlive the import.
        bool handed = false;
        QueuedFilePicker picker(std::make_unique<NoDialog>(), [&]() -> std::optional<QString> {
            if (std::exchange(handed, true))
                return std::nullopt;
            return options.file;
        });
        ImportService importer(repository, picker, folders, validator, extractors, chunker, stages);
        say(QStringLiteral("importing %1").arg(options.file));
        try {
            const auto imported = co_await importer.importFile();
            // An empty result without an exception still leaves no document to export, so it ends
            // the run as a failure.
            if (!imported) {
                say(QStringLiteral("%1 was not imported").arg(options.file));
                co_return 1;
            }
            documentId = imported->document.id;
        } catch (const AppException &e) {
            say(e.message());
            co_return 1;
        }
    }

    CacheManager cache(repository, folders);
    AudiobookExport job(repository, cache, SherpaOnnxTtsEngineService::workerBeside(folders),
                        QDir(folders.dataFolder()).filePath(QStringLiteral("exports")));
    // The document id is set by now, since each path without one has returned. A format other than
    // opus, the empty one included, gives m4b.
    const ExportRequest request { .documentId = *documentId,
                                  .outputPath = output.absoluteFilePath(),
                                  .format = options.format == QLatin1String("opus") ? AudiobookWriter::Format::opus
                                                                                    : AudiobookWriter::Format::m4b,
                                  .voice = chosen,
                                  .speed = speed,
                                  .yieldToListening = false };
    // Starts below 0 so that 0% is printed too. Later a line appears only when the whole number
    // changes: fractions 0.421 and 0.428 both give 42 and print once.
    int shownPercent = -1;
    QObject::connect(&job, &AudiobookExport::progressChanged, &job, [&] {
        const int percent = int(job.fraction() * 100);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        // A chapter number of 0 is shown as 1, and a negative remaining time as an estimate still
        // being made.
        say(QStringLiteral("exporting: chapter %1 of %2, %3%, %4")
                .arg(std::max(1, job.chapterNumber()))
                .arg(job.chapterCount())
                .arg(percent)
                .arg(ExportProgressText::timeLeft(job.remainingMs())));
    });
    say(QStringLiteral("exporting with the voice %1 at %2x").arg(chosen.name, SpeedValidator::format(speed)));
    try {
        co_await job.run(request);
    } catch (const AppException &e) {
        say(QStringLiteral("the export failed: ") + e.message());
        co_return 1;
    } catch (const std::exception &e) {
        // Exceptions of other kinds offer only the bytes of what(), read here in the local
        // encoding.
        say(QStringLiteral("the export failed: ") + QString::fromLocal8Bit(e.what()));
        co_return 1;
    }
    say(QStringLiteral("written %1 (%2 chunks: %3 synthesised, %4 reused)")
            .arg(request.outputPath)
            .arg(job.chunkCount())
            .arg(job.chunksSynthesised())
            .arg(job.chunksReused()));
    co_return 0;
}
