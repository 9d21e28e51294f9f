// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/storage_exceptions.h"

#include <QCoro/QCoroTask>
#include <QObject>

class DatabaseRepository;

// Stores where a document is being read. A storage that cannot take a position (full, read-only,
// held by another program) is told on positionNotSaved and reading goes on; a damaged or unknown
// failure propagates to the caller, or, for the saves nobody waits for, goes to the log.
// UI thread.
class PositionKeeper : public QObject
{
    Q_OBJECT

public:
    explicit PositionKeeper(DatabaseRepository &repository, QObject *parent = nullptr);

    // Stores the position; see the class comment for what a failure does.
    QCoro::Task<> store(qint64 documentId, qint64 chunkIndex, qint64 charOffset = 0);
    // Saved as each chunk starts, so that a program that is closed, killed or loses power while
    // reading on its own comes back at the chunk that was being read, not at the last pause.
    // Never fails: a failed write is logged, and the next chunk, a pause or a stop saves again.
    QCoro::Task<> remember(qint64 documentId, qint64 chunkIndex, qint64 charOffset = 0);

signals:
    void positionSaved(qint64 documentId, qint64 chunkIndex);
    void positionNotSaved(qint64 documentId, StorageProblem problem);

private:
    DatabaseRepository &_repository;
};
