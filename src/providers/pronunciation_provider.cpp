// SPDX-License-Identifier: GPL-3.0-or-later
#include "pronunciation_provider.h"

#include "playback/reading_session.h"
#include "speech/pronunciation_book.h"
#include "speech/pronunciation_list.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace {

// Keeps a global pronunciation list and the shown document's list as two models, and edits,
// imports and exports them. An edit copies the rules out of a model, changes the copy and hands
// the whole list to _save, which updates that model at once and stores the list in a background
// task; saved() follows when storing succeeds. Loading goes through _load, which starts with the
// constructor and runs again at each showDocument. Refusals and failed saves are told through the
// one message text.
bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'\'' || c == QChar(0x2019) || c == u'-';
}

} // namespace

int PronunciationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows. The count property reads this with the
    // default, invalid parent.
    return parent.isValid() ? 0 : int(_rules.size());
}

QVariant PronunciationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rules.size())
        return {};
    const PronunciationRule &rule = _rules.at(index.row());
    switch (role) {
    case FindRole:
        return rule.find;
    case MatchRole:
        // The enums leave as plain numbers, the same ones addEntry takes back for match and
        // action.
        return int(rule.match);
    case CaseSensitiveRole:
        return rule.caseSensitive;
    case ActionRole:
        return int(rule.action);
    case ReplacementRole:
        return rule.replacement;
    // A view that knows only the standard display role gets the same line as one that asks for the
    // summary.
    case Qt::DisplayRole:
    case SummaryRole:
        return summaryOf(rule);
    case DetailRole:
        return detailOf(rule);
    default:
        return {};
    }
}

QHash<int, QByteArray> PronunciationListModel::roleNames() const
{
    return { { FindRole, "find" },
             { MatchRole, "match" },
             { CaseSensitiveRole, "caseSensitive" },
             { ActionRole, "action" },
             { ReplacementRole, "replacement" },
             { SummaryRole, "summary" },
             { DetailRole, "detail" } };
}

void PronunciationListModel::setRules(const PronunciationRules &rules)
{
    // An equal list ends here without a reset, so reloading a list that has not changed does not
    // disturb the views.
    if (rules == _rules)
        return;
    // Compared before the assignment, because afterwards both sizes are the same.
    const bool countChanges = rules.size() != _rules.size();
    // The whole list is swapped, so the rows are reset instead of being inserted or removed
    // singly. The assignment has to stay between begin and end.
    beginResetModel();
    _rules = rules;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

QString PronunciationListModel::summaryOf(const PronunciationRule &rule)
{
    switch (rule.action) {
    case PronunciationRule::Action::say:
        return rule.find + QStringLiteral(" → ") + rule.replacement;
    case PronunciationRule::Action::ipa:
        return rule.find + QStringLiteral(" → /") + rule.replacement + QStringLiteral("/");
    case PronunciationRule::Action::cmu:
        return rule.find + QStringLiteral(" → [") + rule.replacement + QStringLiteral("]");
    case PronunciationRule::Action::skip:
        return rule.find + QStringLiteral(" → (skipped)");
    }
    // Reached only by an action outside the four cases; the entry then shows as its bare find
    // text.
    return rule.find;
}

QString PronunciationListModel::detailOf(const PronunciationRule &rule)
{
    // Three parts, always in the order match, case, action: a whole-word rule that ignores case
    // and skips gives "Whole word · any case · not said".
    QStringList parts;
    switch (rule.match) {
    case PronunciationRule::Match::word:
        parts << QStringLiteral("Whole word");
        break;
    case PronunciationRule::Match::text:
        parts << QStringLiteral("Text anywhere");
        break;
    case PronunciationRule::Match::regex:
        parts << QStringLiteral("Regular expression");
        break;
    }
    parts << (rule.caseSensitive ? QStringLiteral("case matters") : QStringLiteral("any case"));
    switch (rule.action) {
    case PronunciationRule::Action::say:
        parts << QStringLiteral("respelling");
        break;
    case PronunciationRule::Action::ipa:
        parts << QStringLiteral("IPA phonemes");
        break;
    case PronunciationRule::Action::cmu:
        parts << QStringLiteral("CMU phones");
        break;
    case PronunciationRule::Action::skip:
        parts << QStringLiteral("not said");
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

PronunciationProvider::PronunciationProvider(PronunciationBook &book, ReadingSession *session, QObject *parent)
    : QObject(parent)
    , _book(book)
    , _session(session)
{
    // Document 0 makes _load stop after the global list, so that list is fetched before any
    // document is shown.
    GuardedTask::start(_load(0), { lcModels, QStringLiteral("Failed to load the pronunciations: ") });
}

QCoro::Task<> PronunciationProvider::_load(qint64 documentId)
{
    // The provider can be destroyed while a read is awaited. The pointer turns null then, and no
    // member may be touched after a wait until it has been checked.
    QPointer<PronunciationProvider> self(this);
    if (!_globalLoaded) {
        const PronunciationRules global = co_await _book.list(std::nullopt);
        if (!self)
            co_return;
        // Set only once the read has come back, so a read that throws leaves it false and the next
        // showDocument tries again.
        _globalLoaded = true;
        _global.setRules(global);
    }
    if (documentId <= 0)
        co_return;
    const PronunciationRules own = co_await _book.list(documentId);
    // Another document may have been shown during the wait. With 5 shown and then 7, the late
    // answer for 5 finds _documentId at 7 and is dropped.
    if (self && _documentId == documentId)
        _document.setRules(own);
}

void PronunciationProvider::showDocument(qint64 documentId)
{
    if (documentId != _documentId) {
        _documentId = documentId;
        // Emptied before the signal, so the old entries never stand under the new id while the new
        // list is being read.
        _document.setRules({});
        emit documentIdChanged();
    }
    // Also run when the id is unchanged, which reads that document's list again.
    GuardedTask::start(_load(documentId), { lcModels, QStringLiteral("Failed to load the pronunciations: ") });
}

void PronunciationProvider::_setMessage(const QString &message)
{
    if (message == _message)
        return;
    _message = message;
    emit messageChanged();
}

void PronunciationProvider::clearMessage()
{
    _setMessage({});
}

void PronunciationProvider::_save(bool forDocument, PronunciationRules rules)
{
    (forDocument ? _document : _global).setRules(rules);
    // No owner means the global list, as in _load. The id is fixed here, so a later showDocument
    // cannot send these rules to another document.
    const std::optional<qint64> owner = forDocument ? std::optional(_documentId) : std::nullopt;
    QPointer<PronunciationProvider> self(this);
    // The lambda takes what it needs as parameters, not captures: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. The book is passed by reference and has to outlive the task.
    GuardedTask::start(
        [](QPointer<PronunciationProvider> self, PronunciationBook &book, std::optional<qint64> owner,
           PronunciationRules rules) -> QCoro::Task<> {
            co_await book.save(owner, rules);
            if (self)
                emit self->saved();
        }(self, _book, owner, rules),
        { lcModels, QStringLiteral("The pronunciations could not be saved: "), this,
          [this](const QString &text) { _setMessage(text); } });
}

bool PronunciationProvider::addEntry(bool forDocument, const QString &find, int match, bool caseSensitive, int action,
                                     const QString &replacement)
{
    // Only ids above 0 name a document, so without one there is no list to add to.
    if (forDocument && _documentId <= 0) {
        _setMessage(QStringLiteral("Open a document to give it pronunciations of its own."));
        return false;
    }
    PronunciationRule rule;
    // Taken as given, spaces included, unlike the word in pronounceAs, which is trimmed.
    rule.find = find;
    // Numbers from the screen are brought into the enum's range before the cast: 7 becomes 2, and
    // -1 becomes 0.
    rule.match = PronunciationRule::Match(std::clamp(match, 0, 2));
    rule.caseSensitive = caseSensitive;
    rule.action = PronunciationRule::Action(std::clamp(action, 0, 3));
    // A skipped entry says nothing, so text left in the replacement field is not kept with it.
    rule.replacement = rule.action == PronunciationRule::Action::skip ? QString() : replacement.trimmed();
    // Checked before the list is copied, so a refused entry changes neither the model nor the
    // store.
    if (const auto problem = rule.problem()) {
        _setMessage(QStringLiteral("This entry cannot be used: %1.").arg(*problem));
        return false;
    }
    PronunciationRules rules = (forDocument ? _document : _global).rules();
    // Added at the end with no search for an entry of the same text; pronounceAs is the one that
    // replaces.
    rules << rule;
    _setMessage({});
    _save(forDocument, rules);
    return true;
}

void PronunciationProvider::removeEntry(bool forDocument, int row)
{
    // A copy, because setRules compares the new list with the model's own to see whether anything
    // changed.
    PronunciationRules rules = (forDocument ? _document : _global).rules();
    if (row < 0 || row >= rules.size())
        return;
    rules.removeAt(row);
    _save(forDocument, rules);
}

bool PronunciationProvider::pronounceAs(const QString &word, int action, const QString &replacement, bool everywhere)
{
    const bool forDocument = !everywhere;
    if (forDocument && _documentId <= 0) {
        _setMessage(QStringLiteral("Open a document to give it pronunciations of its own."));
        return false;
    }
    PronunciationRule rule;
    rule.find = word.trimmed();
    rule.match = PronunciationRule::Match::word;
    rule.action = PronunciationRule::Action(std::clamp(action, 0, 3));
    rule.replacement = rule.action == PronunciationRule::Action::skip ? QString() : replacement.trimmed();
    if (const auto problem = rule.problem()) {
        _setMessage(QStringLiteral("This pronunciation cannot be used: %1.").arg(*problem));
        return false;
    }
    // A word said anew replaces what its list said of it before, where it stood.
    PronunciationRules rules = (forDocument ? _document : _global).rules();
    bool replaced = false;
    for (PronunciationRule &existing : rules) {
        // Only a whole-word entry that ignores case counts as the same word. "hermione" replaces
        // an entry for "Hermione", while text, regex and case-sensitive entries stay. The search
        // ends at the first match.
        if (existing.match == PronunciationRule::Match::word && !existing.caseSensitive
            && existing.find.compare(rule.find, Qt::CaseInsensitive) == 0) {
            existing = rule;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        rules << rule;
    _setMessage({});
    _save(forDocument, rules);

    // Heard at once: the chunk being read is read again, with the entry.
    if (_session && _session->isReading() && _session->currentDocumentId()) {
        const qint64 documentId = *_session->currentDocumentId();
        // A global entry can matter to whatever is being read; a document's entry matters only
        // when that document is the one being read.
        if (everywhere || documentId == _documentId) {
            QPointer<ReadingSession> session = _session;
            QPointer<PronunciationProvider> self(this);
            auto replay = [](QPointer<PronunciationProvider> self, QPointer<ReadingSession> session,
                             qint64 documentId) -> QCoro::Task<> {
                // After the list is stored, so the chunk is made with it.
                co_await qCoro(self.get(), &PronunciationProvider::saved);
                // The reading may have stopped or moved to another document while the list was
                // stored, and then nothing is replayed. The chunk index is read only now, so it is
                // the chunk reached by this time.
                if (session && session->isReading() && session->currentDocumentId() == documentId)
                    co_await session->play(documentId, session->currentState().currentChunkIndex);
            };
            GuardedTask::start(replay(self, session, documentId),
                               { lcModels, QStringLiteral("Failed to read the passage again: ") });
        }
    }
    return true;
}

bool PronunciationProvider::importList(bool forDocument, const QUrl &file)
{
    if (forDocument && _documentId <= 0) {
        _setMessage(QStringLiteral("Open a document to give it pronunciations of its own."));
        return false;
    }
    // A file URL gives its local path; anything else is tried as its own text, so a bare path
    // without a scheme works too.
    QFile in(file.isLocalFile() ? file.toLocalFile() : file.toString());
    if (!in.open(QIODevice::ReadOnly)) {
        _setMessage(QStringLiteral("The file could not be read: %1.").arg(in.errorString()));
        return false;
    }
    const QString text = QString::fromUtf8(in.readAll());
    const auto parsed = PronunciationList::parse(text, PronunciationList::detect(text));
    QString said = parsed.rules.size() == 1 ? QStringLiteral("Added 1 entry.")
                                            : QStringLiteral("Added %1 entries.").arg(parsed.rules.size());
    if (!parsed.problems.isEmpty())
        said += QStringLiteral(" Left out:\n") + parsed.problems.join(u'\n');
    // Told before the empty check, so a file with no usable entry still gets "Added 0 entries."
    // and its list of problems.
    _setMessage(said);
    if (parsed.rules.isEmpty())
        return false;
    // Imported rules go after the ones already there, and duplicates are not merged.
    _save(forDocument, (forDocument ? _document : _global).rules() + parsed.rules);
    return true;
}

bool PronunciationProvider::exportList(bool forDocument, const QUrl &file)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile out(file.isLocalFile() ? file.toLocalFile() : file.toString());
    const QByteArray bytes = PronunciationList::write((forDocument ? _document : _global).rules()).toUtf8();
    // The order matters: open, then write every byte, then commit. The first step that fails stops
    // the rest, and its error text goes into the message.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        _setMessage(QStringLiteral("The list could not be written: %1.").arg(out.errorString()));
        return false;
    }
    _setMessage({});
    return true;
}

QString PronunciationProvider::wordAt(const QString &text, int position)
{
    // A position equal to the length is allowed, as for a caret behind the last character.
    if (position < 0 || position > text.size())
        return {};
    qsizetype start = position;
    qsizetype end = position;
    // Grows both ways from the position, so a caret just behind a word still finds it: position 5
    // in "don't stop" gives "don't".
    while (start > 0 && isWordPart(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordPart(text.at(end)))
        ++end;
    // Not the quote or the hyphen around a word.
    while (start < end && !text.at(start).isLetterOrNumber())
        ++start;
    // With the loop above, "'tis-" becomes "tis", and a run of hyphens alone shrinks to nothing.
    while (end > start && !text.at(end - 1).isLetterOrNumber())
        --end;
    return text.mid(start, end - start);
}
