// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/playback_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// What the listening benchmarks share: prose to read, waiting on the event loop, medians, and
// where each chunk's audio began on the wall clock.
namespace benchlisten {

// Sentences of a story, from the seed-th on, cut near `length` characters at a word, ending in a
// full stop.
inline QString paragraph(int length, int seed)
{
    static const QStringList sentences {
        "The old lighthouse keeper climbed the spiral stairs every evening, counting each step aloud.",
        "Beyond the harbour, fishing boats rocked gently on the grey water, their lanterns flickering.",
        "She had read the letter three times before she understood what it truly meant for all of them.",
        "Nobody in the village remembered a winter as long, or a spring that arrived so suddenly.",
        "In the morning the market filled with voices, and the smell of bread drifted along the square.",
        "He folded the map carefully, as if the roads it showed might change while nobody was looking.",
    };
    QString text;
    for (int i = seed; text.size() < length; ++i)
        text += sentences[i % sentences.size()] + QLatin1Char(' ');
    text = text.left(length);
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    return text.left(space > length / 2 ? space : length).trimmed() + QLatin1Char('.');
}

inline void spinUntil(const std::function<bool()> &condition, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Where each chunk's audio began on the wall clock (the earliest wall time minus position of the
// positions published while it plays: a position is never newer than its tick), and its length.
struct AudioClock
{
    std::map<qint64, double> origin; // chunk → ms
    std::map<qint64, double> length; // chunk → duration, ms

    void record(const PlaybackState &state, double wallMs)
    {
        if (state.status != PlaybackStatus::playing || !state.duration)
            return;
        const double position = double(state.position.count());
        const double duration = double(state.duration->count());
        length[state.currentChunkIndex] = duration;
        // Positions at the very start and end are set by hand, not read from the audio clock.
        if (position <= 0 || position >= duration)
            return;
        const double at = wallMs - position;
        auto found = origin.find(state.currentChunkIndex);
        if (found == origin.end() || at < found->second)
            origin[state.currentChunkIndex] = at;
    }
};

} // namespace benchlisten
