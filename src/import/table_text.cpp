// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_text.h"

// Joins each row's non-empty cells into one line while counting cells and figures, then lets those
// counts choose between returning the lines and a single announcement.
QStringList TableText::paragraphs(const QList<QStringList> &rows)
{
    QStringList lines;
    qsizetype columns = 0, cells = 0, numberCells = 0;
    for (const QStringList &row : rows) {
        columns = std::max(columns, row.size());
        QString line;
        for (const QString &cell : row) {
            if (cell.isEmpty())
                continue;
            ++cells;
            numberCells += isNumberCell(cell);
            if (!line.isEmpty()) {
                const QChar last = line.back();
                // "Total:" and "5" become "Total: 5", not "Total:, 5".
                const bool marked
                    = last == u'.' || last == u',' || last == u';' || last == u':' || last == u'!' || last == u'?';
                line += marked ? QStringLiteral(" ") : QStringLiteral(", ");
            }
            line += cell;
        }
        if (!line.isEmpty())
            lines.append(line);
    }
    // Blank rows and empty cells stay out of both tests. Exactly half figures, say 20 of 40 cells,
    // is still read out.
    if (lines.size() > LargestReadDataTable && numberCells * 2 > cells)
        return { announcement(lines.size(), columns) };
    return lines;
}

QString TableText::announcement(qsizetype rows, qsizetype columns)
{
    return QStringLiteral("A table of %1 rows and %2 columns.").arg(rows).arg(columns);
}

bool TableText::isNumberCell(QStringView cell)
{
    bool digit = false;
    for (const QChar c : cell) {
        if (c.isDigit())
            digit = true;
        else if (c.isLetter() && c != u'e' && c != u'E') // 1.5e-3
            return false;
    }
    // Without a digit, "-" or a lone "e" is no figure, though neither was rejected above; "-3.5 %"
    // is one.
    return digit;
}
