// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_text.h"

#include <algorithm>

namespace {

// Letters and digits, folded: how the highlight matches an engine's tokens to the words of a text.
bool isKey(QChar c)
{
    return c.isLetterOrNumber();
}

QString keyOf(QStringView text)
{
    QString out;
    for (const QChar c : text) {
        if (isKey(c))
            out += c.toCaseFolded();
    }
    return out;
}

} // namespace

SpeechText SpeechText::unchanged(const QString &text)
{
    SpeechText out;
    out.original = text;
    out.text = text;
    if (!text.isEmpty())
        out.pieces.append({ 0, text.size(), 0, text.size(), false });
    return out;
}

std::pair<qsizetype, qsizetype> SpeechText::originalRange(qsizetype spokenStart, qsizetype spokenEnd) const
{
    spokenStart = std::clamp<qsizetype>(spokenStart, 0, text.size());
    spokenEnd = std::clamp<qsizetype>(spokenEnd, spokenStart, text.size());
    const auto at = [&](qsizetype position, bool isEnd) -> qsizetype {
        // The piece that holds the position (for an end, the one that holds the character before it).
        for (const Piece &piece : pieces) {
            const qsizetype from = piece.spokenStart;
            const qsizetype to = piece.spokenStart + piece.spokenLength;
            const bool inside = isEnd ? (position > from && position <= to) : (position >= from && position < to);
            if (!inside)
                continue;
            if (piece.replaced)
                return isEnd ? piece.originalStart + piece.originalLength : piece.originalStart;
            return piece.originalStart + (position - from);
        }
        return isEnd ? original.size() : (position >= text.size() ? original.size() : 0);
    };
    if (spokenStart == spokenEnd) {
        const qsizetype point = at(spokenStart, false);
        return { point, point };
    }
    return { at(spokenStart, false), at(spokenEnd, true) };
}

std::optional<std::vector<WordTimes::Word>>
SpeechText::wordTimesForOriginal(const std::vector<WordTimes::Word> &words) const
{
    // For each letter or digit of the spoken text, how many of the original's letters and digits
    // have been said once it is.
    QList<qsizetype> saidAfter;
    qsizetype said = 0;
    for (const Piece &piece : pieces) {
        const QStringView spoken = QStringView(text).sliced(piece.spokenStart, piece.spokenLength);
        if (!piece.replaced) {
            for (const QChar c : spoken) {
                if (isKey(c))
                    saidAfter.append(++said);
            }
            continue;
        }
        // The match counts as said with the last letter of its spoken form, so that its highlight
        // lasts until all of that is said.
        const qsizetype before = said;
        said += keyOf(QStringView(original).sliced(piece.originalStart, piece.originalLength)).size();
        const qsizetype first = saidAfter.size();
        for (const QChar c : spoken) {
            if (isKey(c))
                saidAfter.append(before);
        }
        if (saidAfter.size() > first)
            saidAfter.last() = said;
    }

    QString tokenKeys;
    QList<qsizetype> tokenEnds;
    for (const auto &word : words) {
        tokenKeys += keyOf(QString::fromStdString(word.text));
        tokenEnds.append(tokenKeys.size());
    }
    if (tokenKeys != keyOf(text))
        return std::nullopt;

    const QString originalKeys = keyOf(original);
    std::vector<WordTimes::Word> out;
    out.reserve(words.size());
    qsizetype done = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const qsizetype spokenEnd = tokenEnds.at(qsizetype(i));
        qsizetype reached = spokenEnd > 0 ? saidAfter.at(spokenEnd - 1) : 0;
        if (i + 1 == words.size())
            reached = originalKeys.size();
        reached = std::max(reached, done);
        out.push_back({ originalKeys.mid(done, reached - done).toStdString(), words[i].endMs });
        done = reached;
    }
    return out;
}
