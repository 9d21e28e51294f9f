// SPDX-License-Identifier: GPL-3.0-or-later
#include "chapter_list_model.h"

#include <algorithm>

// Serves a document's chapters as flat rows and tracks which one holds the reading position.
// setChapters and setPosition both find the current row through chapterAt, and the last position
// is kept so that either may be called first.
int ChapterListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_chapters.size());
}

QVariant ChapterListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _chapters.size())
        return {};
    const Chapter &chapter = _chapters[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return chapter.title;
    case LevelRole:
        return int(chapter.level);
    case CurrentRole:
        return index.row() == _current;
    case ChunkIndexRole:
        return int(chapter.chunkIndex);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChapterListModel::roleNames() const
{
    return {
        { TitleRole, "title" }, { LevelRole, "level" }, { CurrentRole, "current" }, { ChunkIndexRole, "chunkIndex" }
    };
}

QString ChapterListModel::currentTitle() const
{
    return _current >= 0 ? _chapters[_current].title : QString();
}

int ChapterListModel::chapterAt(const QList<Chapter> &chapters, qint64 chunkIndex, qint64 charOffset)
{
    // Needs chapters sorted by chunk, then offset. It finds the first chapter starting after the
    // position and steps back one: with starts (0,0), (3,0) and (3,40), position (3,10) finds row
    // 2 and gives 1.
    const auto after = std::upper_bound(chapters.cbegin(), chapters.cend(), std::pair(chunkIndex, charOffset),
                                        [](const std::pair<qint64, qint64> &position, const Chapter &chapter) {
                                            return position < std::pair(chapter.chunkIndex, chapter.charOffset);
                                        });
    return int(after - chapters.cbegin()) - 1;
}

void ChapterListModel::setChapters(QList<Chapter> chapters)
{
    if (chapters == _chapters)
        return;
    beginResetModel();
    _chapters = std::move(chapters);
    // Worked out inside the reset, so views never pair the new chapters with the old row.
    _current = chapterAt(_chapters, _chunkIndex, _charOffset);
    endResetModel();
    emit countChanged();
    emit currentChanged();
}

void ChapterListModel::setPosition(qint64 chunkIndex, qint64 charOffset)
{
    // Stored even when the chapter stays the same, since setChapters uses it.
    _chunkIndex = chunkIndex;
    _charOffset = charOffset;
    const int current = chapterAt(_chapters, chunkIndex, charOffset);
    if (current == _current)
        return;
    const int previous = _current;
    _current = current;
    // One row loses the mark and the other gains it; -1 stands for no row.
    for (const int row : { previous, current })
        if (row >= 0)
            emit dataChanged(index(row), index(row), { CurrentRole });
    emit currentChanged();
}
