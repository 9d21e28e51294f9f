// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"
#include "speech/cache_manager.h"
#include "speech/chunk_audio_maker.h"
#include "speech/chunk_synthesis_job.h"
#include "speech/pronunciation_source.h"
#include "speech/speech_text.h"
#include "speech/synthesis_queue.h"
#include "speech/tts_engine.h"
#include "speech/tts_worker_client.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

// Turns the text of a chunk into a WAV file with the chosen voice, and remembers which file belongs
// to which chunk, voice and speed. The facade over the parts that do the work: the worker client
// (one worker process, its requests, time limits and restarts), the synthesis queue (listener,
// then look-ahead, then export), the chunk audio maker (parts and their joining) and the audio
// cache. One synthesis per chunk, voice and speed at a time, shared by everyone who asks for it.
// Audio that cannot be kept whole in the cache (a full disk) is written to the temporary folder
// and played from there. UI thread.
class SherpaOnnxTtsEngineService : public QObject, public TtsEngine
{
    Q_OBJECT

public:
    // The worker installed beside the running program, with the usual time limits.
    SherpaOnnxTtsEngineService(CacheManager &cacheManager, const KnownFolders &knownFolders);
    SherpaOnnxTtsEngineService(CacheManager &cacheManager, QString workerProgram, TtsTimeLimits limits = {},
                               QStringList workerArguments = {});
    ~SherpaOnnxTtsEngineService() override;

    // The worker executable installed beside the running program.
    static QString workerBeside(const KnownFolders &knownFolders);

    QCoro::Task<> initialize(VoiceModel voiceModel) override;
    QCoro::Task<ChunkSynthesisResult> synthesizeChunk(qint64 chunkIndex, qint64 documentId, QString text,
                                                      QString voiceId, double speed) override;
    QCoro::Task<ChunkSynthesisResult> synthesizeChunkInParts(qint64 chunkIndex, qint64 documentId, QString text,
                                                             QString voiceId, double speed, SynthesisPriority priority,
                                                             QPointer<ChunkAudioParts> parts) override;
    QCoro::Task<std::optional<QString>> readyAudio(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                   double speed) override;
    void dropLookAhead() override;
    void dropEverything() override;
    void knowVoice(const VoiceModel &voiceModel) override;
    bool preparesAhead() const override { return true; }
    // One piece of text straight to the worker, outside the queue and the cache.
    QCoro::Task<QString> synthesize(QString outputPath, QString text, double speed,
                                    TtsWorkerProtocol::Lexicon lexicon = {});

    // Where the pronunciation entries come from; none are applied without it. The source outlives
    // the service.
    void setPronunciations(PronunciationSource *source) { _pronunciations = source; }
    // What the voice is given for a chunk's text (after TtsTextPreprocessor) in that document.
    QCoro::Task<SpeechText> speechFor(qint64 documentId, QString text);

    // variant: SpeechText::signature, empty when no pronunciation entry matched.
    static QString _cacheKey(qint64 documentId, qint64 chunkIndex, const QString &voiceId, double speed,
                             const QString &variant = {});
    void _resetIsolateState();

    bool isInitialized() const { return _worker.isInitialized(); }
    std::optional<QString> currentModelId() const { return _worker.currentModelId(); }
    // The running worker's process id, or 0; lets tests end it behind the service's back.
    qint64 workerProcessId() const;

private:
    QCoro::Task<std::optional<QString>> _readyAudio(qint64 chunkIndex, qint64 documentId, QString voiceId, double speed,
                                                    QString variant);
    QCoro::Task<> _runJob(QPointer<ChunkSynthesisJob> job, QString key, qint64 chunkIndex, qint64 documentId,
                          SpeechText speech, QString voiceId, double speed);
    // The chunk's audio where the cache says, or in the temporary folder when the cache cannot take
    // it whole; its place and whether it is kept.
    QCoro::Task<CacheCheckResult> _makeAndPlace(QPointer<ChunkSynthesisJob> job, qint64 chunkIndex, qint64 documentId,
                                                SpeechText speech, QString voiceId, double speed, QStringList &written);

    CacheManager &_cacheManager;
    TtsWorkerClient _worker;
    SynthesisQueue _queue { _worker };
    ChunkAudioMaker _maker { _queue };
    QHash<QString, QString> _audioPathCache;
    QHash<QString, VoiceModel> _knownVoices; // by id: the voice each chunk is made in
    QHash<QString, QPointer<ChunkSynthesisJob>> _jobs; // by cache key
    PronunciationSource *_pronunciations = nullptr;
    // The text of the chunks asked for lately, by document and chunk: readyAudio() is asked without
    // the text, and which audio says a chunk now depends on the entries that match in it.
    QHash<QPair<qint64, qint64>, QString> _recentTexts;
};
