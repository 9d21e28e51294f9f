// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_provider.h"

#include "export/export_exception.h"
#include "export/export_progress_text.h"
#include "platform/known_folders.h"
#include "storage/database_repository.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

// Runs one audiobook export at a time and tells listeners about progress, outcome and leftovers
// through a single changed signal. start checks the request and launches _run, the coroutine that
// creates the job, waits for it and clears it again; a set _job is what marks an export as
// running. lookForUnfinished puts an interrupted export into _unfinished, from where
// resumeUnfinished sends it through start again or discardUnfinished drops it.
ExportProvider::ExportProvider(DatabaseRepository &repository, CacheManager &cache, const KnownFolders &folders,
                               QList<VoiceModel> voices, QString workerProgram, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _cache(cache)
    , _folders(folders)
    , _voices(std::move(voices))
    , _workerProgram(std::move(workerProgram))
{
}

// An export still running stops with its workers; its work folder stays and is offered again at
// the next start.
ExportProvider::~ExportProvider() = default;

QString ExportProvider::progressText() const
{
    if (!_job)
        return {};
    return ExportProgressText::line(_job->chapterNumber(), _job->chapterCount(), _job->fraction(), _job->remainingMs());
}

QString ExportProvider::resumeText() const
{
    // The offer stays hidden while a job runs, even if a leftover is waiting.
    if (!_unfinished || _job)
        return {};
    return QStringLiteral("An export to %1 was interrupted. Continue it?")
        .arg(QDir::toNativeSeparators(_unfinished->outputPath));
}

QVariantList ExportProvider::voices() const
{
    QVariantList list;
    for (const VoiceModel &voice : _voices)
        list << QVariantMap { { QStringLiteral("id"), voice.id }, { QStringLiteral("name"), voice.name } };
    return list;
}

QString ExportProvider::defaultOutputPath(const QString &title, const QString &format) const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The system may name a music folder that does not exist, so the documents folder stands in.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = _folders.documentsFolder();
    QString name = title.trimmed();
    // A slash would be read as a folder boundary: "Fact/Fiction" becomes "Fact-Fiction".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (name.isEmpty())
        name = QStringLiteral("Audiobook");
    // Anything but "opus" becomes m4b, the same rule start applies, so the extension and the
    // written format agree.
    return QDir(folder).filePath(name + QLatin1Char('.') + (format == QLatin1String("opus") ? "opus" : "m4b"));
}

QString ExportProvider::_exportsFolder() const
{
    // Running, finding and discarding exports all use this folder; they must agree on it for
    // leftovers to be found.
    return QDir(_folders.dataFolder()).filePath(QStringLiteral("exports"));
}

void ExportProvider::start(qint64 documentId, const QString &title, const QString &format, const QString &voiceId,
                           double speed, const QString &outputPath)
{
    if (_job) {
        _message = QStringLiteral("An audiobook is being exported already; wait for it or cancel it first.");
        emit changed();
        return;
    }
    const auto voice = std::find_if(_voices.begin(), _voices.end(), [&](const auto &v) { return v.id == voiceId; });
    if (voice == _voices.end()) {
        _message = QStringLiteral("That voice is not available.");
        emit changed();
        return;
    }
    _title = title;
    // A QCoro task begins running at once, so _run has already created the job and cleared the old
    // message by the time the task is stored.
    _running.emplace(
        _run({ .documentId = documentId,
               .outputPath = outputPath,
               .format = format == QLatin1String("opus") ? AudiobookWriter::Format::opus : AudiobookWriter::Format::m4b,
               .voice = *voice,
               .speed = speed }));
}

QCoro::Task<> ExportProvider::_run(ExportRequest request)
{
    // This object may be destroyed while the coroutine waits. The guard is checked after the wait,
    // before members are touched, and until then the result is kept in a local variable.
    QPointer<ExportProvider> self(this);
    _job = std::make_unique<AudiobookExport>(_repository, _cache, _workerProgram, _exportsFolder());
    AudiobookExport *job = _job.get();
    connect(job, &AudiobookExport::progressChanged, this, &ExportProvider::changed);
    _message.clear();
    emit changed();
    QString outcome;
    // Handlers are tried from the top, so cancellation stays first to get its own wording and not
    // the failure text.
    try {
        co_await job->run(request);
        outcome = QStringLiteral("Saved the audiobook %1.").arg(QDir::toNativeSeparators(request.outputPath));
    } catch (const ExportCancelled &) {
        outcome = QStringLiteral("The export was cancelled.");
    } catch (const AppException &e) {
        outcome = QStringLiteral("The audiobook could not be made: ") + e.message();
    } catch (const std::exception &e) {
        outcome = QStringLiteral("The audiobook could not be made: ") + QString::fromLocal8Bit(e.what());
    }
    if (!self)
        co_return;
    // The job is cleared before the signal, so listeners that read the texts again find no
    // progress line.
    _job.reset();
    _message = outcome;
    emit changed();
}

void ExportProvider::cancel()
{
    // Only passes the request on; _run clears the job and sets the message.
    if (_job)
        _job->cancel();
}

void ExportProvider::dismissMessage()
{
    if (_message.isEmpty())
        return;
    _message.clear();
    emit changed();
}

void ExportProvider::lookForUnfinished()
{
    // Sets the flag and tests its old value in one step, so the search runs once per object even
    // when it finds nothing.
    if (std::exchange(_lookedForUnfinished, true))
        return;
    const auto found = AudiobookExport::unfinished(_exportsFolder(), _voices);
    if (found.isEmpty())
        return;
    _unfinished = found.first();
    emit changed();
}

void ExportProvider::resumeUnfinished()
{
    if (!_unfinished)
        return;
    // Emptying _unfinished while taking the request withdraws the offer before the export starts.
    const ExportRequest request = *std::exchange(_unfinished, std::nullopt);
    // The request holds no title, so the file name without its last extension serves: "Vol. 2.m4b"
    // gives "Vol. 2".
    start(request.documentId, QFileInfo(request.outputPath).completeBaseName(),
          request.format == AudiobookWriter::Format::opus ? QStringLiteral("opus") : QStringLiteral("m4b"),
          request.voice.id, request.speed, request.outputPath);
}

void ExportProvider::discardUnfinished()
{
    if (!_unfinished)
        return;
    AudiobookExport::discard(_exportsFolder(), *std::exchange(_unfinished, std::nullopt));
    emit changed();
}
