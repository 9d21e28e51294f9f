// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_provider.h"

#include "library/library_service.h"
#include "models/app_exception.h"
#include "models/storage_exceptions.h"
#include "platform/file_picker.h"
#include "playback/reading_session.h"
#include "providers/display_format.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_chooser.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <algorithm>

namespace {

// A failure in words for the screen: its own message, without the name of its type.
QString plainTextOf(const std::exception &error)
{
    // AppException is looked for by its dynamic type because callers catch std::exception. Any
    // other error falls back to what(), read as UTF-8.
    if (const auto *e = dynamic_cast<const AppException *>(&error))
        return e->message();
    return QString::fromUtf8(error.what());
}

} // namespace

// One queued change: how to build the new record from the current one, and who waits for it.
struct SettingsProvider::Update
{
    // Called only when its turn comes, with the settings then in effect. Two font increases queued
    // at 16 therefore give 18 and then 20, not 18 twice.
    Change change;
    QString failurePrefix; // for the log
    QString notChanged; // for the user: which setting stayed as it was
    // Carries no result and no exception: whoever waits in _update resumes normally after a failed
    // write too.
    QPromise<void> done;
};

SettingsProvider::SettingsProvider(CacheManager &cacheManager, DatabaseRepository &repository,
                                   LibraryService &libraryService, QObject *parent)
    : QObject(parent)
    , _cacheManager(cacheManager)
    , _repository(repository)
    , _libraryService(libraryService)
{
}

// Ends the wait of every change still queued, so the coroutines suspended in _update are not left
// hanging; those changes are never written. A change already being written has left the list and
// is finished by _drainUpdates itself.
SettingsProvider::~SettingsProvider()
{
    for (const auto &update : std::as_const(_pendingUpdates))
        update->done.finish();
}

QCoro::Task<> SettingsProvider::loadSettings()
{
    // The object may be destroyed while a coroutine is suspended. The QPointer then turns null, so
    // it is tested after a suspension before members are touched again. The other coroutines here
    // use the same pattern.
    QPointer<SettingsProvider> self(this);
    _isLoading = true;
    Q_EMIT activityChanged();
    // Copied before the load replaces the record, so that only the groups that really changed are
    // signalled afterwards. After a failed load the two are equal and no group signal is sent.
    const AppSettings before = _settings;
    // A failure keeps the settings as they were (the defaults at start-up).
    co_await GuardedTask::run(
        [](QPointer<SettingsProvider> self, DatabaseRepository &repository) -> QCoro::Task<> {
            // The lambda captures nothing and takes what it needs as parameters: parameters passed
            // by value are kept in the coroutine's frame, while captures would go with the lambda
            // object.
            const AppSettings loaded = co_await repository.getSettings();
            // The repository goes with the model: nothing more is asked of it once the model went.
            if (!self)
                co_return;
            const QHash<QString, QString> perLanguage = co_await repository.getLanguageVoices();
            if (self) {
                // Both members are assigned only after both reads have succeeded, so a failure in
                // the second read does not leave new settings beside old language voices.
                self->_settings = loaded;
                self->_voicePerLanguage = perLanguage;
            }
        }(self, _repository),
        { lcModels, QStringLiteral("Failed to load settings: ") });
    if (!self)
        co_return;
    _isLoading = false;
    _pushLanguageVoices();
    _notifyDifferences(before, _settings);
    Q_EMIT activityChanged();
}

void SettingsProvider::setAvailableVoiceModels(const QList<VoiceModel> &models)
{
    // The reading session gets the new list before the signal, so a slot that reacts to the signal
    // finds the session up to date.
    _availableVoiceModels = models;
    _pushLanguageVoices();
    Q_EMIT voiceChoiceChanged();
}

void SettingsProvider::_pushLanguageVoices()
{
    // The session is optional and may be set before or after the voices and settings arrive. Each
    // of those steps calls this method, so the last to come hands over the complete data.
    if (_readingSession)
        _readingSession->setLanguageVoices(_availableVoiceModels, _voicePerLanguage);
}

QVariantList SettingsProvider::languageVoices() const
{
    // Stays default-constructed when the selected voice is not in the list, for example before the
    // voices have been set; the chooser then gets that empty model.
    VoiceModel programVoice;
    for (const VoiceModel &model : _availableVoiceModels) {
        if (model.id == _settings.selectedVoice)
            programVoice = model;
    }
    const VoiceChooser chooser(_availableVoiceModels, programVoice, _voicePerLanguage);
    QStringList languages;
    for (const VoiceModel &model : _availableVoiceModels) {
        const QString language = VoiceChooser::languageOf(model);
        // Each language is taken once, however many voices speak it. A voice without a language
        // makes no row.
        if (!language.isEmpty() && !languages.contains(language))
            languages.append(language);
    }
    QList<QVariantMap> rows;
    for (const QString &language : std::as_const(languages)) {
        const VoiceModel chosen = chooser.voiceFor(language).voice;
        QVariantList voices;
        for (const VoiceModel &voice : chooser.voicesFor(language))
            voices.append(QVariantMap { { QStringLiteral("id"), voice.id }, { QStringLiteral("name"), voice.name } });
        rows.append(QVariantMap {
            { QStringLiteral("language"), language },
            { QStringLiteral("name"), DisplayFormat::languageName(language) },
            { QStringLiteral("voiceId"), chosen.id },
            { QStringLiteral("voiceName"), chosen.name },
            { QStringLiteral("voices"), voices },
        });
    }
    // Sorted by the displayed name, not by the code. QString's operator< compares code units and
    // not by locale, so "Z" comes before "Ä".
    std::sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
    QVariantList list;
    for (const QVariantMap &row : rows)
        list.append(row);
    return list;
}

void SettingsProvider::requestVoiceForLanguage(const QString &language, const QString &voiceId)
{
    // A language without an entry reads as an empty id, so asking to clear a choice that was never
    // made ends here, as does asking for the voice already stored.
    if (language.isEmpty() || _voicePerLanguage.value(language) == voiceId)
        return;
    QPointer<SettingsProvider> self(this);
    // Does not pass through the update queue, because this choice is stored apart from the
    // AppSettings record. Language and id are copied into the coroutine, as the caller's
    // references may be gone when it resumes.
    _start(
        [](QPointer<SettingsProvider> self, DatabaseRepository &repository, QString language,
           QString voiceId) -> QCoro::Task<> {
            // If the write throws, the lines below are skipped: the map, the session and the
            // screens keep the old choice and _start's prefix leads the log line.
            co_await repository.setLanguageVoice(language, voiceId);
            if (!self)
                co_return;
            // An empty id means no choice for this language. The entry is removed rather than kept
            // empty, so the map holds only real choices.
            if (voiceId.isEmpty())
                self->_voicePerLanguage.remove(language);
            else
                self->_voicePerLanguage.insert(language, voiceId);
            self->_pushLanguageVoices();
            Q_EMIT self->voiceChoiceChanged();
        }(self, _repository, language, voiceId),
        QStringLiteral("Failed to choose the voice: "));
}

QVariantList SettingsProvider::voiceModels() const
{
    QVariantList list;
    for (const VoiceModel &model : _availableVoiceModels)
        list.append(QVariantMap { { QStringLiteral("id"), model.id },
                                  { QStringLiteral("name"), model.name },
                                  { QStringLiteral("language"), model.language },
                                  { QStringLiteral("removable"), model.isAdded } });
    return list;
}

QString SettingsProvider::speechRateLabel() const
{
    return SpeedValidator::label(_settings.speechRate);
}

void SettingsProvider::requestVoice(const QString &voiceId)
{
    for (const VoiceModel &model : std::as_const(_availableVoiceModels)) {
        if (model.id == voiceId) {
            // An id that is not in the list starts nothing and sends no signal. The model is
            // passed by value, so replacing the list during the write does no harm.
            _start(updateVoice(model), QStringLiteral("Failed to update voice: "));
            return;
        }
    }
}

QCoro::Task<> SettingsProvider::_update(Change change, QString failurePrefix, QString notChanged)
{
    // Shared because both this coroutine and the queue hold it, and _drainUpdates keeps it alive
    // after taking it off the list. The QPromise inside cannot be copied.
    auto update = std::make_shared<Update>();
    update->change = std::move(change);
    update->failurePrefix = std::move(failurePrefix);
    update->notChanged = std::move(notChanged);
    update->done.start();
    QFuture<void> finished = update->done.future();
    _pendingUpdates.append(update);
    // At most one drain loop runs. If one is active it will reach the new entry; otherwise one
    // starts here, runs at once to its first suspension and then carries on unawaited.
    if (!_draining)
        _drainUpdates();
    // Resumes when the change has been dealt with, stored or not. The outcome is not returned; a
    // failed write is told through changeNotStored.
    co_await finished;
}

// Applies the queued changes one at a time, each built from the settings the previous one left.
QCoro::Task<> SettingsProvider::_drainUpdates()
{
    QPointer<SettingsProvider> self(this);
    _draining = true;
    // self is tested first because the queue is a member. Changes appended during a write are
    // picked up by this same loop.
    while (self && !_pendingUpdates.isEmpty()) {
        // Taken off the list before the write, so the destructor finishes only the changes that
        // have not begun.
        std::shared_ptr<Update> update = _pendingUpdates.takeFirst();
        const AppSettings before = _settings;
        // Built here and not when the change was queued, so it keeps whatever the previous update
        // stored in other fields.
        const AppSettings next = update->change(before);
        std::exception_ptr failure;
        try {
            co_await _repository.updateSettings(next);
        } catch (...) {
            // Only kept here; the log line, the signals and the message follow outside the
            // handler, in an order shared with the successful case.
            failure = std::current_exception();
        }
        if (failure)
            qCWarning(lcModels).noquote() << update->failurePrefix + textOf(failure);
        if (self && !failure) {
            // Replaced only after the write, and before the session and the screens are told, so
            // that their getters already return the new value.
            _settings = next;
            _applySpeech(before, next);
        }
        // Also after a failed write: a control the user moved goes back to the stored value.
        if (self)
            _notifyDifferences(before, next);
        // After the groups' signals, so the screen already shows the value still in effect.
        if (self && failure)
            Q_EMIT changeNotStored(update->notChanged + QLatin1Char(' ') + userTextOf(failure));
        // Done even if the model went during the write: the update is held by this frame, and its
        // waiter must still resume.
        update->done.finish();
    }
    if (self)
        _draining = false;
}

// Theme and font size share one signal, as do both sleep timer fields. Going from font size 16 to
// 18 sends only appearanceChanged; a change that yields an equal record sends nothing.
void SettingsProvider::_notifyDifferences(const AppSettings &before, const AppSettings &after)
{
    if (after.selectedVoice != before.selectedVoice)
        Q_EMIT voiceChoiceChanged();
    if (after.speechRate != before.speechRate)
        Q_EMIT speechRateChanged();
    if (after.theme != before.theme || after.fontSize != before.fontSize)
        Q_EMIT appearanceChanged();
    if (after.sleepTimerEnabled != before.sleepTimerEnabled || after.sleepTimerMinutes != before.sleepTimerMinutes)
        Q_EMIT sleepTimerChanged();
}

void SettingsProvider::_applySpeech(const AppSettings &before, const AppSettings &after)
{
    if (!_readingSession)
        return;
    if (after.speechRate != before.speechRate)
        _readingSession->setSpeed(after.speechRate);
    if (after.selectedVoice == before.selectedVoice)
        return;
    // The session is given the whole model where the list has it. The bare id below is the
    // fallback for a stored voice that is not listed.
    for (const VoiceModel &model : std::as_const(_availableVoiceModels)) {
        if (model.id == after.selectedVoice) {
            _readingSession->setVoiceModel(model);
            return;
        }
    }
    _readingSession->setVoiceId(after.selectedVoice);
}

QCoro::Task<> SettingsProvider::increaseFontSize()
{
    co_await _update(
        [](const AppSettings &s) {
            // The step is applied to the record current at its turn and then limited: 31 + 2 = 33
            // becomes 32. At 32 the record is still written, but no signal follows.
            return s.copyWith({ .fontSize = std::clamp(s.fontSize + FontSizeStep, MinFontSize, MaxFontSize) });
        },
        QStringLiteral("Failed to update font size: "), QStringLiteral("The text size was not changed."));
}

QCoro::Task<> SettingsProvider::decreaseFontSize()
{
    co_await _update(
        [](const AppSettings &s) {
            // The lower limit works the same way: 13 - 2 = 11 becomes 12.
            return s.copyWith({ .fontSize = std::clamp(s.fontSize - FontSizeStep, MinFontSize, MaxFontSize) });
        },
        QStringLiteral("Failed to update font size: "), QStringLiteral("The text size was not changed."));
}

QCoro::Task<> SettingsProvider::updateSpeed(double speed)
{
    if (!SpeedValidator::isValid(speed)) {
        qCWarning(lcModels).noquote()
            << QStringLiteral("Invalid speed value: %1. Must be between 0.5x and 3.0x in 0.25x increments.").arg(speed);
        // A refused speed never enters the queue and speechRate keeps its value. The signal makes
        // a bound control read it again and drop the refused one.
        Q_EMIT speechRateChanged();
        co_return;
    }
    co_await _update([speed](const AppSettings &s) { return s.copyWith({ .speechRate = speed }); },
                     QStringLiteral("Failed to update speed: "), QStringLiteral("The speed was not changed."));
}

QCoro::Task<> SettingsProvider::updateVoice(VoiceModel voiceModel)
{
    // Only the id is stored. _applySpeech looks the model up again in the list once the write has
    // succeeded.
    const QString id = voiceModel.id;
    co_await _update([id](const AppSettings &s) { return s.copyWith({ .selectedVoice = id }); },
                     QStringLiteral("Failed to update voice: "), QStringLiteral("The voice was not changed."));
}

QCoro::Task<> SettingsProvider::updateTheme(QString theme)
{
    co_await _update([theme](const AppSettings &s) { return s.copyWith({ .theme = theme }); },
                     QStringLiteral("Failed to update theme: "), QStringLiteral("The theme was not changed."));
}

QCoro::Task<> SettingsProvider::updateSleepTimerEnabled(bool enabled)
{
    co_await _update([enabled](const AppSettings &s) { return s.copyWith({ .sleepTimerEnabled = enabled }); },
                     QStringLiteral("Failed to update sleep timer setting: "),
                     QStringLiteral("The sleep timer was not changed."));
}

QCoro::Task<> SettingsProvider::updateSleepTimerMinutes(qint64 minutes)
{
    // Limited to 1 to 60 minutes: 0 becomes 1 and 90 becomes 60. Unlike the font step this does
    // not depend on the current record, so it can be done before queueing. The type is named
    // because the limits are int and the argument is qint64.
    const qint64 clamped = std::clamp<qint64>(minutes, MinSleepTimerMinutes, MaxSleepTimerMinutes);
    co_await _update([clamped](const AppSettings &s) { return s.copyWith({ .sleepTimerMinutes = clamped }); },
                     QStringLiteral("Failed to update sleep timer duration: "),
                     QStringLiteral("The sleep timer was not changed."));
}

QCoro::Task<bool> SettingsProvider::clearCache()
{
    co_return co_await _runCleanup(QStringLiteral("Failed to clear cache: "),
                                   [this]() -> QCoro::Task<> { co_await _cacheManager.clearAllCache(); });
}

QCoro::Task<bool> SettingsProvider::clearLibrary()
{
    // Each document's stored copy goes with its row, as when one document is deleted: a cleared
    // library should not keep every imported file on disk.
    co_return co_await _runCleanup(QStringLiteral("Failed to clear library: "),
                                   [this]() -> QCoro::Task<> { co_await _libraryService.deleteAllDocuments(); });
}

QCoro::Task<bool> SettingsProvider::_runCleanup(QString failurePrefix, std::function<QCoro::Task<>()> work)
{
    QPointer<SettingsProvider> self(this);
    _isOperationInProgress = true;
    Q_EMIT activityChanged();
    // work is a by-value parameter, so the callable and its captures live in this frame until the
    // task it made has ended.
    const bool succeeded = co_await GuardedTask::run(work(), { lcModels, failurePrefix });
    if (self) {
        // Cleared before cleanupFinished, so a slot that reads isOperationInProgress there already
        // finds the model idle.
        _isOperationInProgress = false;
        Q_EMIT cleanupFinished(succeeded);
        Q_EMIT activityChanged();
    }
    co_return succeeded;
}

void SettingsProvider::_start(QCoro::Task<> work, QString failurePrefix)
{
    // The task is already running when it arrives: QCoro tasks run at once to their first
    // suspension. Requests from the screens therefore enter the update queue in the order they
    // were made.
    GuardedTask::start(std::move(work), { lcModels, std::move(failurePrefix) });
}

void SettingsProvider::setVoiceManagement(VoiceModelAssetService &assets, SherpaOnnxTtsEngineService &engine,
                                          FilePicker &picker)
{
    // Only the addresses are kept, so the caller must keep all three objects alive while voices
    // can be added or removed. canAddVoices follows the first one, hence the signal below.
    _voiceAssets = &assets;
    _voiceEngine = &engine;
    _voicePicker = &picker;
    Q_EMIT voiceChoiceChanged();
}

QCoro::Task<bool> SettingsProvider::addVoice()
{
    if (!_voicePicker || _isAddingVoice)
        co_return false;
    QPointer<SettingsProvider> self(this);
    const auto picked = co_await _voicePicker->pickFiles(FileRequest::voice());
    // A cancelled or empty pick ends without touching voiceMessage. Of several picked files only
    // the first is used.
    if (!self || !picked || picked->isEmpty())
        co_return false;
    co_return co_await addVoiceFrom(picked->first().path);
}

QCoro::Task<bool> SettingsProvider::addVoiceFrom(QString modelPath)
{
    // Tested again although addVoice has done so, because another voice may have been started
    // while the picker was open.
    if (!_voiceAssets || !_voiceEngine || _isAddingVoice)
        co_return false;
    QPointer<SettingsProvider> self(this);
    _isAddingVoice = true;
    // The old message goes together with the busy flag under one signal, so it is not shown beside
    // the new attempt.
    _voiceMessage.clear();
    Q_EMIT activityChanged();

    bool added = false;
    QString message;
    // Tells the two kinds of failure apart: empty means the conversion failed, while a value with
    // added still false means a converted voice failed its test and has to be removed again.
    std::optional<VoiceModel> voice;
    try {
        voice = co_await _voiceAssets->addVoice(modelPath);
    } catch (const std::exception &e) {
        qCWarning(lcModels).noquote() << "the voice" << modelPath << "cannot be added:" << textOf(e);
        message = QStringLiteral("The voice cannot be added: ") + plainTextOf(e);
    }
    if (voice) {
        try {
            // Listed only once the worker has loaded it and spoken with it: sherpa-onnx accepts
            // some broken models at load time and fails (or ends the process) at the first sentence.
            co_await _voiceEngine->initialize(*voice);
            // The process id in the name keeps two running copies of the program from writing to
            // the same sample file.
            const QString sample
                = QDir(QDir::tempPath())
                      .filePath(QStringLiteral("quillwave_voice_test_%1.wav").arg(QCoreApplication::applicationPid()));
            co_await _voiceEngine->synthesize(sample, QStringLiteral("This is how the new voice sounds."), 1.0);
            QFile::remove(sample);
            added = true;
            message = QStringLiteral("Added %1 (%2).").arg(voice->name, voice->language);
        } catch (const std::exception &e) {
            // What the speech runtime says about a broken model means nothing to a listener.
            qCWarning(lcModels).noquote() << "the voice" << modelPath << "failed its test:" << textOf(e);
            message = QStringLiteral("The voice cannot be added: %1 could not be read as a voice. The file may be "
                                     "damaged or incomplete, or not a Piper voice.")
                          .arg(QFileInfo(modelPath).fileName());
        }
    }
    if (voice && !added) {
        try {
            // Has its own handler, so a failed removal is only logged and the message about the
            // failed test still reaches the user.
            _voiceAssets->removeVoice(voice->id);
        } catch (const std::exception &cleanup) {
            qCWarning(lcModels).noquote() << "could not remove a voice that failed its test:" << textOf(cleanup);
        }
    }
    if (!self)
        co_return added;
    if (!added)
        qCWarning(lcModels).noquote() << message;
    // Also after a failure, so the list matches what the asset service now holds.
    co_await _refreshVoices();
    if (!self)
        co_return added;
    // Cleared only after the refresh: when the screen sees the work end, the new voice is already
    // in the list.
    _isAddingVoice = false;
    _voiceMessage = message;
    Q_EMIT activityChanged();
    co_return added;
}

QCoro::Task<bool> SettingsProvider::removeVoice(QString voiceId)
{
    if (!_voiceAssets)
        co_return false;
    QPointer<SettingsProvider> self(this);
    QString message;
    bool removed = false;
    try {
        // Goes first: if the service refuses the removal, the exception skips the next line and
        // the cached audio stays.
        _voiceAssets->removeVoice(voiceId);
        co_await _cacheManager.removeVoiceAudio(voiceId);
        removed = true;
        message = QStringLiteral("Removed the voice.");
    } catch (const std::exception &e) {
        qCWarning(lcModels).noquote() << "the voice" << voiceId << "cannot be removed:" << textOf(e);
        message = QStringLiteral("The voice cannot be removed: ") + plainTextOf(e);
    }
    if (!self)
        co_return removed;
    co_await _refreshVoices();
    if (!self)
        co_return removed;
    // Runs after the refresh, so first() is taken from the renewed list. With no voice left the
    // stored id stays as it is. The replacement goes through the normal queue, which stores it and
    // passes it to the session.
    if (removed && _settings.selectedVoice == voiceId && !_availableVoiceModels.isEmpty())
        co_await updateVoice(_availableVoiceModels.first());
    if (!self)
        co_return removed;
    _voiceMessage = message;
    Q_EMIT activityChanged();
    co_return removed;
}

void SettingsProvider::clearVoiceMessage()
{
    // Without a message there is nothing to redraw, so no signal is sent.
    if (_voiceMessage.isEmpty())
        return;
    _voiceMessage.clear();
    Q_EMIT activityChanged();
}

QCoro::Task<> SettingsProvider::_refreshVoices()
{
    QPointer<SettingsProvider> self(this);
    // _voiceAssets must be set here; addVoiceFrom and removeVoice both check it before they get
    // this far.
    const QList<VoiceModel> models = _voiceAssets->getAvailableModels();
    if (!self)
        co_return;
    // Comes before voicesChanged, so a receiver that asks this model for its voices gets the same
    // list as the signal carries.
    setAvailableVoiceModels(models);
    Q_EMIT voicesChanged(models);
}
