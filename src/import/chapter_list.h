// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/chapter.h"
#include "text_mark.h"

#include <QList>
#include <QStringView>

// A document's table of contents made from its heading marks. Stateless; any thread.
class ChapterList
{
public:
    // The marks as the extractor gave them when they hold a heading; else with the headings the
    // text shows by itself (HeadingFinder) added: a document without a table of contents.
    static TextMarks withHeadings(const QString &rawText, TextMarks marks);
    // The chapters of the heading marks, in order, placed in the chunks made from `pieces` (ranges
    // of `text`, in which the marks' positions are). A heading's title is its mark's value, else
    // its text. Two headings at one place are both kept (a part and its first chapter).
    static QList<Chapter> chaptersOf(QStringView text, const QList<QStringView> &pieces, const TextMarks &marks);
};
