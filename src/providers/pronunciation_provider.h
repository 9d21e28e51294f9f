// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_rule.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class PronunciationBook;
class ReadingSession;

// One pronunciation list as rows for a screen: what is found, how, and what is said instead, with
// a one-line summary ("Hermione → her my oh nee"). UI thread.
class PronunciationListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the pronunciation model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role
    {
        FindRole = Qt::UserRole + 1,
        MatchRole,
        CaseSensitiveRole,
        ActionRole,
        ReplacementRole,
        SummaryRole,
        DetailRole,
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const PronunciationRules &rules() const { return _rules; }
    void setRules(const PronunciationRules &rules);

    // "Hermione → her my oh nee", "[sic] → (skipped)".
    static QString summaryOf(const PronunciationRule &rule);
    // "Whole word · any case · respelling".
    static QString detailOf(const PronunciationRule &rule);

signals:
    void countChanged();

private:
    PronunciationRules _rules;
};

// The pronunciation lists as the settings page and the reader see them: the global list, the list
// of the document being read, adding and removing entries (a malformed one is refused with a
// plain message), import and export of files, and "Pronounce as…" from the text, heard at once in
// the chunk being read. Reached from the settings model. UI thread.
class PronunciationProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(PronunciationListModel *globalEntries READ globalEntries CONSTANT)
    Q_PROPERTY(PronunciationListModel *documentEntries READ documentEntries CONSTANT)
    // The document whose list documentEntries shows; 0 for none.
    Q_PROPERTY(qint64 documentId READ documentId NOTIFY documentIdChanged)
    // Why the last change was refused, or what an import left out; empty otherwise.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    // The kinds of match and of action, in the order the screens list them (PronunciationRule's).
    PronunciationProvider(PronunciationBook &book, ReadingSession *session, QObject *parent = nullptr);

    PronunciationListModel *globalEntries() { return &_global; }
    PronunciationListModel *documentEntries() { return &_document; }
    qint64 documentId() const { return _documentId; }
    QString message() const { return _message; }

    // Shows the document's list in documentEntries (and loads the global list once).
    Q_INVOKABLE void showDocument(qint64 documentId);
    // Adds an entry at the end of the global list or of the shown document's; false (and a
    // message) when it cannot be used. match and action are PronunciationRule's enums as numbers.
    Q_INVOKABLE bool addEntry(bool forDocument, const QString &find, int match, bool caseSensitive, int action,
                              const QString &replacement);
    Q_INVOKABLE void removeEntry(bool forDocument, int row);
    // "Pronounce as…": the word, said as `replacement` (a respelling, IPA, CMU phones; nothing to
    // skip it), in the shown document or everywhere. An entry for the same word in that list is
    // replaced. The chunk being read of that document is read again from its start, so it is
    // heard at once. False (and a message) when refused.
    Q_INVOKABLE bool pronounceAs(const QString &word, int action, const QString &replacement, bool everywhere);
    // Adds the good entries of a list file (any of the formats we read) to a list; says how many
    // and which lines were refused. Returns whether anything was added.
    Q_INVOKABLE bool importList(bool forDocument, const QUrl &file);
    // Writes a list in our own format; false (and a message) when the file cannot be written.
    Q_INVOKABLE bool exportList(bool forDocument, const QUrl &file);
    Q_INVOKABLE void clearMessage();

    // The word of text at position (UTF-16): letters, digits, apostrophes and hyphens inside a word;
    // empty between words.
    Q_INVOKABLE static QString wordAt(const QString &text, int position);

signals:
    void documentIdChanged();
    void messageChanged();
    // A list was stored (after add, remove, import, "Pronounce as…").
    void saved();

private:
    void _setMessage(const QString &message);
    void _save(bool forDocument, PronunciationRules rules);
    QCoro::Task<> _load(qint64 documentId);

    PronunciationBook &_book;
    QPointer<ReadingSession> _session;
    PronunciationListModel _global;
    PronunciationListModel _document;
    qint64 _documentId = 0;
    QString _message;
    bool _globalLoaded = false;
};
