// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_text_splitter.h"

#include <algorithm>

namespace {

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026';
}

bool isClauseMark(QChar c)
{
    return c == u',' || c == u';' || c == u':' || c == u'\u2013' || c == u'\u2014' || c == u')';
}

// Where to cut text[from, from + limit): just after the last space that follows a sentence end, else
// a clause mark, else any space, in the latter two thirds of the window; else at the limit.
qsizetype cutWithin(const QString &text, qsizetype from, qsizetype limit)
{
    const qsizetype end = from + limit;
    const qsizetype earliest = from + limit / 3;
    qsizetype clause = -1, space = -1;
    for (qsizetype i = end - 1; i > earliest; --i) {
        if (!text[i].isSpace())
            continue;
        // Skip closing quotes and brackets after the mark: «"Stop!" she said».
        qsizetype mark = i - 1;
        while (mark > from
               && (text[mark] == u'"' || text[mark] == u'\'' || text[mark] == u'\u201d' || text[mark] == u'\u2019'
                   || text[mark] == u')'))
            --mark;
        if (isSentenceEnd(text[mark]))
            return i + 1;
        if (clause < 0 && isClauseMark(text[mark]))
            clause = i + 1;
        if (space < 0)
            space = i + 1;
    }
    if (clause > 0)
        return clause;
    if (space > 0)
        return space;
    return end;
}

} // namespace

QStringList SpeechTextSplitter::split(const QString &text)
{
    QStringList parts;
    QString carry;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype limit = std::clamp<qsizetype>(position, FirstPartLimit, PartLimit);
        const qsizetype rest = text.size() - position;
        // A tail hardly longer than the limit stays whole rather than leaving a scrap.
        const qsizetype length = rest <= limit + limit / 4 ? rest : cutWithin(text, position, limit) - position;
        const QString part = carry + text.mid(position, length);
        position += length;
        carry.clear();
        // Spaces and marks alone make no sound (the engine would fail on them): they join a part
        // with words.
        if (std::any_of(part.begin(), part.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            parts << part;
        else if (!parts.isEmpty())
            parts.last() += part;
        else
            carry = part;
    }
    if (!carry.isEmpty())
        parts << carry;
    return parts;
}
