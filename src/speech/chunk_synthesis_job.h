// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/tts_engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <exception>
#include <optional>

// One chunk being synthesised, shared by everyone who asked for it (the look-ahead and then the
// listener, say): how urgent it is, whether anyone still wants it, the parts made so far, and the
// task that makes it; everyone waiting reads the outcome once it has finished. Made and owned by the engine service.
// UI thread.
class ChunkSynthesisJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    SynthesisPriority priority = SynthesisPriority::lookAhead;
    // The voice it is made in, loaded before each part when another one is; none: the voice loaded.
    std::optional<VoiceModel> voice;
    bool cancelled = false; // nobody wants it any more: stops before the next part
    // Of the parts: whoever plays them removes them afterwards.
    QList<QPointer<ChunkAudioParts>> receivers;
    // Its part in the worker was given up (SynthesisQueue::abandonUnwantedWork): it ends in failure,
    // and a later request for the chunk starts another job rather than joining it.
    bool abandoned = false;
    QStringList parts;
    // Makes the chunk and ends with a result or an error; owned here, so it ends with the job.
    QCoro::Task<> run;
    bool done = false;
    std::optional<ChunkSynthesisResult> result;
    std::exception_ptr error;

signals:
    void partReady(const QString &path);
    // Everyone who asked for the chunk waits for this; nobody is woken when the job goes unfinished
    // with its service.
    void finished();
};
