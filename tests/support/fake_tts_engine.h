// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/tts_engine.h"
#include "utils/settlement.h"

#include <QList>

// A speech engine that answers with real WAV files it writes itself (a tone of a fixed length),
// and that can hold a synthesis back or fail it. Files go to {cacheFolder}/{documentId}/
// chunk_{index}_{speed}x_{voice}.wav and are reused when they exist, like the real cache.
class FakeTtsEngine : public TtsEngine
{
public:
    struct Request
    {
        qint64 chunkIndex;
        qint64 documentId;
        QString text;
        QString voiceId;
        double speed;
    };

    explicit FakeTtsEngine(QString cacheFolder, std::chrono::milliseconds audioLength = std::chrono::milliseconds(300));

    // Scripting.
    int synthesesToHold = 0; // the next N syntheses wait for releaseHeld()
    int initializationsToHold = 0; // the same for initialize
    std::optional<QString> synthesisFailure; // syntheses fail with TtsSynthesisException(text)
    std::optional<QString> initializeFailure;
    bool storageFull = false;
    std::chrono::milliseconds audioLength;

    // What was asked of it.
    QList<VoiceModel> initializedModels;
    QList<Request> requests;
    int filesWritten = 0;
    int heldNow = 0;

    void releaseHeld() { _release.wake(); }
    QString pathFor(qint64 documentId, qint64 chunkIndex, const QString &voiceId, double speed) const;

    QCoro::Task<> initialize(VoiceModel voiceModel) override;
    QCoro::Task<ChunkSynthesisResult> synthesizeChunk(qint64 chunkIndex, qint64 documentId, QString text,
                                                      QString voiceId, double speed) override;

private:
    QString _cacheFolder;
    Wakeup _release;
};
