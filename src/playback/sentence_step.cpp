// SPDX-License-Identifier: GPL-3.0-or-later
#include "sentence_step.h"

#include "playback/sentence_finder.h"
#include "playback/word_highlighter.h"

#include <algorithm>

std::optional<SentenceStep> SentenceStep::plan(const QString &text, qsizetype offset, int direction, bool firstChunk,
                                               const std::optional<Audio> &audio)
{
    const QList<qsizetype> starts = SentenceFinder::starts(text);
    if (starts.isEmpty())
        return std::nullopt;
    const QList<WordHighlighter::Range> words = WordHighlighter::words(text);
    QList<qint64> ends;
    if (audio)
        ends = audio->wordEnds.size() == words.size() ? audio->wordEnds
                                                      : WordHighlighter::estimatedEnds(text, audio->duration.count());
    // When the word at this offset begins in the audio playing.
    const auto timeOf = [&](qsizetype at) -> std::optional<std::chrono::milliseconds> {
        if (ends.size() != words.size() || at < audio->start)
            return std::nullopt;
        const auto word = std::find_if(words.cbegin(), words.cend(),
                                       [at](const WordHighlighter::Range &w) { return w.start >= at; });
        const qsizetype index = word - words.cbegin();
        // Just after the word before it ends, so that the highlight is already on it.
        return std::chrono::milliseconds(index > 0 ? ends.at(index - 1) + 1 : 0);
    };

    qsizetype current = std::upper_bound(starts.cbegin(), starts.cend(), offset) - starts.cbegin() - 1;
    current = std::max<qsizetype>(current, 0);
    qsizetype target = current + direction;
    if (direction < 0 && audio) {
        // Well into a sentence, back restarts it; near its start (or before its audio plays), it is
        // the sentence before.
        const auto begun = timeOf(starts.at(current));
        if (begun && audio->position - *begun >= RestartWithin)
            target = current;
    }
    if (target >= starts.size())
        return SentenceStep { .kind = Kind::nextChunk };
    if (target < 0) {
        if (!firstChunk)
            return SentenceStep { .kind = Kind::previousChunkEnd };
        target = 0;
    }
    const qsizetype destination = starts.at(target);
    if (audio && audio->seekable) {
        if (const auto at = timeOf(destination))
            return SentenceStep { .kind = Kind::seek, .offset = destination, .at = *at };
    }
    return SentenceStep { .kind = Kind::readFrom, .offset = destination };
}
