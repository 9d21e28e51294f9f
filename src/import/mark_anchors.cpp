// SPDX-License-Identifier: GPL-3.0-or-later
#include "mark_anchors.h"

#include "utils/unicode_trim.h"

#include <algorithm>

// Writes mark positions into the text as characters and reads them back, so that they move with
// edits made in between. Both embed and take order the boundaries through _boundaries, so the k-th
// anchor found is matched to the k-th boundary; that holds only while the marks are unchanged and
// no anchor is lost or reordered. takeAnchors removes anchors and folds white space in one pass,
// and take then assigns the offsets and trims the ranges.
QList<std::pair<qsizetype, qsizetype>> MarkAnchors::_boundaries(const TextMarks &marks)
{
    QList<std::pair<qsizetype, qsizetype>> points;
    points.reserve(marks.size() * 2);
    for (qsizetype i = 0; i < marks.size(); ++i) {
        points.append({ marks[i].start, i * 2 });
        points.append({ std::max(marks[i].start, marks[i].end), i * 2 + 1 });
    }
    // Stable, because touching marks share a position and a start must stay before its own end.
    // Marks (0,3) and (3,5) give (0,0), (3,1), (3,2), (5,3).
    std::stable_sort(points.begin(), points.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return points;
}

QString MarkAnchors::embed(QString text, const TextMarks &marks)
{
    if (marks.isEmpty())
        return text;
    const auto points = _boundaries(marks);
    QString out;
    out.reserve(text.size() + points.size());
    qsizetype next = 0;
    // Runs one step past the last character, so a mark ending at text.size() still gets its
    // anchor.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        while (next < points.size() && points[next].first <= i) {
            out.append(QChar(Anchor));
            ++next;
        }
        if (i < text.size() && text[i].unicode() != Anchor)
            out.append(text[i]);
    }
    return out;
}

QList<qsizetype> MarkAnchors::takeAnchors(QString &text)
{
    QList<qsizetype> anchors;
    if (!text.contains(QChar(Anchor)))
        return anchors;
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *dst = begin;
    // Pulls back anchors left beyond the output when trailing space is dropped. Offsets ascend, so
    // the scan from the back can stop at the first that fits.
    const auto clampAnchors = [&] {
        const qsizetype size = dst - begin;
        for (qsizetype k = anchors.size() - 1; k >= 0 && anchors[k] > size; --k)
            anchors[k] = size;
    };
    // The output never runs ahead of the input, so the text is rewritten where it lies.
    for (const char16_t *src = begin, *end = begin + text.size(); src != end; ++src) {
        const char16_t c = *src;
        if (c == Anchor) {
            anchors.append(dst - begin);
        } else if (c == u'\n') {
            // A paragraph break: no space before it, never more than one, none at the start.
            while (dst != begin && isUnicodeTrimSpace(dst[-1]) && dst[-1] != u'\n')
                --dst;
            // With "a", space, anchor, newline, the anchor was noted at 2; dropping the space
            // moves it to 1, before the newline.
            clampAnchors();
            const bool atBreak = dst - begin >= 2 && dst[-1] == u'\n' && dst[-2] == u'\n';
            if (dst != begin && !atBreak)
                *dst++ = c;
        } else if (isUnicodeTrimSpace(c)) {
            if (dst != begin && !isUnicodeTrimSpace(dst[-1]))
                *dst++ = c;
        } else {
            *dst++ = c;
        }
    }
    while (dst != begin && isUnicodeTrimSpace(dst[-1]))
        --dst;
    clampAnchors();
    text.truncate(dst - begin);
    return anchors;
}

void MarkAnchors::take(QString &text, TextMarks &marks)
{
    if (marks.isEmpty())
        return;
    const auto points = _boundaries(marks);
    const QList<qsizetype> anchors = takeAnchors(text);
    // Stays 0 when no anchor survived, which leaves every mark empty at the start.
    qsizetype last = 0;
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (k < anchors.size())
            last = anchors[k];
        TextMark &mark = marks[points[k].second / 2];
        if (points[k].second % 2 == 0)
            mark.start = last;
        else
            mark.end = std::max(mark.start, last);
    }
    // A range covers words: white space at its ends stays outside it.
    for (TextMark &mark : marks) {
        if (mark.end <= mark.start)
            continue;
        while (mark.start < mark.end && isUnicodeTrimSpace(text[mark.start].unicode()))
            ++mark.start;
        while (mark.end > mark.start && isUnicodeTrimSpace(text[mark.end - 1].unicode()))
            --mark.end;
    }
}
