// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How a table is read aloud, for every format that has tables: each row one paragraph, its cells
// apart by a comma, so the voice pauses between cells and after each row. A data table of more
// than ten rows whose cells are mostly numbers is announced ("A table of 30 rows and 5 columns.")
// instead: read out it is a stream of figures nobody can hold. Pure; any thread.
class TableText
{
public:
    static constexpr qsizetype LargestReadDataTable = 10;

    // rows: the cells' texts, row by row (empty cells included, which count as columns).
    static QStringList paragraphs(const QList<QStringList> &rows);
    static QString announcement(qsizetype rows, qsizetype columns);
    // A cell a listener hears as a figure: digits and the marks figures are written with, no words.
    static bool isNumberCell(QStringView cell);
};
