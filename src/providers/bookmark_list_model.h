// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/bookmark.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The open document's bookmarks in reading order, for the reader's bookmark list: the note, and
// where the bookmark stands ("Paragraph 12"). UI thread.
class BookmarkListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the reader")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        NoteRole = Qt::UserRole + 1,
        PlaceRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_bookmarks.size()); }
    const QList<Bookmark> &bookmarks() const { return _bookmarks; }
    void setBookmarks(QList<Bookmark> bookmarks);
    // "Paragraph 12", what the list shows under the note.
    static QString placeText(const Bookmark &bookmark);

signals:
    void countChanged();

private:
    QList<Bookmark> _bookmarks;
};
