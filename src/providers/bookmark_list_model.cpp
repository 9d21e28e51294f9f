// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookmark_list_model.h"

// Shows a list of bookmarks as a flat model in which a row number is the position in the list.
// setBookmarks replaces the whole list inside a model reset, and data reads notes and places from
// it.
int BookmarkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_bookmarks.size());
}

QString BookmarkListModel::placeText(const Bookmark &bookmark)
{
    // Chunk indexes count from 0 and the text from 1: index 11 gives "Paragraph 12".
    return QStringLiteral("Paragraph %1").arg(bookmark.chunkIndex + 1);
}

QVariant BookmarkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _bookmarks.size())
        return {};
    const Bookmark &bookmark = _bookmarks[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NoteRole:
        return bookmark.note;
    case PlaceRole:
        return placeText(bookmark);
    default:
        return {};
    }
}

QHash<int, QByteArray> BookmarkListModel::roleNames() const
{
    return { { NoteRole, "note" }, { PlaceRole, "place" } };
}

void BookmarkListModel::setBookmarks(QList<Bookmark> bookmarks)
{
    // An unchanged list causes no reset, which would cost views their selection.
    if (bookmarks == _bookmarks)
        return;
    const bool countMoved = bookmarks.size() != _bookmarks.size();
    beginResetModel();
    _bookmarks = std::move(bookmarks);
    endResetModel();
    if (countMoved)
        emit countChanged();
}
