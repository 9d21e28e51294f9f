// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// Which word of a chunk is being spoken, estimated from the elapsed audio time: words weigh their
// length, plus 4 after a sentence end and 2 after a clause break, and the highlight moves through
// the weights in proportion to position / duration.
class WordHighlighter
{
public:
    struct Range
    {
        qsizetype start = 0; // UTF-16 offset of the word in the text
        qsizetype length = 0; // UTF-16 length of the word
        friend bool operator==(const Range &, const Range &) = default;
    };

    // No range when there is nothing to highlight (no duration, no words).
    static std::optional<Range> highlightedWord(const QString &text, qint64 positionMs, qint64 durationMs);
};
