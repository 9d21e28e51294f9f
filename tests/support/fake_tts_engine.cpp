// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_tts_engine.h"

#include "support/wav_file.h"
#include "utils/speed_validator.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>

// Stands in for speech synthesis by writing WAV files under a cache folder, at a path built from
// document, chunk, speed and voice. A call is recorded first, may then wait on _release while
// counted in heldNow, and only afterwards fails or answers. A test can therefore wait for heldNow
// to rise, set a failure and call releaseHeld to decide how the held call ends.
FakeTtsEngine::FakeTtsEngine(QString cacheFolder, std::chrono::milliseconds audioLength)
    : audioLength(audioLength)
    , _cacheFolder(std::move(cacheFolder))
{
}

QString FakeTtsEngine::pathFor(qint64 documentId, qint64 chunkIndex, const QString &voiceId, double speed) const
{
    // Speed and voice are filled in by one arg call, so a marker such as %1 inside the voice id is
    // left as it is.
    return QDir(_cacheFolder)
        .filePath(QStringLiteral("%1/chunk_%2_%3x_%4.wav")
                      .arg(documentId)
                      .arg(chunkIndex)
                      .arg(SpeedValidator::format(speed), voiceId));
}

QCoro::Task<> FakeTtsEngine::initialize(VoiceModel voiceModel)
{
    initializedModels << voiceModel;
    // The hold is used up before waiting: with 1, the first call waits and the second passes
    // straight through.
    if (initializationsToHold > 0) {
        --initializationsToHold;
        ++heldNow;
        co_await _release.next();
        --heldNow;
    }
    if (initializeFailure)
        throw TtsSynthesisException(*initializeFailure);
    co_return;
}

QCoro::Task<ChunkSynthesisResult> FakeTtsEngine::synthesizeChunk(qint64 chunkIndex, qint64 documentId, QString text,
                                                                 QString voiceId, double speed)
{
    requests << Request { chunkIndex, documentId, text, voiceId, speed };
    if (synthesesToHold > 0) {
        --synthesesToHold;
        ++heldNow;
        co_await _release.next();
        --heldNow;
    }
    if (synthesisFailure)
        throw TtsSynthesisException(*synthesisFailure);
    const QString path = pathFor(documentId, chunkIndex, voiceId, speed);
    // An existing file is reused even if audioLength has changed since, so filesWritten counts
    // writes, not requests.
    if (!QFileInfo::exists(path)) {
        if (!writeWavFile(path, audioLength))
            throw TtsSynthesisException(QStringLiteral("cannot write %1").arg(path));
        ++filesWritten;
    }
    co_return ChunkSynthesisResult { .audioPath = path, .storageFull = storageFull };
}
