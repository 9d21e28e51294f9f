// SPDX-License-Identifier: GPL-3.0-or-later
#include "word_highlighter.h"

#include "utils/ecma_whitespace.h"
#include "utils/logging.h"
#include "worker_protocol/word_times.h"

#include <QFile>
#include <algorithm>

namespace {

// Letters and digits only, folded, so that "Don't," and "dont" compare equal.
void appendKey(QString &out, const QString &token)
{
    for (const QChar c : token) {
        if (c.isLetterOrNumber())
            out += c.toCaseFolded();
    }
}

// Without word times a word weighs its length, plus the pause after a sentence or a clause.
QList<qint64> estimateWeights(const QString &text, const QList<WordHighlighter::Range> &ranges)
{
    QList<qint64> weights;
    for (const WordHighlighter::Range &range : ranges) {
        const QChar last = text.at(range.start + range.length - 1);
        qint64 weight = range.length;
        if (last == u'.' || last == u'!' || last == u'?')
            weight += 4;
        else if (last == u',' || last == u';' || last == u':' || last == QChar(0x2014) || last == QChar(0x2013))
            weight += 2;
        weights.append(weight);
    }
    return weights;
}

} // namespace

QList<WordHighlighter::Range> WordHighlighter::words(const QString &text)
{
    QList<Range> out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (isEcmaSpace(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !isEcmaSpace(text.at(i)))
            ++i;
        out.append({ start, i - start });
    }
    return out;
}

std::optional<WordHighlighter::Range> WordHighlighter::highlightedWord(const QString &text, qint64 positionMs,
                                                                       qint64 durationMs, const QList<qint64> &wordEnds)
{
    const QList<Range> ranges = words(text);
    if (ranges.isEmpty())
        return std::nullopt;

    if (!wordEnds.isEmpty() && wordEnds.size() == ranges.size()) {
        // The word being spoken is the first one whose end is still ahead; after the last word's
        // end (trailing silence) the last word stays lit.
        const auto ahead = std::upper_bound(wordEnds.cbegin(), wordEnds.cend(), std::max<qint64>(positionMs, 0));
        return ranges.at(std::min<qsizetype>(ahead - wordEnds.cbegin(), ranges.size() - 1));
    }

    if (durationMs <= 0)
        return std::nullopt;
    const QList<qint64> weights = estimateWeights(text, ranges);
    qint64 sum = 0;
    for (const qint64 weight : weights)
        sum += weight;
    const double fraction = std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
    const double target = fraction * double(sum);
    qint64 running = 0;
    for (qsizetype w = 0; w < ranges.size(); ++w) {
        running += weights.at(w);
        if (double(running) >= target)
            return ranges.at(w);
    }
    return ranges.last();
}

QList<qint64> WordHighlighter::estimatedEnds(const QString &text, qint64 durationMs)
{
    const QList<Range> ranges = words(text);
    const QList<qint64> weights = estimateWeights(text, ranges);
    qint64 sum = 0;
    for (const qint64 weight : weights)
        sum += weight;
    QList<qint64> ends;
    if (sum == 0 || durationMs <= 0)
        return ends;
    qint64 running = 0;
    for (const qint64 weight : weights) {
        running += weight;
        ends.append(durationMs * running / sum);
    }
    return ends;
}

QList<qint64> WordHighlighter::wordEnds(const QString &text, const QString &wordTimesPath)
{
    if (wordTimesPath.isEmpty())
        return {};
    const auto timed = WordTimes::read(QFile::encodeName(wordTimesPath).toStdString());
    if (!timed)
        return {};

    // Both sides as one string of letters and digits: where each spoken token's characters end
    // and where each word of the text ends in that string.
    QString spoken;
    QList<qsizetype> tokenEndsAt;
    for (const auto &token : *timed) {
        appendKey(spoken, QString::fromStdString(token.text));
        tokenEndsAt.append(spoken.size());
    }
    QString written;
    QList<qint64> ends;
    qsizetype token = 0;
    qint64 lastEnd = 0;
    for (const Range &range : words(text)) {
        appendKey(written, text.mid(range.start, range.length));
        // A word with no letters or digits (a dash) ends with the word before it.
        while (token < tokenEndsAt.size() && tokenEndsAt.at(token) < written.size())
            ++token;
        if (written.size() > 0 && token < timed->size())
            lastEnd = std::max<qint64>(lastEnd, timed->at(size_t(token)).endMs);
        ends.append(lastEnd);
    }
    if (spoken != written) {
        qCDebug(lcPlayback) << "word times do not match the text; estimating the highlight";
        return {};
    }
    return ends;
}
