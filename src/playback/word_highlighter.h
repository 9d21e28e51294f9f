// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <optional>

// Which word of a chunk is being spoken. With the word times a voice reports, exactly: the first
// word that has not ended yet. Without them, estimated from the elapsed audio time: words weigh
// their length, plus 4 after a sentence end and 2 after a clause break, and the highlight moves
// through the weights in proportion to position / duration.
class WordHighlighter
{
public:
    struct Range
    {
        qsizetype start = 0; // UTF-16 offset of the word in the text
        qsizetype length = 0; // UTF-16 length of the word
        friend bool operator==(const Range &, const Range &) = default;
    };

    // The whitespace-separated words of a chunk's text.
    static QList<Range> words(const QString &text);

    // No range when there is nothing to highlight (no duration, no words). wordEnds, when it has
    // one entry per word of text, gives the exact word; otherwise the estimate is used.
    static std::optional<Range> highlightedWord(const QString &text, qint64 positionMs, qint64 durationMs,
                                                const QList<qint64> &wordEnds = {});

    // The end of each word of text when its audio lasts durationMs, by the estimate above; for
    // audio that starts inside a chunk, whose words must be placed before it is made whole.
    static QList<qint64> estimatedEnds(const QString &text, qint64 durationMs);

    // The end of each word of text (milliseconds) from the word-times file the worker wrote beside
    // a chunk's WAV file. The engine read the speech form of the text, whose tokens may differ a
    // little (a dash split off, punctuation stripped); the two are matched by their letters and
    // digits. Empty when the file is missing, unreadable, or does not match the text.
    static QList<qint64> wordEnds(const QString &text, const QString &wordTimesPath);
};
