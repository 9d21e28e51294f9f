// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"
#include "providers/export_provider.h"
#include "providers/library_provider.h"
#include "providers/reader_provider.h"
#include "providers/settings_provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <vector>

class AudioPlayer;
class CacheManager;
class DatabaseRepository;
class FilePicker;
class ImportService;
class KnownFolders;
class LibraryService;
class PronunciationBook;
class ReadingSession;
class QLockFile;
class QuillwaveAudioHandler;

// What a successful start-up yields: references to the services, which the root owns and which
// live for the rest of the program.
struct AppDependencies
{
    DatabaseRepository *repository = nullptr;
    CacheManager *cacheManager = nullptr;
    ImportService *importService = nullptr;
    LibraryService *libraryService = nullptr;
    ReadingSession *readingSession = nullptr;
    PronunciationBook *pronunciations = nullptr;
    // What the desktop's media controls adapt (held by the controller, owned with the services).
    QuillwaveAudioHandler *audioHandler = nullptr;
    QList<VoiceModel> availableVoiceModels;
};

// The platform pieces the root creates, replaceable where a test cannot drive the real one
// (the file-open dialog) or must not make a sound (the audio output).
struct AppPlatform
{
    std::function<std::unique_ptr<FilePicker>()> filePicker;
    std::function<std::unique_ptr<AudioPlayer>()> audioPlayer;

    static AppPlatform standard();
};

// The root application object: runs the start-up sequence and tells the window which screen to
// show (loading, database error, generic failure, ready). A retry runs the whole sequence again
// with new objects; nothing of a failed run is reused. UI thread only.
class QuillwaveApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root is created by main()")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY statusChanged)
    Q_PROPERTY(QString databaseErrorMessage READ databaseErrorMessage NOTIFY statusChanged)
    Q_PROPERTY(DatabaseProblem databaseProblem READ databaseProblem NOTIFY statusChanged)
    // "14 December 2026, 09:30" for the newest backup, or empty when there is none.
    Q_PROPERTY(QString lastBackupText READ lastBackupText NOTIFY statusChanged)
    // Where a damaged database is moved to, for the screen to name.
    Q_PROPERTY(QString damagedFolder READ damagedFolder CONSTANT)
    // Said after a repair of the database (what was recovered) or when the day's backup failed,
    // until the user dismisses it; empty otherwise.
    Q_PROPERTY(QString startupNotice READ startupNotice NOTIFY startupNoticeChanged)
    // The three application-wide models; set once the start-up has succeeded (null before).
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider NOTIFY statusChanged)
    Q_PROPERTY(LibraryProvider *libraryProvider READ libraryProvider NOTIFY statusChanged)
    Q_PROPERTY(ReaderProvider *readerProvider READ readerProvider NOTIFY statusChanged)
    Q_PROPERTY(ExportProvider *exportProvider READ exportProvider NOTIFY statusChanged)

public:
    enum class Status
    {
        Initializing,
        DatabaseError,
        Failed,
        Ready
    };
    Q_ENUM(Status)

    // Why the database error screen is shown, which decides what it offers.
    enum class DatabaseProblem
    {
        Unusable, // could not be opened or prepared, for no reason the program can name
        InUse, // another program holds it
        Damaged, // the file is damaged
        Full, // its disk is full
        ReadOnly, // it cannot be written to
    };
    Q_ENUM(DatabaseProblem)

    explicit QuillwaveApp(const KnownFolders &folders, AppPlatform platform = AppPlatform::standard(),
                          QObject *parent = nullptr);
    ~QuillwaveApp() override;

    // Starts the first run of the sequence.
    void initState();
    Q_INVOKABLE void retryInitialization();
    // The database error screen's ways out of a damaged database; each moves the damaged file
    // aside (never deleting it) and starts again.
    Q_INVOKABLE void restoreLastBackup();
    Q_INVOKABLE void recoverDatabase();
    Q_INVOKABLE void startEmptyLibrary();
    // The user has read the start-up notice.
    Q_INVOKABLE void dismissStartupNotice();

    Status status() const { return _status; }
    QString failureText() const { return _failureText; }
    QString databaseErrorMessage() const;
    DatabaseProblem databaseProblem() const { return _databaseProblem; }
    QString lastBackupText() const;
    QString damagedFolder() const;
    QString startupNotice() const { return _startupNotice; }
    SettingsProvider *settingsProvider() const { return _settingsProvider; }
    LibraryProvider *libraryProvider() const { return _libraryProvider; }
    ReaderProvider *readerProvider() const { return _readerProvider; }
    ExportProvider *exportProvider() const { return _exportProvider; }

    // The voice the controller starts with: the saved one when installed, else the first installed.
    static std::optional<VoiceModel> chooseStartupVoice(const QList<VoiceModel> &models, const QString &savedVoiceId);

    // Valid while status() is Ready.
    const AppDependencies &dependencies() const { return _dependencies; }

Q_SIGNALS:
    void statusChanged();
    void startupNoticeChanged();

private:
    struct Services;

    enum class Repair
    {
        Restore,
        Recover,
        StartEmpty
    };

    QCoro::Task<> _run(quint64 runId);
    QCoro::Task<> _repair(Repair repair);
    QCoro::Task<> _backUp();
    void _enterDamaged();
    QCoro::Task<AppDependencies> _initializeDependencies(Services &services);
    bool _holdLibraryLock();
    QCoro::Task<> _removeWhatACrashLeft(Services &services);
    void _createModels();
    // The desktop's media controls follow the reader and run its actions.
    void _connectMediaControls();
    void _setStatus(Status status, QString failureText = {});
    void _setStartupNotice(QString notice);

    const KnownFolders &_folders;
    AppPlatform _platform;
    Status _status = Status::Initializing;
    QString _failureText;
    quint64 _runId = 0;
    std::unique_ptr<Services> _services;
    // What was running when the database turned out damaged: kept until exit, since coroutines
    // may still be suspended inside it.
    std::vector<std::unique_ptr<Services>> _retiredServices;
    std::vector<std::unique_ptr<QObject>> _retiredModels;
    DatabaseProblem _databaseProblem = DatabaseProblem::Unusable;
    QString _databaseErrorMessage;
    QString _startupNotice;
    // Marks this instance as the one that looks after the library's files (see the .cpp).
    std::unique_ptr<QLockFile> _libraryLock;
    AppDependencies _dependencies;
    SettingsProvider *_settingsProvider = nullptr;
    LibraryProvider *_libraryProvider = nullptr;
    ReaderProvider *_readerProvider = nullptr;
    ExportProvider *_exportProvider = nullptr;
};
