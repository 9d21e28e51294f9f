// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include "providers/library_provider.h"
#include "providers/settings_provider.h"

class KnownFolders;
class DatabaseRepository;

// What a successful start-up yields: references to the services, which the root owns and which
// live for the rest of the program.
struct AppDependencies
{
    DatabaseRepository *repository = nullptr;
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
    Q_PROPERTY(QString databaseErrorMessage READ databaseErrorMessage CONSTANT)
    // The three application-wide models; set once the start-up has succeeded (null before).
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider NOTIFY statusChanged)
    Q_PROPERTY(LibraryProvider *libraryProvider READ libraryProvider NOTIFY statusChanged)

public:
    enum class Status
    {
        Initializing,
        DatabaseError,
        Failed,
        Ready
    };
    Q_ENUM(Status)

    // Runs after the database phase; the later start-up steps join here as their services land.
    // Tests use it to make a later step fail.
    using LaterSteps = std::function<QCoro::Task<>(AppDependencies &)>;

    explicit QuillwaveApp(const KnownFolders &folders, QObject *parent = nullptr);
    ~QuillwaveApp() override;

    void setLaterSteps(LaterSteps steps) { _laterSteps = std::move(steps); }

    // Starts the first run of the sequence.
    void initState();
    Q_INVOKABLE void retryInitialization();

    Status status() const { return _status; }
    QString failureText() const { return _failureText; }
    QString databaseErrorMessage() const;
    SettingsProvider *settingsProvider() const { return _settingsProvider; }
    LibraryProvider *libraryProvider() const { return _libraryProvider; }

    // Valid while status() is Ready.
    const AppDependencies &dependencies() const { return _dependencies; }

Q_SIGNALS:
    void statusChanged();

private:
    struct Services;

    QCoro::Task<> _run(quint64 runId);
    QCoro::Task<> _initializeDependencies(Services &services);
    void _setStatus(Status status, QString failureText = {});

    const KnownFolders &_folders;
    LaterSteps _laterSteps;
    Status _status = Status::Initializing;
    QString _failureText;
    quint64 _runId = 0;
    std::unique_ptr<Services> _services;
    AppDependencies _dependencies;
    SettingsProvider *_settingsProvider = nullptr;
    LibraryProvider *_libraryProvider = nullptr;
};
