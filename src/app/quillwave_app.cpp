// SPDX-License-Identifier: GPL-3.0-or-later
#include "quillwave_app.h"

#include "import/chapter_finder.h"
#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "library/library_relocation.h"
#include "library/library_service.h"
#include "models/storage_exceptions.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "platform/media_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "playback/temporary_audio_sweeper.h"
#include "providers/pronunciation_provider.h"
#include "speech/cache_manager.h"
#include "speech/pronunciation_book.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_backups.h"
#include "storage/database_recovery.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QLocale>
#include <QLockFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

// Everything one run of the sequence creates, in creation order, so that it is torn down in the
// reverse order; owned by the root once the run succeeds.
struct QuillwaveApp::Services
{
    std::unique_ptr<DatabaseRepository> repository;
    std::unique_ptr<FileAssetStore> assetStore;
    std::unique_ptr<VoiceModelAssetService> voiceModelService;
    std::unique_ptr<CacheManager> cacheManager;
    std::unique_ptr<PronunciationBook> pronunciations;
    std::unique_ptr<ImportStageStream> stageStream;
    std::unique_ptr<FilePicker> filePicker;
    FileValidator validator;
    TextExtractorFactory extractorFactory;
    TextChunker chunker;
    std::unique_ptr<ImportService> importService;
    std::unique_ptr<ChapterFinder> chapterFinder;
    std::unique_ptr<LibraryService> libraryService;
    std::unique_ptr<SherpaOnnxTtsEngineService> ttsEngine;
    std::unique_ptr<AudioPlayer> audioPlayer;
    std::unique_ptr<MediaSession> mediaSession;
    std::unique_ptr<AudioSession> audioSession;
    std::unique_ptr<ReadingSession> readingSession;
    std::unique_ptr<TemporaryAudioSweeper> temporaryAudioSweeper;
};

AppPlatform AppPlatform::standard()
{
    return AppPlatform {
        .filePicker = [] { return std::make_unique<DesktopFilePicker>(); },
        .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>(); },
    };
}

QuillwaveApp::QuillwaveApp(const KnownFolders &folders, AppPlatform platform, QObject *parent)
    : QObject(parent)
    , _folders(folders)
    , _platform(std::move(platform))
{
}

QuillwaveApp::~QuillwaveApp()
{
    // The models hold references into the services: they go first.
    delete _exportProvider;
    delete _readerProvider;
    delete _libraryProvider;
    delete _settingsProvider;
}

namespace {

QString messageFor(QuillwaveApp::DatabaseProblem problem, const QString &databasesFolder)
{
    using Problem = QuillwaveApp::DatabaseProblem;
    switch (problem) {
    case Problem::InUse:
        return QStringLiteral("The library is in use by another program. Close the other program (or the other "
                              "Quillwave window), then press Retry.");
    case Problem::Damaged:
        return QStringLiteral("The library's database is damaged. Your imported files and their audio are safe: "
                              "choose below how to go on.");
    case Problem::Full:
        return QStringLiteral("The disk that holds the library (%1) is full. Free some space, then press Retry.")
            .arg(QDir::toNativeSeparators(databasesFolder));
    case Problem::ReadOnly:
        return QStringLiteral("The library cannot be written to: Quillwave may not write to %1. Check that its disk "
                              "is not read-only and that you may write to that folder, then press Retry.")
            .arg(QDir::toNativeSeparators(databasesFolder));
    case Problem::Unusable:
        break;
    }
    return QStringLiteral("The database could not be prepared. Schema initialization or migration failed.");
}

QuillwaveApp::DatabaseProblem problemOf(StorageProblem problem)
{
    using Problem = QuillwaveApp::DatabaseProblem;
    switch (problem) {
    case StorageProblem::InUse:
        return Problem::InUse;
    case StorageProblem::Damaged:
        return Problem::Damaged;
    case StorageProblem::Full:
        return Problem::Full;
    case StorageProblem::ReadOnly:
        return Problem::ReadOnly;
    case StorageProblem::Unknown:
        break;
    }
    return Problem::Unusable;
}

// “A”, “B” and “C”; a long list names the first few and counts the rest.
QString titleList(const QStringList &titles)
{
    constexpr qsizetype Named = 5;
    QStringList quoted;
    for (const QString &title : titles.mid(0, titles.size() > Named + 1 ? Named : titles.size()))
        quoted << QStringLiteral("“%1”").arg(title);
    if (titles.size() > quoted.size())
        return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(titles.size() - quoted.size());
    if (quoted.size() == 1)
        return quoted.first();
    return quoted.mid(0, quoted.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + quoted.last();
}

QString dateText(const QDateTime &when)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(when, QStringLiteral("d MMMM yyyy, HH:mm"));
}

} // namespace

QString QuillwaveApp::databaseErrorMessage() const
{
    return _databaseErrorMessage.isEmpty() ? messageFor(_databaseProblem, _folders.databasesFolder())
                                           : _databaseErrorMessage;
}

QString QuillwaveApp::lastBackupText() const
{
    const QList<DatabaseBackups::Backup> backups = DatabaseBackups::list(_folders.databasesFolder());
    return backups.isEmpty() ? QString() : dateText(backups.first().madeAt);
}

QString QuillwaveApp::damagedFolder() const
{
    return QDir(_folders.databasesFolder()).filePath(QStringLiteral("damaged"));
}

void QuillwaveApp::restoreLastBackup()
{
    _repair(Repair::Restore);
}

void QuillwaveApp::recoverDatabase()
{
    _repair(Repair::Recover);
}

void QuillwaveApp::startEmptyLibrary()
{
    _repair(Repair::StartEmpty);
}

QCoro::Task<> QuillwaveApp::_repair(Repair repair)
{
    if (_status != Status::DatabaseError)
        co_return;
    QPointer<QuillwaveApp> self(this);
    const quint64 runId = ++_runId;
    _databaseErrorMessage.clear();
    _setStatus(Status::Initializing);
    // Moving the file from under another instance would leave it writing into the damaged copy.
    if (!_holdLibraryLock()) {
        _databaseErrorMessage = QStringLiteral("Quillwave is open in another window. Close it, then try again.");
        _setStatus(Status::DatabaseError);
        co_return;
    }

    struct Outcome
    {
        QString error;
        QString notice;
    };
    const QString folder = _folders.databasesFolder();
    const QString imports = QDir(_folders.dataFolder()).filePath(QStringLiteral("imports"));
    const Outcome outcome = co_await QtConcurrent::run([folder, imports, repair]() -> Outcome {
        const DatabaseRecovery recovery(folder, imports);
        try {
            switch (repair) {
            case Repair::Restore: {
                QString lastFailure = QStringLiteral("There is no backup of the library.");
                for (const DatabaseBackups::Backup &backup : DatabaseBackups::list(folder)) {
                    try {
                        recovery.restore(backup.path);
                        return {
                            {}, QStringLiteral("The library was restored as it was on %1.").arg(dateText(backup.madeAt))
                        };
                    } catch (const std::exception &e) {
                        qCWarning(lcShell) << "cannot restore" << backup.path << ':' << textOf(e);
                        lastFailure = QStringLiteral("The backups could not be restored: they are damaged too. Try "
                                                     "\"Recover what can be read\" instead.");
                    }
                }
                return { lastFailure, {} };
            }
            case Repair::Recover: {
                const DatabaseRecovery::Report report = recovery.recover();
                QString notice = QStringLiteral("The library was recovered: %1 documents.").arg(report.documents);
                if (!report.rebuiltTitles.isEmpty())
                    notice += QStringLiteral(" Brought back from their passages and named after their files: %1.")
                                  .arg(titleList(report.rebuiltTitles));
                if (!report.shortTitles.isEmpty())
                    notice += QStringLiteral(" Missing some passages, and starting again where the lost part was: "
                                             "%1.")
                                  .arg(titleList(report.shortTitles));
                if (!report.lostTitles.isEmpty())
                    notice += QStringLiteral(" Could not be read: %1; their files are kept and can be imported "
                                             "again.")
                                  .arg(titleList(report.lostTitles));
                else if (report.lostDocuments > 0)
                    notice += QStringLiteral(" %1 could not be read at all.").arg(report.lostDocuments);
                return { {}, notice };
            }
            case Repair::StartEmpty:
                recovery.moveAside();
                return { {},
                         QStringLiteral("A new, empty library was started. The damaged one was kept in %1.")
                             .arg(QDir(folder).filePath(QStringLiteral("damaged"))) };
            }
        } catch (const std::exception &e) {
            qCWarning(lcShell) << "repairing the database failed:" << textOf(e);
            if (repair == Repair::Recover)
                return { QStringLiteral("Nothing could be recovered from the damaged library. Restore the last "
                                        "backup or start an empty library."),
                         {} };
            return { QStringLiteral("The damaged library could not be moved aside. Check that you may write to %1.")
                         .arg(folder),
                     {} };
        }
        return {};
    });
    if (!self || runId != _runId)
        co_return;
    if (!outcome.error.isEmpty()) {
        _databaseErrorMessage = outcome.error;
        _setStatus(Status::DatabaseError);
        co_return;
    }
    qCInfo(lcShell).noquote() << outcome.notice;
    _setStartupNotice(outcome.notice);
    _run(++_runId);
}

void QuillwaveApp::_enterDamaged()
{
    // At start-up the failure itself leads to the database error screen.
    if (_status != Status::Ready || !_services)
        return;
    qCCritical(lcShell) << "the database turned out damaged while running; offering to repair it";
    _services->readingSession->stop();
    _services->repository->close();
    for (QObject *model : { static_cast<QObject *>(_readerProvider), static_cast<QObject *>(_libraryProvider),
                            static_cast<QObject *>(_settingsProvider), static_cast<QObject *>(_exportProvider) })
        _retiredModels.emplace_back(model);
    _exportProvider = nullptr;
    _readerProvider = nullptr;
    _libraryProvider = nullptr;
    _settingsProvider = nullptr;
    _retiredServices.push_back(std::move(_services));
    _dependencies = {};
    _databaseProblem = DatabaseProblem::Damaged;
    _databaseErrorMessage.clear();
    _setStatus(Status::DatabaseError);
}

QCoro::Task<> QuillwaveApp::_backUp()
{
    // After a start whose check found the file whole, behind the shown library. The repository
    // outlives the wait: its thread drains its queue before it goes.
    DatabaseRepository *repository = _dependencies.repository;
    QPointer<QuillwaveApp> self(this);
    QString notice;
    try {
        co_await repository->backUpIfDue(QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "the database could not be backed up:" << textOf(e);
        // Said, so that the user can act before a backup is needed; a repair's notice comes first.
        notice = QStringLiteral("Today's backup of the library could not be made. ")
            + (storageProblemOf(e) == StorageProblem::Unknown
                   ? QStringLiteral("Check that the disk that holds the library has free space and that you may "
                                    "write to its folder.")
                   : userTextOf(e));
    }
    if (self && !notice.isEmpty() && _startupNotice.isEmpty())
        _setStartupNotice(notice);
}

void QuillwaveApp::_setStartupNotice(QString notice)
{
    if (notice == _startupNotice)
        return;
    _startupNotice = std::move(notice);
    Q_EMIT startupNoticeChanged();
}

void QuillwaveApp::dismissStartupNotice()
{
    _setStartupNotice({});
}

void QuillwaveApp::initState()
{
    _run(++_runId);
}

void QuillwaveApp::retryInitialization()
{
    _setStatus(Status::Initializing);
    _run(++_runId);
}

void QuillwaveApp::_setStatus(Status status, QString failureText)
{
    _status = status;
    _failureText = std::move(failureText);
    Q_EMIT statusChanged();
}

QCoro::Task<> QuillwaveApp::_run(quint64 runId)
{
    QPointer<QuillwaveApp> self(this);
    auto services = std::make_unique<Services>();
    Status outcome = Status::Ready;
    QString failure;
    DatabaseProblem problem = DatabaseProblem::Unusable;
    AppDependencies dependencies;
    try {
        dependencies = co_await _initializeDependencies(*services);
    } catch (const DatabaseInitializationException &e) {
        qCWarning(lcShell) << "start-up failed in the database phase:" << e.toString();
        outcome = Status::DatabaseError;
        failure = e.toString();
        problem = problemOf(e.problem());
    } catch (const std::exception &e) {
        // A database found damaged or held by another program after it opened is still a
        // database problem, with the same ways out.
        if (storageProblemOf(e) != StorageProblem::Unknown) {
            qCWarning(lcShell) << "start-up failed on the database:" << textOf(e);
            outcome = Status::DatabaseError;
            failure = textOf(e);
            problem = problemOf(storageProblemOf(e));
        } else {
            qCWarning(lcShell) << "start-up failed:" << textOf(e);
            outcome = Status::Failed;
            failure = textOf(e);
        }
    }
    if (!self || runId != _runId)
        co_return; // superseded; its objects go with it

    if (outcome == Status::Ready) {
        _services = std::move(services);
        _dependencies = dependencies;
        _createModels();
        QPointer<QuillwaveApp> guard(this);
        _services->repository->setDamageListener([guard] {
            // Queued: the operation that found the damage finishes before the services retire.
            if (!guard)
                return;
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard)
                        guard->_enterDamaged();
                },
                Qt::QueuedConnection);
        });
    }
    if (outcome == Status::DatabaseError) {
        _databaseProblem = problem;
        _databaseErrorMessage.clear();
    }
    _setStatus(outcome, failure);
    if (outcome == Status::Ready)
        _backUp();
}

bool QuillwaveApp::_holdLibraryLock()
{
    if (_libraryLock)
        return true;
    auto lock
        = std::make_unique<QLockFile>(QDir(_folders.databasesFolder()).filePath(QStringLiteral("quillwave.lock")));
    // Held for as long as the program runs, so it must never count as stale by age; a lock left by
    // a program that was killed names a process that is gone, and is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            qCInfo(lcShell) << "another instance holds the library; leaving unfinished imports alone";
        else
            qCWarning(lcShell) << "cannot lock the library (error" << lock->error()
                               << "); leaving unfinished imports alone";
        return false;
    }
    _libraryLock = std::move(lock);
    return true;
}

QCoro::Task<> QuillwaveApp::_removeWhatACrashLeft(Services &s)
{
    // A program killed in the middle of an import leaves a document without chunks, or a copy
    // that no document refers to; the import marks its copy until it is done, and only marked
    // copies are ever taken for such leftovers. While another instance of the program runs on the same library,
    // that may be its import in progress, so only the holder of the library's lock tidies.
    if (!_holdLibraryLock())
        co_return;
    // Failing to tidy must not keep the user from the rest of the library.
    try {
        co_await s.libraryService->removeInterruptedImports(s.importService->unfinishedCopies());
        co_await s.importService->removeLeftoverCopies();
        s.cacheManager->removeTemporaryFiles();
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "could not look for interrupted imports:" << textOf(e);
    }
}

QCoro::Task<AppDependencies> QuillwaveApp::_initializeDependencies(Services &s)
{
    // 1. Database phase: nothing else is created before it has succeeded.
    s.repository = std::make_unique<DatabaseRepository>(_folders.databasesFolder());
    co_await s.repository->database();
    // The whole file is checked before the library is shown: a damaged page among the chunks
    // would otherwise surface only when reading reaches it. It costs under 100 ms on a library
    // of 50,000 chunks (bench_database_check).
    const QStringList problems = co_await s.repository->checkIntegrity();
    if (!problems.isEmpty()) {
        qCCritical(lcShell).noquote() << "the database check found damage:" << problems.join(QLatin1Char('\n'));
        throw DatabaseInitializationException(QStringLiteral("The database file is damaged."),
                                              problems.join(QStringLiteral("; ")), StorageProblem::Damaged);
    }

    // What an earlier version kept among the user's documents moves to the program's own folders,
    // once; only the holder of the library's lock moves it, never under another instance's feet.
    if (_holdLibraryLock()) {
        LibraryRelocation relocation(*s.repository, _folders);
        co_await relocation.run();
    }

    // 2. Voices, read where the program is installed; the default one is the controller's fall-back.
    s.assetStore = std::make_unique<FileAssetStore>(_folders);
    s.voiceModelService = std::make_unique<VoiceModelAssetService>(_folders, *s.assetStore);
    const VoiceModel defaultVoice = s.voiceModelService->defaultVoice();

    // 3. to 5. Audio cache, import and library services.
    s.cacheManager = std::make_unique<CacheManager>(*s.repository, _folders);
    s.stageStream = std::make_unique<ImportStageStream>();
    s.filePicker = _platform.filePicker();
    s.importService = std::make_unique<ImportService>(*s.repository, *s.filePicker, _folders, s.validator,
                                                      s.extractorFactory, s.chunker, *s.stageStream);
    s.chapterFinder = std::make_unique<ChapterFinder>(*s.repository, s.extractorFactory, s.chunker);
    s.libraryService = std::make_unique<LibraryService>(*s.repository, *s.cacheManager);
    co_await _removeWhatACrashLeft(s);

    // 6. to 9. Speech engine (not yet started), player, media session and the controller.
    s.ttsEngine = std::make_unique<SherpaOnnxTtsEngineService>(*s.cacheManager, _folders);
    s.pronunciations = std::make_unique<PronunciationBook>(*s.repository);
    s.ttsEngine->setPronunciations(s.pronunciations.get());
    s.audioPlayer = _platform.audioPlayer();
    s.mediaSession = std::make_unique<MediaSession>();
    AudioPlayer &player = *s.audioPlayer;
    QuillwaveAudioHandler *handler = s.mediaSession->init<QuillwaveAudioHandler>(
        [&player] { return std::make_unique<QuillwaveAudioHandler>(player); }, QuillwaveAudioHandler::sessionConfig());
    s.audioSession = std::make_unique<AudioSession>();
    s.readingSession = std::make_unique<ReadingSession>(*handler, player, *s.repository, defaultVoice, *s.ttsEngine,
                                                        s.audioSession.get());
    s.temporaryAudioSweeper = std::make_unique<TemporaryAudioSweeper>(*s.readingSession, *s.cacheManager);

    // 10. to 12. The saved speed and voice reach the controller; the settings themselves stay as
    // they are, also when another voice had to be taken.
    const AppSettings settings = co_await s.repository->getSettings();
    const QList<VoiceModel> models = s.voiceModelService->getAvailableModels();
    s.readingSession->setSpeed(settings.speechRate);
    s.readingSession->setSleepTimer(settings.sleepTimerEnabled, int(settings.sleepTimerMinutes));
    const std::optional<VoiceModel> voice = chooseStartupVoice(models, settings.selectedVoice);
    if (voice)
        s.readingSession->setVoiceModel(*voice);
    else
        s.readingSession->setVoiceId(settings.selectedVoice);

    // 13.
    co_return AppDependencies {
        .repository = s.repository.get(),
        .cacheManager = s.cacheManager.get(),
        .importService = s.importService.get(),
        .libraryService = s.libraryService.get(),
        .readingSession = s.readingSession.get(),
        .pronunciations = s.pronunciations.get(),
        .audioHandler = handler,
        .availableVoiceModels = models,
    };
}

void QuillwaveApp::_connectMediaControls()
{
    QuillwaveAudioHandler *handler = _dependencies.audioHandler;
    ReaderProvider *reader = _readerProvider;
    if (!handler || !reader)
        return;
    QPointer<ReaderProvider> target(reader);
    // The same actions as the reader screen's buttons, so the screen and the desktop never disagree.
    const auto run = [target](void (ReaderProvider::*action)()) {
        return [target, action] {
            if (target)
                (target.data()->*action)();
        };
    };
    handler->setReaderActions(QuillwaveAudioHandler::ReaderActions {
        .play = run(&ReaderProvider::requestPlay),
        .pause = run(&ReaderProvider::requestPause),
        .resume = run(&ReaderProvider::requestResume),
        .stop = run(&ReaderProvider::requestStop),
        .next = run(&ReaderProvider::requestNext),
        .previous = run(&ReaderProvider::requestPrevious),
        .setSpeed =
            [target](double speed) {
                if (target)
                    target->requestSpeed(speed);
            },
    });
    auto follow = [handler, target] {
        if (!target)
            return;
        // The voice's name as the voices list shows it (added voices included), not its id.
        const QString voiceName = target->currentVoiceName();
        const std::optional<Document> &document = target->currentDocument();
        handler->followReader(QuillwaveAudioHandler::ReaderState {
            .documentId = document ? document->id : std::nullopt,
            .totalChunks = document ? document->totalChunks : 0,
            .shownChunkIndex
            = target->currentChunk() ? target->currentChunk()->chunkIndex : target->playbackState().currentChunkIndex,
            .status = target->playbackState().status,
            .speed = target->currentSpeed(),
            .voiceName = voiceName,
        });
    };
    // The document and its speed and voice, and the playback status; not the position ticks, which
    // MPRIS reads on demand.
    connect(reader, &ReaderProvider::documentChanged, handler, follow);
    connect(reader, &ReaderProvider::playbackChanged, handler, follow);
    follow();
}

std::optional<VoiceModel> QuillwaveApp::chooseStartupVoice(const QList<VoiceModel> &models, const QString &savedVoiceId)
{
    for (const VoiceModel &model : models) {
        if (model.id == savedVoiceId)
            return model;
    }
    if (!models.isEmpty())
        return models.first();
    return std::nullopt;
}

void QuillwaveApp::_createModels()
{
    const AppDependencies &d = _dependencies;
    // Deleting the document being read stops reading it first.
    d.libraryService->setReadingSession(d.readingSession);
    _settingsProvider = new SettingsProvider(*d.cacheManager, *d.repository, *d.libraryService);
    _settingsProvider->loadSettings(); // not waited for: the first frames show the defaults
    _settingsProvider->setAvailableVoiceModels(d.availableVoiceModels);
    // One speed and one voice: stored by the settings, applied by the controller at once.
    _settingsProvider->setReadingSession(d.readingSession);
    if (d.pronunciations)
        _settingsProvider->setPronunciations(
            new PronunciationProvider(*d.pronunciations, d.readingSession, _settingsProvider));
    _libraryProvider = new LibraryProvider(*d.importService, *d.repository, *d.libraryService);
    _libraryProvider->setReadingSession(d.readingSession);
    _readerProvider = new ReaderProvider(*d.repository, *d.readingSession);
    // Audiobook export: workers of its own, beside the one that reads aloud.
    _exportProvider = new ExportProvider(*d.repository, *d.cacheManager, _folders, d.availableVoiceModels,
                                         SherpaOnnxTtsEngineService::workerBeside(_folders));
    if (_services)
        _readerProvider->setChapterFinder(_services->chapterFinder.get());
    // The sleep timer follows the settings at once, also while it counts down.
    ReadingSession *controller = d.readingSession;
    SettingsProvider *settings = _settingsProvider;
    connect(settings, &SettingsProvider::sleepTimerChanged, controller, [controller, settings] {
        controller->setSleepTimer(settings->sleepTimerEnabled(), settings->sleepTimerMinutes());
    });
    _readerProvider->setAvailableVoiceModels(d.availableVoiceModels);
    // Where the cache manager keeps the audio (its folder in the per-user cache folder).
    _readerProvider->setAudioCacheFolder(QDir(_folders.cacheFolder()).filePath(QStringLiteral("audio_cache")));
    _readerProvider->setSettings(_settingsProvider);
    _connectMediaControls();

    // Voices the user adds or removes in the settings reach the reader and the player; a voice
    // removed while it reads gives way to the first voice of the list at the next chunk.
    if (_services && _services->voiceModelService && _services->ttsEngine && _services->filePicker) {
        _settingsProvider->setVoiceManagement(*_services->voiceModelService, *_services->ttsEngine,
                                              *_services->filePicker);
    }
    ReaderProvider *reader = _readerProvider;
    connect(_settingsProvider, &SettingsProvider::voicesChanged, this,
            [controller, reader](const QList<VoiceModel> &models) {
                reader->setAvailableVoiceModels(models);
                const auto &current = controller->selectedVoiceModel();
                const bool stillThere = current
                    && std::any_of(models.cbegin(), models.cend(),
                                   [&](const VoiceModel &m) { return m.id == current->id; });
                if (!stillThere && !models.isEmpty())
                    controller->setVoiceModel(models.first());
            });
}
