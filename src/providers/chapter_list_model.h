// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/chapter.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The open document's table of contents for the contents panel: one row per chapter in order, with
// its title, its nesting level and whether reading is in it now. The current chapter is the last
// one that starts at or before the position being read. UI thread.
class ChapterListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the reader")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentChanged)

public:
    enum Role
    {
        TitleRole = Qt::UserRole + 1,
        LevelRole,
        CurrentRole,
        ChunkIndexRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_chapters.size()); }
    int currentIndex() const { return _current; }
    QString currentTitle() const;
    const QList<Chapter> &chapters() const { return _chapters; }

    void setChapters(QList<Chapter> chapters);
    // Moves the current chapter to the one holding this position (-1 before the first chapter).
    void setPosition(qint64 chunkIndex, qint64 charOffset);
    // The chapter that holds the position, or -1 before the first one (or without chapters).
    static int chapterAt(const QList<Chapter> &chapters, qint64 chunkIndex, qint64 charOffset);

signals:
    void countChanged();
    void currentChanged();

private:
    QList<Chapter> _chapters;
    int _current = -1;
    qint64 _chunkIndex = 0;
    qint64 _charOffset = 0;
};
