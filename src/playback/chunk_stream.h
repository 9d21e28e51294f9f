// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/tts_engine.h"
#include "utils/settlement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// The part files of the chunks being played, each counted by the streams that hold it: a chunk
// restarted while it is still being made receives the parts made so far again, so a file goes
// only when its last holder lets go. One per chunk feeder. UI thread.
class PartFiles
{
public:
    void hold(const QString &path);
    void release(const QStringList &paths);

private:
    QHash<QString, int> _holders;
};

// A chunk whose synthesis is played part by part while it runs. Its parts belong to the feeder,
// which removes them once they are no longer played (the whole file stays in the cache).
class ChunkStream
{
public:
    ChunkAudioParts parts;
    QStringList texts; // what each part says, for the length estimate while parts are missing
    QString chunkText; // the chunk as shown, to match the engine's word times to its words
    QList<std::chrono::milliseconds> durations; // of the parts made so far
    int appended = 0; // parts given to the player, the first (loaded) included
    bool done = false;
    bool retired = false;
    std::optional<ChunkSynthesisResult> result;
    std::exception_ptr error;
    QElapsedTimer stopwatch;
    Wakeup progressed; // a part came, or the synthesis ended

    // Starts making the chunk: speech is its text as the engine reads it.
    static std::shared_ptr<ChunkStream> start(TtsEngine &engine, std::shared_ptr<PartFiles> files, qint64 documentId,
                                              qint64 chunkIndex, const QString &chunkText, const QString &speech,
                                              const QString &voiceId, double speed);

    // Nobody plays it any more: its parts go as soon as the synthesis has ended.
    void retire();

    // Until the first part exists, or the synthesis ended without parts (audio made whole or failed).
    static QCoro::Task<> firstPart(std::shared_ptr<ChunkStream> stream);

    // The length of the whole chunk: exact once every part is made, estimated before from the
    // text made so far, so that the highlight moves at about the right pace until it is known.
    std::optional<std::chrono::milliseconds> length() const;
    // The chunk's position, given the part playing and the position in it.
    std::chrono::milliseconds positionIn(int part, std::chrono::milliseconds partPosition) const;
    // Made parts not yet given to the player, or parts still to be made.
    bool hasMoreToPlay() const { return !done || appended < parts.paths.size(); }

private:
    static QCoro::Task<> _run(std::shared_ptr<ChunkStream> stream, QCoro::Task<ChunkSynthesisResult> synthesis);

    std::shared_ptr<PartFiles> _files;
};
