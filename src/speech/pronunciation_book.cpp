// SPDX-License-Identifier: GPL-3.0-or-later
#include "pronunciation_book.h"

#include "models/app_exception.h"
#include "speech/pronunciation_list.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QPointer>

// Serves pronunciation lists from memory, going to the repository when no copy is kept and
// replacing the copy after a successful save. rulesFor() joins the document's list and then the
// global one through list(), which falls back to _load(). A failed read gives an empty result that
// is not kept.
PronunciationBook::PronunciationBook(DatabaseRepository &repository, QObject *parent)
    : QObject(parent)
    , _repository(repository)
{
}

QCoro::Task<PronunciationRules> PronunciationBook::rulesFor(qint64 documentId)
{
    PronunciationRules rules = co_await list(documentId);
    rules += co_await list(std::nullopt);
    co_return rules;
}

QCoro::Task<PronunciationRules> PronunciationBook::list(std::optional<qint64> documentId)
{
    if (!documentId && _global) {
        const PronunciationRules kept = *_global;
        co_return kept;
    }
    if (documentId) {
        // Tested by presence and not by content, so a document whose kept list is empty is not
        // read again.
        if (const auto kept = _documents.constFind(*documentId); kept != _documents.constEnd()) {
            const PronunciationRules rules = *kept;
            co_return rules;
        }
    }
    co_return co_await _load(documentId);
}

QCoro::Task<PronunciationRules> PronunciationBook::_load(std::optional<qint64> documentId)
{
    // The book may be destroyed while the read is pending. Members are touched only if this
    // pointer is still set; the parsed rules are returned either way.
    QPointer<PronunciationBook> self(this);
    QString stored;
    try {
        stored = co_await _repository.getPronunciationList(documentId);
    } catch (const std::exception &e) {
        // Reading aloud goes on without the entries; the next request tries again.
        qCWarning(lcSpeech) << "the pronunciation list could not be read:" << textOf(e);
        co_return PronunciationRules {};
    }
    const auto parsed = PronunciationList::parse(stored);
    for (const QString &problem : parsed.problems)
        qCWarning(lcSpeech) << "a stored pronunciation entry is left out:" << problem;
    if (self) {
        if (documentId)
            _documents.insert(*documentId, parsed.rules);
        else
            _global = parsed.rules;
    }
    co_return parsed.rules;
}

QCoro::Task<> PronunciationBook::save(std::optional<qint64> documentId, PronunciationRules rules)
{
    QPointer<PronunciationBook> self(this);
    // A failed write throws here, before the kept list changes or listeners are told.
    co_await _repository.savePronunciationList(documentId, PronunciationList::write(rules));
    if (!self)
        co_return;
    if (documentId)
        _documents.insert(*documentId, rules);
    else
        _global = rules;
    emit listChanged(documentId.value_or(GlobalList));
}
