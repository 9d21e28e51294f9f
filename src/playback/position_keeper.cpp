// SPDX-License-Identifier: GPL-3.0-or-later
#include "position_keeper.h"

#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QPointer>

// Writes reading positions to the repository and reports the outcome by signal. One entry point
// lets unexpected failures through to its caller; the other wraps it and turns them into log
// lines.
PositionKeeper::PositionKeeper(DatabaseRepository &repository, QObject *parent)
    : QObject(parent)
    , _repository(repository)
{
}

QCoro::Task<> PositionKeeper::store(qint64 documentId, qint64 chunkIndex, qint64 charOffset)
{
    // The keeper may be destroyed while the write is suspended, so each signal below is emitted
    // only if it still exists.
    QPointer<PositionKeeper> self(this);
    StorageProblem problem = StorageProblem::Unknown;
    try {
        co_await _repository.saveReadingPosition(documentId, chunkIndex, charOffset);
        if (self)
            Q_EMIT positionSaved(documentId, chunkIndex);
        co_return;
    } catch (const std::exception &e) {
        // A full storage, for instance, is logged and ends in positionNotSaved with a normal
        // return; Unknown and Damaged rethrow the original exception without a signal.
        problem = storageProblemOf(e);
        // A damaged library is a matter for the start-up check, not for reading.
        if (problem == StorageProblem::Unknown || problem == StorageProblem::Damaged)
            throw;
        qCWarning(lcPlayback) << "the position of document" << documentId << "cannot be saved:" << textOf(e);
    }
    if (self)
        Q_EMIT positionNotSaved(documentId, problem);
}

QCoro::Task<> PositionKeeper::remember(qint64 documentId, qint64 chunkIndex, qint64 charOffset)
{
    try {
        // Storage problems that store reports by signal don't reach the catch below, so they are
        // not logged twice.
        co_await store(documentId, chunkIndex, charOffset);
    } catch (const std::exception &e) {
        qCWarning(lcPlayback) << "saving the position of document" << documentId << "failed:" << textOf(e);
    }
}
