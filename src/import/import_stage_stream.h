// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/import_stage.h"

#include <QObject>

// The broadcast stream of import stages. Created with the import service and open for the life of
// the program; any number of listeners connect to `stage`. Delivery is queued and in order: a
// listener gets a stage after the step that published it has moved on. UI thread.
class ImportStageStream : public QObject
{
    Q_OBJECT

public:
    explicit ImportStageStream(QObject *parent = nullptr);

    void publish(ImportStage stage);

Q_SIGNALS:
    void stage(ImportStage stage);

private:
    Q_SIGNAL void _published(ImportStage stage);
};
