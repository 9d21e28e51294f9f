// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_engine_service.h"

#include "speech/audio_plausibility.h"
#include "speech/pronunciation_applier.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "worker_protocol/wav_writer.h"
#include "worker_protocol/word_times.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

TtsSynthesisException shutDown()
{
    return TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
}

TtsSynthesisException notWritten(const QString &path)
{
    return TtsSynthesisException(QStringLiteral("Failed to write WAV file to %1: the disk may be full, and not even "
                                                "the temporary folder could take this passage's audio.")
                                     .arg(path));
}

void removeFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}

// The engine timed the words it was given; the highlight wants the words of the text. Without a
// file it can trust, the highlight estimates, so a file that cannot be mapped is removed.
void rewriteWordTimes(const SpeechText &speech, const QString &wavPath, bool kept)
{
    const std::string path = WordTimes::pathFor(QFile::encodeName(wavPath).toStdString());
    const auto spoken = WordTimes::read(path);
    if (!spoken)
        return;
    const auto mapped = speech.wordTimesForOriginal(*spoken);
    if (!mapped
        || !WordTimes::write(path, *mapped, kept ? WholeFile::Lifetime::kept : WholeFile::Lifetime::transient)) {
        qCWarning(lcSpeech) << "the word times could not be matched to the text; the highlight estimates";
        QFile::remove(QFile::decodeName(QByteArray::fromStdString(path)));
    }
}

} // namespace

SherpaOnnxTtsEngineService::SherpaOnnxTtsEngineService(CacheManager &cacheManager, QString workerProgram,
                                                       TtsTimeLimits limits, QStringList workerArguments)
    : _cacheManager(cacheManager)
    , _worker(std::move(workerProgram), limits, std::move(workerArguments))
{
}

SherpaOnnxTtsEngineService::SherpaOnnxTtsEngineService(CacheManager &cacheManager, const KnownFolders &knownFolders)
    : SherpaOnnxTtsEngineService(cacheManager, workerBeside(knownFolders))
{
}

SherpaOnnxTtsEngineService::~SherpaOnnxTtsEngineService()
{
    // Every job stops at its next step and finds the service gone; those who await a job are not
    // resumed, since the job goes with the service (they are being taken down with it).
    for (const auto &job : std::as_const(_jobs)) {
        if (job)
            job->cancelled = true;
    }
}

QString SherpaOnnxTtsEngineService::workerBeside(const KnownFolders &knownFolders)
{
    return QDir(knownFolders.executableFolder()).filePath(QStringLiteral("quillwave-tts-worker"));
}

qint64 SherpaOnnxTtsEngineService::workerProcessId() const
{
    return _worker.processId();
}

QString SherpaOnnxTtsEngineService::_cacheKey(qint64 documentId, qint64 chunkIndex, const QString &voiceId,
                                              double speed, const QString &variant)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(documentId)
        .arg(chunkIndex)
        .arg(SpeedValidator::format(speed), voiceId, variant);
}

QCoro::Task<SpeechText> SherpaOnnxTtsEngineService::speechFor(qint64 documentId, QString text)
{
    if (!_pronunciations)
        co_return SpeechText::unchanged(text);
    const PronunciationRules rules = co_await _pronunciations->rulesFor(documentId);
    co_return PronunciationApplier::apply(text, rules);
}

void SherpaOnnxTtsEngineService::_resetIsolateState()
{
    _worker.reset();
}

void SherpaOnnxTtsEngineService::knowVoice(const VoiceModel &voiceModel)
{
    _knownVoices.insert(voiceModel.id, voiceModel);
}

QCoro::Task<> SherpaOnnxTtsEngineService::initialize(VoiceModel voiceModel)
{
    _knownVoices.insert(voiceModel.id, voiceModel);
    co_await _worker.initialize(std::move(voiceModel));
}

QCoro::Task<QString> SherpaOnnxTtsEngineService::synthesize(QString outputPath, QString text, double speed,
                                                            TtsWorkerProtocol::Lexicon lexicon)
{
    co_return co_await _worker.synthesize(std::move(outputPath), std::move(text), speed, WholeFile::Lifetime::kept,
                                          std::move(lexicon));
}

QCoro::Task<ChunkSynthesisResult> SherpaOnnxTtsEngineService::synthesizeChunk(qint64 chunkIndex, qint64 documentId,
                                                                              QString text, QString voiceId,
                                                                              double speed)
{
    co_return co_await synthesizeChunkInParts(chunkIndex, documentId, std::move(text), std::move(voiceId), speed,
                                              SynthesisPriority::listener, nullptr);
}

QCoro::Task<std::optional<QString>> SherpaOnnxTtsEngineService::readyAudio(qint64 chunkIndex, qint64 documentId,
                                                                           QString voiceId, double speed)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    QString variant;
    if (_pronunciations) {
        const PronunciationRules rules = co_await _pronunciations->rulesFor(documentId);
        if (!self)
            co_return std::nullopt;
        if (!rules.isEmpty()) {
            // Which audio says the chunk depends on its text; a chunk not seen lately is not ready
            // as far as we know, and asking for it with its text finds it.
            const auto text = _recentTexts.constFind({ documentId, chunkIndex });
            if (text == _recentTexts.constEnd())
                co_return std::nullopt;
            variant = PronunciationApplier::apply(*text, rules).signature;
        }
    }
    co_return co_await _readyAudio(chunkIndex, documentId, voiceId, speed, variant);
}

QCoro::Task<std::optional<QString>> SherpaOnnxTtsEngineService::_readyAudio(qint64 chunkIndex, qint64 documentId,
                                                                            QString voiceId, double speed,
                                                                            QString variant)
{
    const QString key = _cacheKey(documentId, chunkIndex, voiceId, speed, variant);
    if (const auto remembered = _audioPathCache.constFind(key); remembered != _audioPathCache.constEnd()) {
        // The audio cache may have been cleared since; a missing file is made again.
        if (QFileInfo(*remembered).isFile())
            co_return *remembered;
        _audioPathCache.remove(key);
    }
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const auto cached = co_await _cacheManager.getAudioPath(chunkIndex, documentId, voiceId, speed, variant);
    if (cached && self)
        _audioPathCache.insert(key, *cached);
    co_return cached;
}

QCoro::Task<ChunkSynthesisResult> SherpaOnnxTtsEngineService::synthesizeChunkInParts(qint64 chunkIndex,
                                                                                     qint64 documentId, QString text,
                                                                                     QString voiceId, double speed,
                                                                                     SynthesisPriority priority,
                                                                                     QPointer<ChunkAudioParts> parts)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const SpeechText speech = co_await speechFor(documentId, text);
    if (!self)
        throw shutDown();
    if (_recentTexts.size() > 64)
        _recentTexts.clear();
    _recentTexts.insert({ documentId, chunkIndex }, text);
    const QString variant = speech.signature;
    if (const auto ready = co_await _readyAudio(chunkIndex, documentId, voiceId, speed, variant)) {
        // A file cached before implausible audio was refused is made again rather than replayed.
        // Measured against what the voice was given: a skipped passage is rightly not heard.
        const auto problem = AudioPlausibility::problemWith(speech.text, *ready, speed);
        if (!problem)
            co_return ChunkSynthesisResult::forAudio(*ready);
        qCWarning(lcSpeech) << "dropping implausible cached audio:" << *problem;
        QFile::remove(*ready);
        if (self)
            _audioPathCache.remove(_cacheKey(documentId, chunkIndex, voiceId, speed, variant));
    }
    if (!self)
        throw shutDown();

    // One synthesis per chunk, voice and speed: a request for a chunk already being made (by the
    // look-ahead, typically) joins it and lends it its priority, if that is higher.
    const QString key = _cacheKey(documentId, chunkIndex, voiceId, speed, variant);
    QPointer<ChunkSynthesisJob> job = _jobs.value(key);
    if (job && job->abandoned)
        job = nullptr;
    const bool fresh = !job;
    if (fresh) {
        job = new ChunkSynthesisJob(this);
        job->priority = priority;
        // A chunk read from inside is keyed "{voiceId}~from{offset}": the voice is the part before.
        if (const auto known = _knownVoices.constFind(voiceId.section(u'~', 0, 0)); known != _knownVoices.constEnd())
            job->voice = *known;
        _jobs.insert(key, job);
    } else if (int(priority) < int(job->priority)) {
        job->priority = priority;
    }
    if (priority == SynthesisPriority::listener)
        job->cancelled = false;
    if (parts) {
        job->receivers << parts;
        for (const QString &path : std::as_const(job->parts)) {
            parts->paths << path;
            emit parts->partReady(path);
        }
        connect(job, &ChunkSynthesisJob::partReady, parts, [parts](const QString &path) {
            parts->paths << path;
            emit parts->partReady(path);
        });
    }
    // A listener waits for nobody's leftovers: a worker busy only with parts nobody wants any more
    // (of the chunk just left, or made at an old setting) is started afresh.
    if (priority == SynthesisPriority::listener && _queue.abandonUnwantedWork())
        qCInfo(lcSpeech) << "the worker was making audio nobody wants any more: started afresh";
    if (fresh)
        job->run = _runJob(job, key, chunkIndex, documentId, speech, voiceId, speed);
    if (!job)
        throw shutDown();
    if (!job->done)
        co_await qCoro(job.get(), &ChunkSynthesisJob::finished);
    if (!job)
        throw shutDown();
    if (job->error)
        std::rethrow_exception(job->error);
    co_return *job->result;
}

void SherpaOnnxTtsEngineService::dropLookAhead()
{
    // Look-ahead for the old position, voice or speed is no longer wanted; what a listener asked
    // for before is still finished (and cached), but after everything asked for from now on.
    for (const auto &job : std::as_const(_jobs)) {
        if (!job)
            continue;
        // A chunk someone plays from its parts is finished, whatever its priority; one whose player
        // gave it up is not.
        const bool played = std::any_of(job->receivers.cbegin(), job->receivers.cend(),
                                        [](const QPointer<ChunkAudioParts> &parts) { return parts && parts->wanted; });
        if (job->receivers.isEmpty() ? job->priority == SynthesisPriority::lookAhead : !played)
            job->cancelled = true;
        if (job->priority == SynthesisPriority::listener)
            job->priority = SynthesisPriority::lookAhead;
    }
    _queue.dropUnwanted();
}

void SherpaOnnxTtsEngineService::dropEverything()
{
    for (const auto &job : std::as_const(_jobs)) {
        if (job)
            job->cancelled = true;
    }
    // What the worker has in hand of them is given up when the listener asks for the chunk at the
    // new setting (see synthesizeChunkInParts), not before: it may ask for the same audio again.
    _queue.dropUnwanted();
}

QCoro::Task<> SherpaOnnxTtsEngineService::_runJob(QPointer<ChunkSynthesisJob> job, QString key, qint64 chunkIndex,
                                                  qint64 documentId, SpeechText speech, QString voiceId, double speed)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    QStringList written; // parts on disk, removed here unless a listener plays them
    try {
        const CacheCheckResult placed
            = co_await _makeAndPlace(job, chunkIndex, documentId, speech, voiceId, speed, written);
        if (!self || !job)
            throw shutDown();
        // Audio far too short for its text (speech data gone under the worker) is refused, not cached.
        if (const auto problem = AudioPlausibility::problemWith(speech.text, placed.path, speed)) {
            qCWarning(lcSpeech) << "refusing implausible audio:" << *problem;
            QFile::remove(placed.path);
            throw TtsSynthesisException(QStringLiteral("The voice produced far too little audio for this passage, so "
                                                       "it was not kept. Its speech data may be missing or damaged: "
                                                       "choose another voice, or restart Quillwave."));
        }
        if (!speech.signature.isEmpty())
            rewriteWordTimes(speech, placed.path, placed.isCacheable);
        if (placed.isCacheable) {
            _audioPathCache.insert(key, placed.path);
            CacheManager::removeOtherVariants(placed.path);
        }
        job->result = ChunkSynthesisResult::forAudio(placed.path, !placed.isCacheable);
    } catch (...) {
        if (job)
            job->error = std::current_exception();
    }
    if (!job || job->receivers.isEmpty())
        removeFiles(written);
    if (self && _jobs.value(key) == job)
        _jobs.remove(key);
    if (job) {
        job->done = true;
        emit job->finished();
        job->deleteLater();
    }
}

QCoro::Task<CacheCheckResult> SherpaOnnxTtsEngineService::_makeAndPlace(QPointer<ChunkSynthesisJob> job,
                                                                        qint64 chunkIndex, qint64 documentId,
                                                                        SpeechText speech, QString voiceId,
                                                                        double speed, QStringList &written)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const QString &variant = speech.signature;
    CacheCheckResult target
        = co_await _cacheManager.getOutputPathWithCacheCheck(chunkIndex, documentId, voiceId, speed, variant);
    if (!self || !job)
        throw shutDown();
    // Entries that skip everything the chunk says leave the voice nothing to say: a moment of
    // silence stands for the chunk, so reading goes on to the next.
    if (!std::any_of(speech.text.cbegin(), speech.text.cend(), [](QChar c) { return c.isLetterOrNumber(); })
        && !speech.signature.isEmpty()) {
        const std::vector<int16_t> silence(16000 / 4, 0);
        if (!WavWriter::writePcm16Wave(QFile::encodeName(target.path).toStdString(), 16000, silence.data(),
                                       silence.size()))
            throw notWritten(target.path);
        co_return target;
    }
    std::optional<WavJoiner> joined;
    bool cacheRefused = false;
    try {
        joined = co_await _maker.make(job, target.path, speech.text, speed, written, speech.lexicon);
    } catch (const TtsSynthesisException &e) {
        // A full disk: reading goes on from the temporary folder, and the file is not kept. Only
        // before any part was heard, so no part is ever played twice.
        if (!target.isCacheable || !job || !job->parts.isEmpty() || !ChunkAudioMaker::isWriteFailure(e))
            throw;
        qCWarning(lcSpeech) << "the audio cache cannot be written, using the temporary folder:" << e.message();
        cacheRefused = true;
    }
    if (cacheRefused) {
        if (!self || !job)
            throw shutDown();
        target
            = { co_await _cacheManager.getTemporaryOutputPath(chunkIndex, documentId, voiceId, speed, variant), false };
        if (!self || !job)
            throw shutDown();
        joined = co_await _maker.make(job, target.path, speech.text, speed, written, speech.lexicon);
    }
    if (!self || !job)
        throw shutDown();
    if (joined && !joined->write(QFile::encodeName(target.path).toStdString())) {
        // The parts were made (and perhaps heard already), but the disk cut their joined file short:
        // nothing is kept from it, and the same audio goes to the temporary folder instead.
        if (!target.isCacheable)
            throw notWritten(target.path);
        qCWarning(lcSpeech) << "the joined audio could not be written whole to the cache, using the temporary folder:"
                            << target.path;
        target
            = { co_await _cacheManager.getTemporaryOutputPath(chunkIndex, documentId, voiceId, speed, variant), false };
        if (!self || !job)
            throw shutDown();
        if (!joined->write(QFile::encodeName(target.path).toStdString()))
            throw notWritten(target.path);
    }
    co_return target;
}
