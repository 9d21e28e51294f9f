// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// Where a step by sentence lands, worked out from the chunk's text and what is known of the audio
// playing: forward to the next sentence (the next chunk after the last); back to the start of the
// current one, or to the one before when it began less than RestartWithin ago (or its audio has not
// begun). A place inside audio already made is reached by a seek; anywhere else the chunk is read
// from there. Pure.
class SentenceStep
{
public:
    static constexpr std::chrono::milliseconds RestartWithin { 2000 };

    enum class Kind
    {
        seek, // to `at` in the audio playing
        readFrom, // the chunk from `offset`
        nextChunk,
        previousChunkEnd, // the last sentence of the chunk before
    };
    Kind kind = Kind::readFrom;
    qsizetype offset = 0;
    std::chrono::milliseconds at { 0 };

    // The audio of the chunk playing or paused, when its whole length is known.
    struct Audio
    {
        qsizetype start = 0; // where in the chunk it starts
        QList<qint64> wordEnds; // one per word of the whole chunk; empty when unknown
        std::chrono::milliseconds duration { 0 };
        std::chrono::milliseconds position { 0 };
        bool seekable = false; // whole in the player, not still arriving in parts
    };

    // None for a text without sentences.
    static std::optional<SentenceStep> plan(const QString &text, qsizetype offset, int direction, bool firstChunk,
                                            const std::optional<Audio> &audio);
};
