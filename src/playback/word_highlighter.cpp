// SPDX-License-Identifier: GPL-3.0-or-later
#include "word_highlighter.h"

#include "utils/ecma_whitespace.h"

#include <QList>
#include <algorithm>

std::optional<WordHighlighter::Range> WordHighlighter::highlightedWord(const QString &text, qint64 positionMs,
                                                                       qint64 durationMs)
{
    if (durationMs <= 0)
        return std::nullopt;

    QList<Range> words;
    QList<qint64> weights;
    qint64 sum = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (isEcmaSpace(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !isEcmaSpace(text.at(i)))
            ++i;
        const QChar last = text.at(i - 1);
        qint64 weight = i - start;
        if (last == u'.' || last == u'!' || last == u'?')
            weight += 4;
        else if (last == u',' || last == u';' || last == u':' || last == QChar(0x2014) || last == QChar(0x2013))
            weight += 2;
        words.append({ start, i - start });
        weights.append(weight);
        sum += weight;
    }
    if (words.isEmpty() || sum == 0)
        return std::nullopt;

    const double fraction = std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
    const double target = fraction * double(sum);
    qint64 running = 0;
    for (qsizetype w = 0; w < words.size(); ++w) {
        running += weights.at(w);
        if (double(running) >= target)
            return words.at(w);
    }
    return words.last();
}
