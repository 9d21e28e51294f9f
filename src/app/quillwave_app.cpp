// SPDX-License-Identifier: GPL-3.0-or-later
#include "quillwave_app.h"

#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "library/library_service.h"
#include "models/storage_exceptions.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "platform/media_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/playback_controller.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QDir>
#include <QLockFile>
#include <QPointer>

// Everything one run of the sequence creates, in creation order, so that it is torn down in the
// reverse order; owned by the root once the run succeeds.
struct QuillwaveApp::Services
{
    std::unique_ptr<DatabaseRepository> repository;
    std::unique_ptr<FileAssetStore> assetStore;
    std::unique_ptr<VoiceModelAssetService> voiceModelService;
    std::unique_ptr<CacheManager> cacheManager;
    std::unique_ptr<ImportStageStream> stageStream;
    std::unique_ptr<FilePicker> filePicker;
    FileValidator validator;
    TextExtractorFactory extractorFactory;
    TextChunker chunker;
    std::unique_ptr<ImportService> importService;
    std::unique_ptr<LibraryService> libraryService;
    std::unique_ptr<SherpaOnnxTtsEngineService> ttsEngine;
    std::unique_ptr<AudioPlayer> audioPlayer;
    std::unique_ptr<MediaSession> mediaSession;
    std::unique_ptr<AudioSession> audioSession;
    std::unique_ptr<PlaybackController> playbackController;
};

AppPlatform AppPlatform::standard()
{
    return AppPlatform {
        .filePicker = [] { return std::make_unique<DialogFilePicker>(); },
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
    delete _readerProvider;
    delete _libraryProvider;
    delete _settingsProvider;
}

QString QuillwaveApp::databaseErrorMessage() const
{
    return QStringLiteral("The database could not be prepared. Schema initialization or migration failed.");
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
    AppDependencies dependencies;
    try {
        dependencies = co_await _initializeDependencies(*services);
    } catch (const DatabaseInitializationException &e) {
        qCWarning(lcShell) << "start-up failed in the database phase:" << e.toString();
        outcome = Status::DatabaseError;
        failure = e.toString();
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "start-up failed:" << textOf(e);
        outcome = Status::Failed;
        failure = textOf(e);
    }
    if (!self || runId != _runId)
        co_return; // superseded; its objects go with it

    if (outcome == Status::Ready) {
        _services = std::move(services);
        _dependencies = dependencies;
        _createModels();
    }
    _setStatus(outcome, failure);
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
    // that no document refers to. While another instance of the program runs on the same library,
    // that may be its import in progress, so only the holder of the library's lock tidies.
    if (!_holdLibraryLock())
        co_return;
    // Failing to tidy must not keep the user from the rest of the library.
    try {
        co_await s.libraryService->removeInterruptedImports();
        co_await s.importService->removeLeftoverCopies();
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "could not look for interrupted imports:" << textOf(e);
    }
}

QCoro::Task<AppDependencies> QuillwaveApp::_initializeDependencies(Services &s)
{
    // 1. Database phase: nothing else is created before it has succeeded.
    s.repository = std::make_unique<DatabaseRepository>(_folders.databasesFolder());
    co_await s.repository->database();

    // 2. Voices: unpacked on first run; the default one is the controller's fall-back.
    s.assetStore = std::make_unique<FileAssetStore>(_folders);
    s.voiceModelService = std::make_unique<VoiceModelAssetService>(_folders, *s.assetStore);
    const VoiceModel defaultVoice = co_await s.voiceModelService->ensureDefaultModelExtracted();
    co_await s.voiceModelService->ensureAllModelsExtracted();

    // 3. to 5. Audio cache, import and library services.
    s.cacheManager = std::make_unique<CacheManager>(*s.repository, _folders);
    s.stageStream = std::make_unique<ImportStageStream>();
    s.filePicker = _platform.filePicker();
    s.importService = std::make_unique<ImportService>(*s.repository, *s.filePicker, _folders, s.validator,
                                                      s.extractorFactory, s.chunker, *s.stageStream);
    s.libraryService = std::make_unique<LibraryService>(*s.repository, *s.cacheManager);
    co_await _removeWhatACrashLeft(s);

    // 6. to 9. Speech engine (not yet started), player, media session and the controller.
    s.ttsEngine = std::make_unique<SherpaOnnxTtsEngineService>(*s.cacheManager, _folders);
    s.audioPlayer = _platform.audioPlayer();
    s.mediaSession = std::make_unique<MediaSession>();
    AudioPlayer &player = *s.audioPlayer;
    QuillwaveAudioHandler *handler = s.mediaSession->init<QuillwaveAudioHandler>(
        [&player] { return std::make_unique<QuillwaveAudioHandler>(player); }, QuillwaveAudioHandler::sessionConfig());
    s.audioSession = std::make_unique<AudioSession>();
    s.playbackController = std::make_unique<PlaybackController>(*handler, player, *s.repository, defaultVoice,
                                                                *s.ttsEngine, s.audioSession.get());

    // 10. to 12. The saved speed and voice reach the controller; the settings themselves stay as
    // they are, also when another voice had to be taken.
    const AppSettings settings = co_await s.repository->getSettings();
    const QList<VoiceModel> models = co_await s.voiceModelService->getAvailableModels();
    co_await s.playbackController->setSpeed(settings.speechRate);
    const std::optional<VoiceModel> voice = chooseStartupVoice(models, settings.selectedVoice);
    if (voice)
        s.playbackController->setVoiceModel(*voice);
    else
        s.playbackController->setVoiceId(settings.selectedVoice);

    // 13.
    co_return AppDependencies {
        .repository = s.repository.get(),
        .cacheManager = s.cacheManager.get(),
        .importService = s.importService.get(),
        .libraryService = s.libraryService.get(),
        .playbackController = s.playbackController.get(),
        .availableVoiceModels = models,
    };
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
    _settingsProvider = new SettingsProvider(*d.cacheManager, *d.repository);
    _settingsProvider->loadSettings(); // not waited for: the first frames show the defaults
    _settingsProvider->setAvailableVoiceModels(d.availableVoiceModels);
    _libraryProvider = new LibraryProvider(*d.importService, *d.repository, *d.libraryService);
    _readerProvider = new ReaderProvider(*d.repository, *d.playbackController);
    _readerProvider->setAvailableVoiceModels(d.availableVoiceModels);

    // Voices the user adds or removes in the settings reach the reader and the player; a voice
    // removed while it reads gives way to the first voice of the list at the next chunk.
    if (_services && _services->voiceModelService && _services->ttsEngine && _services->filePicker) {
        _settingsProvider->setVoiceManagement(*_services->voiceModelService, *_services->ttsEngine,
                                              *_services->filePicker);
    }
    PlaybackController *controller = d.playbackController;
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
