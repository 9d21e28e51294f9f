// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_settings.h"
#include "models/voice_model.h"
#include "utils/guarded_task.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class CacheManager;
class PronunciationProvider;
class DatabaseRepository;
class LibraryService;
class ReadingSession;
class FilePicker;
class SherpaOnnxTtsEngineService;
class VoiceModelAssetService;

// The application-wide settings: every change is written to the database first and shown only
// after the write succeeded; a failure leaves the value as it was, goes to the developer log and
// is told to the user (changeNotStored).
// Updates run one after another, each starting from the result of the previous one. A stored
// speed or voice reaches the reading session at once, so that it is heard at once and every
// screen shows the one setting. UI thread only.
class SettingsProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    // Five groups of properties, each with its own signal, so that a change redraws only what
    // shows it: the voice and the voices to choose from, the speech rate, the look (theme and
    // font), the sleep timer, and what the model is busy with.
    // The pronunciation lists (global, and the document's for the reader); null without them.
    Q_PROPERTY(PronunciationProvider *pronunciations READ pronunciations NOTIFY pronunciationsChanged)
    Q_PROPERTY(QString selectedVoice READ selectedVoice NOTIFY voiceChoiceChanged)
    Q_PROPERTY(QVariantList voiceModels READ voiceModels NOTIFY voiceChoiceChanged)
    Q_PROPERTY(bool canAddVoices READ canAddVoices NOTIFY voiceChoiceChanged)
    // One row per language some voice speaks: language (code), name, voiceId and voiceName (what it
    // is read with), voices (each {id, name}).
    Q_PROPERTY(QVariantList languageVoices READ languageVoices NOTIFY voiceChoiceChanged)
    Q_PROPERTY(double speechRate READ speechRate NOTIFY speechRateChanged)
    Q_PROPERTY(QString speechRateLabel READ speechRateLabel NOTIFY speechRateChanged)
    Q_PROPERTY(QString theme READ theme NOTIFY appearanceChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme NOTIFY appearanceChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY appearanceChanged)
    Q_PROPERTY(bool canIncreaseFontSize READ canIncreaseFontSize NOTIFY appearanceChanged)
    Q_PROPERTY(bool canDecreaseFontSize READ canDecreaseFontSize NOTIFY appearanceChanged)
    Q_PROPERTY(bool sleepTimerEnabled READ sleepTimerEnabled NOTIFY sleepTimerChanged)
    Q_PROPERTY(int sleepTimerMinutes READ sleepTimerMinutes NOTIFY sleepTimerChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY activityChanged)
    Q_PROPERTY(bool isOperationInProgress READ isOperationInProgress NOTIFY activityChanged)
    Q_PROPERTY(bool isAddingVoice READ isAddingVoice NOTIFY activityChanged)
    Q_PROPERTY(QString voiceMessage READ voiceMessage NOTIFY activityChanged)

public:
    static constexpr double FontSizeStep = 2.0;
    static constexpr double MinFontSize = 12.0;
    static constexpr double MaxFontSize = 32.0;
    static constexpr int MinSleepTimerMinutes = 1;
    static constexpr int MaxSleepTimerMinutes = 60;

    SettingsProvider(CacheManager &cacheManager, DatabaseRepository &repository, LibraryService &libraryService,
                     QObject *parent = nullptr);

    // The controller that reads aloud with the stored speed and voice. Optional.
    void setReadingSession(ReadingSession *controller)
    {
        _readingSession = controller;
        _pushLanguageVoices();
    }
    PronunciationProvider *pronunciations() const { return _pronunciations; }
    // Owned by the caller (the application root makes it a child of this model).
    void setPronunciations(PronunciationProvider *pronunciations)
    {
        if (pronunciations == _pronunciations)
            return;
        _pronunciations = pronunciations;
        Q_EMIT pronunciationsChanged();
    }
    ~SettingsProvider() override;

    const AppSettings &settings() const { return _settings; }

    QCoro::Task<> loadSettings();
    void setAvailableVoiceModels(const QList<VoiceModel> &models);
    // A copy each time: callers cannot change the model's list.
    QList<VoiceModel> availableVoiceModels() const { return _availableVoiceModels; }

    QCoro::Task<> increaseFontSize();
    QCoro::Task<> decreaseFontSize();
    QCoro::Task<> updateSpeed(double speed);
    QCoro::Task<> updateVoice(VoiceModel voiceModel);
    QCoro::Task<> updateTheme(QString theme);
    QCoro::Task<> updateSleepTimerEnabled(bool enabled);
    QCoro::Task<> updateSleepTimerMinutes(qint64 minutes);
    // Both answer whether the clean-up succeeded; a failure is logged and, as any failure here,
    // held in no field. The screen needs the answer so as not to report a failure as success.
    QCoro::Task<bool> clearCache();
    QCoro::Task<bool> clearLibrary();

    // Where added Piper voices are converted, tested and removed; without it no voice can be added.
    void setVoiceManagement(VoiceModelAssetService &assets, SherpaOnnxTtsEngineService &engine, FilePicker &picker);
    // Lets the user pick a Piper voice's .onnx file and adds it (see addVoiceFrom); false when
    // nothing was picked or the voice was refused.
    QCoro::Task<bool> addVoice();
    // Converts the voice, loads it once in the worker and reads a short sentence with it, and only
    // then lists it; a voice that fails any step leaves nothing behind. voiceMessage says what
    // happened either way.
    QCoro::Task<bool> addVoiceFrom(QString modelPath);
    // Removes an added voice with its cached audio; a removed selected voice gives way to the first
    // voice of the list.
    QCoro::Task<bool> removeVoice(QString voiceId);

    // What the screens call; each starts the operation above without waiting for it.
    // What the screens call; each starts the operation above without waiting for it, through the
    // one helper that logs whatever failure escapes.
    Q_INVOKABLE void requestIncreaseFontSize()
    {
        _start(increaseFontSize(), QStringLiteral("Failed to update font size: "));
    }
    Q_INVOKABLE void requestDecreaseFontSize()
    {
        _start(decreaseFontSize(), QStringLiteral("Failed to update font size: "));
    }
    Q_INVOKABLE void requestSpeed(double speed)
    {
        _start(updateSpeed(speed), QStringLiteral("Failed to update speed: "));
    }
    Q_INVOKABLE void requestVoice(const QString &voiceId);
    // Reads language in voiceId from now on, and after a restart.
    Q_INVOKABLE void requestVoiceForLanguage(const QString &language, const QString &voiceId);
    QVariantList languageVoices() const;
    const QHash<QString, QString> &voicePerLanguage() const { return _voicePerLanguage; }
    Q_INVOKABLE void requestTheme(const QString &theme)
    {
        _start(updateTheme(theme), QStringLiteral("Failed to update theme: "));
    }
    Q_INVOKABLE void requestDarkTheme(bool dark) { requestTheme(AppSettings::themeName(dark)); }
    Q_INVOKABLE void requestSleepTimerEnabled(bool enabled)
    {
        _start(updateSleepTimerEnabled(enabled), QStringLiteral("Failed to update sleep timer setting: "));
    }
    Q_INVOKABLE void requestSleepTimerMinutes(int minutes)
    {
        _start(updateSleepTimerMinutes(minutes), QStringLiteral("Failed to update sleep timer duration: "));
    }
    Q_INVOKABLE void requestClearCache()
    {
        _start(GuardedTask::ignoringResult(clearCache()), QStringLiteral("Failed to clear cache: "));
    }
    Q_INVOKABLE void requestClearLibrary()
    {
        _start(GuardedTask::ignoringResult(clearLibrary()), QStringLiteral("Failed to clear library: "));
    }
    Q_INVOKABLE void requestAddVoice()
    {
        _start(GuardedTask::ignoringResult(addVoice()), QStringLiteral("Failed to add a voice: "));
    }
    // What was said about the last voice added or removed belongs to that time: a dialog opened
    // again starts without it.
    Q_INVOKABLE void clearVoiceMessage();
    Q_INVOKABLE void requestRemoveVoice(const QString &voiceId)
    {
        _start(GuardedTask::ignoringResult(removeVoice(voiceId)), QStringLiteral("Failed to remove the voice: "));
    }

    QString selectedVoice() const { return _settings.selectedVoice; }
    double speechRate() const { return _settings.speechRate; }
    QString speechRateLabel() const;
    QString theme() const { return _settings.theme; }
    bool darkTheme() const { return _settings.isDarkTheme(); }
    double fontSize() const { return _settings.fontSize; }
    bool canIncreaseFontSize() const { return _settings.fontSize < MaxFontSize; }
    bool canDecreaseFontSize() const { return _settings.fontSize > MinFontSize; }
    bool sleepTimerEnabled() const { return _settings.sleepTimerEnabled; }
    int sleepTimerMinutes() const { return int(_settings.sleepTimerMinutes); }
    bool isLoading() const { return _isLoading; }
    bool isOperationInProgress() const { return _isOperationInProgress; }
    QVariantList voiceModels() const;
    bool canAddVoices() const { return _voiceAssets != nullptr; }
    bool isAddingVoice() const { return _isAddingVoice; }
    QString voiceMessage() const { return _voiceMessage; }

Q_SIGNALS:
    void pronunciationsChanged();
    void voiceChoiceChanged();
    void speechRateChanged();
    void appearanceChanged();
    void sleepTimerChanged();
    void activityChanged();
    // A clean-up started by clearCache or clearLibrary has ended; sent before activityChanged().
    void cleanupFinished(bool succeeded);
    // The list of voices changed (a voice was added or removed); the reader and the player follow.
    void voicesChanged(const QList<VoiceModel> &models);
    // A change could not be stored, so it was not made; the message says which and why, in plain
    // words, for the screen where the change was asked for.
    void changeNotStored(const QString &message);

private:
    struct Update;
    using Change = std::function<AppSettings(const AppSettings &)>;

    // Runs a clean-up with the busy flag set, logs its failure with the prefix and answers whether
    // it succeeded.
    QCoro::Task<bool> _runCleanup(QString failurePrefix, std::function<QCoro::Task<>()> work);

    // Queues a change; failurePrefix leads the log line and notChanged the user's message when the
    // change cannot be stored.
    QCoro::Task<> _update(Change change, QString failurePrefix, QString notChanged);
    QCoro::Task<> _drainUpdates();
    void _start(QCoro::Task<> work, QString failurePrefix);
    void _applySpeech(const AppSettings &before, const AppSettings &after);
    // Signals each group of properties that differs between the two records.
    void _notifyDifferences(const AppSettings &before, const AppSettings &after);
    QCoro::Task<> _refreshVoices();

    CacheManager &_cacheManager;
    DatabaseRepository &_repository;
    LibraryService &_libraryService;
    ReadingSession *_readingSession = nullptr;
    AppSettings _settings;
    bool _isLoading = false;
    bool _isOperationInProgress = false;
    QList<VoiceModel> _availableVoiceModels;
    QHash<QString, QString> _voicePerLanguage; // language → voice id, as stored
    // The reading session reads each chunk in its language's voice from these.
    void _pushLanguageVoices();
    VoiceModelAssetService *_voiceAssets = nullptr;
    SherpaOnnxTtsEngineService *_voiceEngine = nullptr;
    FilePicker *_voicePicker = nullptr;
    bool _isAddingVoice = false;
    QString _voiceMessage;
    QList<std::shared_ptr<Update>> _pendingUpdates;
    bool _draining = false;
    PronunciationProvider *_pronunciations = nullptr;
};
