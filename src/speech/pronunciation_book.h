// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_source.h"

#include <QHash>
#include <QObject>
#include <optional>

class DatabaseRepository;

// The pronunciation lists of the program: the global one and one per document, read from the
// database once and kept, saved whole on every change. The speech engine asks it for the entries
// of a document; the settings page and the reader change them through it. UI thread.
class PronunciationBook : public QObject, public PronunciationSource
{
    Q_OBJECT

public:
    // The document id that stands for the global list in listChanged().
    static constexpr qint64 GlobalList = -1;

    explicit PronunciationBook(DatabaseRepository &repository, QObject *parent = nullptr);

    QCoro::Task<PronunciationRules> rulesFor(qint64 documentId) override;

    // One list: the global one without a document. Empty when it cannot be read.
    QCoro::Task<PronunciationRules> list(std::optional<qint64> documentId);
    // Stores the list (fails with the repository's exception) and tells who listens.
    QCoro::Task<> save(std::optional<qint64> documentId, PronunciationRules rules);

signals:
    // A list was saved: GlobalList, or the document whose list it is.
    void listChanged(qint64 documentId);

private:
    QCoro::Task<PronunciationRules> _load(std::optional<qint64> documentId);

    DatabaseRepository &_repository;
    std::optional<PronunciationRules> _global;
    QHash<qint64, PronunciationRules> _documents;
};
