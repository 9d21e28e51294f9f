// SPDX-License-Identifier: GPL-3.0-or-later
#include "sentence_finder.h"

#include "utils/ecma_whitespace.h"

#include <algorithm>

namespace {

// Scans the text word by word, splitting at white space, and records a word's offset when the end
// of the word before it or the gap between them marks a break. startOf runs that scan afresh on
// every call and binary-searches the ascending result.
bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
}

bool closes(QChar c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == QChar(0x201D) || c == QChar(0x2019)
        || c == QChar(0x00BB);
}

} // namespace

QList<qsizetype> SentenceFinder::starts(const QString &text)
{
    QList<qsizetype> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isEcmaSpace(text.at(i)))
        ++i;
    if (i == n)
        return out;
    out << i;
    while (i < n) {
        if (isEcmaSpace(text.at(i))) {
            ++i;
            continue;
        }
        // One word, and whether it ends a sentence.
        while (i < n && !isEcmaSpace(text.at(i)))
            ++i;
        qsizetype last = i - 1;
        // A word made only of closing marks runs back to the space before it, which ends nothing;
        // index 0 is the floor.
        while (last > 0 && closes(text.at(last)))
            --last;
        const bool terminated = endsSentence(text.at(last));
        int newlines = 0;
        qsizetype next = i;
        for (; next < n && isEcmaSpace(text.at(next)); ++next)
            newlines += text.at(next) == u'\n' ? 1 : 0;
        if (next == n)
            break;
        // "Title\n\nbody" gives 0 and 7: a blank line breaks even before lower case.
        if (newlines >= 2 || (terminated && !text.at(next).isLower()))
            out << next;
        i = next;
    }
    return out;
}

qsizetype SentenceFinder::startOf(const QString &text, qsizetype offset)
{
    const QList<qsizetype> all = starts(text);
    // With starts 0 and 7, offset 6 gives 0 and offset 7 gives 7.
    const auto after = std::upper_bound(all.cbegin(), all.cend(), std::max<qsizetype>(offset, 0));
    return after == all.cbegin() ? (all.isEmpty() ? 0 : all.first()) : *(after - 1);
}
