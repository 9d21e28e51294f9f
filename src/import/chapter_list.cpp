// SPDX-License-Identifier: GPL-3.0-or-later
#include "chapter_list.h"

#include "heading_finder.h"
#include "marked_pieces.h"

#include <algorithm>

// Turns heading marks into chapters placed by chunk and offset. Headings are guessed from the text
// only when the marks hold none, so those the document declares are not mixed with guessed ones.
TextMarks ChapterList::withHeadings(const QString &rawText, TextMarks marks)
{
    const bool hasHeadings = std::any_of(marks.cbegin(), marks.cend(),
                                         [](const TextMark &mark) { return mark.kind == TextMark::Kind::Heading; });
    if (!hasHeadings)
        marks += HeadingFinder::find(rawText);
    return marks;
}

QList<Chapter> ChapterList::chaptersOf(QStringView text, const QList<QStringView> &pieces, const TextMarks &marks)
{
    QList<Chapter> chapters;
    for (const TextMark &mark : marks) {
        if (mark.kind != TextMark::Kind::Heading)
            continue;
        QString title = mark.value.simplified();
        // A heading without a title of its own takes the text it spans, if that range lies within
        // the text; one still blank makes no chapter.
        if (title.isEmpty() && mark.end > mark.start && mark.end <= text.size())
            title = text.sliced(mark.start, mark.end - mark.start).toString().simplified();
        if (title.isEmpty())
            continue;
        const MarkedPieces::Place place = MarkedPieces::placeOf(text, pieces, mark.start);
        Chapter chapter;
        chapter.ordinal = chapters.size();
        chapter.level = std::max(1, mark.level);
        chapter.title = title;
        chapter.chunkIndex = place.chunkIndex;
        chapter.charOffset = place.charOffset;
        chapters.append(std::move(chapter));
    }
    // Marks may come out of reading order. The stable sort keeps headings at the same place in the
    // order of their marks.
    std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter &a, const Chapter &b) {
        return a.chunkIndex != b.chunkIndex ? a.chunkIndex < b.chunkIndex : a.charOffset < b.charOffset;
    });
    // The ordinals given above followed the marks, so they are numbered again from 0 after
    // sorting.
    for (qsizetype i = 0; i < chapters.size(); ++i)
        chapters[i].ordinal = i;
    return chapters;
}
