// SPDX-License-Identifier: GPL-3.0-or-later
#include "quillwave_app.h"

#include "models/storage_exceptions.h"
#include "platform/known_folders.h"
#include "services/database_repository.h"
#include "utils/logging.h"

#include <QPointer>

// Everything one run of the sequence creates; owned by the root once the run succeeds.
struct QuillwaveApp::Services
{
    std::unique_ptr<DatabaseRepository> repository;
};

QuillwaveApp::QuillwaveApp(const KnownFolders &folders, QObject *parent)
    : QObject(parent)
    , _folders(folders)
{
}

QuillwaveApp::~QuillwaveApp() = default;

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
    try {
        co_await _initializeDependencies(*services);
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
        _dependencies = AppDependencies { .repository = _services->repository.get() };
    }
    _setStatus(outcome, failure);
}

QCoro::Task<> QuillwaveApp::_initializeDependencies(Services &services)
{
    // 1. Database phase: nothing else is created before it has succeeded.
    services.repository = std::make_unique<DatabaseRepository>(_folders.databasesFolder());
    co_await services.repository->database();

    AppDependencies dependencies { .repository = services.repository.get() };
    if (_laterSteps)
        co_await _laterSteps(dependencies);
}
