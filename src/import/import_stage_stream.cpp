// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_stage_stream.h"

ImportStageStream::ImportStageStream(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ImportStage>();
    // Listeners connect to `stage` with whatever connection they like; the hop through the event
    // loop here is what makes every one of them hear a stage only after the publisher went on.
    connect(this, &ImportStageStream::_published, this, &ImportStageStream::stage, Qt::QueuedConnection);
}

void ImportStageStream::publish(ImportStage stage)
{
    Q_EMIT _published(stage);
}
