// SPDX-License-Identifier: GPL-3.0-or-later
#include "paragraph_languages.h"

#include "speech/language_identifier.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace {

// A declaration stands unless the guessed text is mostly in other languages: enough guessed text to
// judge (a few paragraphs), and less than this share of it in the declared language.
constexpr qsizetype EnoughGuessedText = 400;
constexpr double DeclaredShareLeft = 0.10;

// A stretch of text looked at as one, past the first PieceByPieceText, and how much of its head and
// of its tail the guesser reads.
constexpr qsizetype StretchText = 4000;
constexpr qsizetype StretchSample = 500;

bool isSentenceMark(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u'\u2026': // …
    case u'\u3002': // 。
    case u'\uFF01': // ！
    case u'\uFF1F': // ？
        return true;
    default:
        return false;
    }
}

bool isCloser(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case u'\u00BB': // »
    case u'\u2019':
    case u'\u201C': // “ closes a German quotation
    case u'\u201D':
        return true;
    default:
        return false;
    }
}

struct Run
{
    qsizetype begin = 0; // in the piece
    qsizetype end = 0;
    QString language;
};

} // namespace

QString ParagraphLanguages::normalizedCode(const QString &tag)
{
    const QString primary = tag.trimmed().section(QRegularExpression(QStringLiteral("[-_@.]")), 0, 0).toLower();
    // Undetermined, several, none, or not coded: no language to read in.
    if (primary.size() < 2 || primary.size() > 3 || primary == u"und" || primary == u"mul" || primary == u"zxx"
        || primary == u"mis")
        return {};
    for (const QChar c : primary) {
        if (c < u'a' || c > u'z')
            return {};
    }
    const QLocale::Language language = QLocale::codeToLanguage(primary, QLocale::AnyLanguageCode);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return primary.size() == 2 ? QString() : primary;
    const QString twoLetter = QLocale::languageToCode(language, QLocale::ISO639Part1);
    return twoLetter.isEmpty() ? QLocale::languageToCode(language, QLocale::ISO639Part3) : twoLetter;
}

QList<QStringView> ParagraphLanguages::sentences(QStringView piece)
{
    QList<QStringView> out;
    const auto add = [&](qsizetype begin, qsizetype end) {
        const QStringView sentence = piece.sliced(begin, end - begin).trimmed();
        if (!sentence.isEmpty())
            out.append(sentence);
    };
    qsizetype begin = 0;
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (piece[i] == u'\n') {
            add(begin, i);
            begin = i + 1;
            continue;
        }
        if (!isSentenceMark(piece[i]))
            continue;
        qsizetype end = i + 1;
        while (end < n && (isSentenceMark(piece[end]) || isCloser(piece[end])))
            ++end;
        if (end < n && !piece[end].isSpace())
            continue;
        add(begin, end);
        begin = end;
        i = end - 1;
    }
    add(begin, n);
    return out;
}

ParagraphLanguages::Result ParagraphLanguages::assign(const QList<QStringView> &pieces, const QString &declaredLanguage,
                                                      const LanguageIdentifier *identifier, Cutting cutting)
{
    Result result;
    result.pieces.reserve(pieces.size());
    result.languages.reserve(pieces.size());
    QHash<QString, qsizetype> guessedText;
    // Pieces the guesser could not decide between a few languages: piece index → those languages.
    QHash<qsizetype, QStringList> undecided;

    // Past the first stretch, a stretch of pieces that reads as the language just before (looked at
    // by its head and its tail, so that a change inside it shows) takes that language whole.
    const auto tookStretch = [&](qsizetype &next) {
        const QString running = result.languages.isEmpty() ? QString() : result.languages.last();
        if (running.isEmpty())
            return false;
        qsizetype end = next;
        qsizetype size = 0;
        while (end < pieces.size() && size < StretchText)
            size += pieces[end++].size();
        if (end - next < 2)
            return false;
        QString head;
        for (qsizetype i = next; i < end && head.size() < StretchSample; ++i)
            head += pieces[i].toString() + u'\n';
        QString tail;
        for (qsizetype i = end - 1; i >= next && tail.size() < StretchSample; --i)
            tail.prepend(pieces[i].toString() + u'\n');
        const QStringList guesses = identifier->candidates(head.left(StretchSample) + tail.right(StretchSample));
        if (guesses != QStringList { running })
            return false;
        for (; next < end; ++next) {
            result.pieces.append(pieces[next]);
            result.languages.append(running);
        }
        guessedText[running] += size;
        return true;
    };

    qsizetype guessedOneByOne = 0;
    for (qsizetype next = 0; next < pieces.size();) {
        if (identifier && guessedOneByOne >= PieceByPieceText && tookStretch(next))
            continue;
        const QStringView piece = pieces[next++];
        guessedOneByOne += piece.size();
        if (!identifier) {
            result.pieces.append(piece);
            result.languages.append(QString());
            continue;
        }
        // Runs of sentences in one language; sentences too short to guess go with the run they
        // are in (or the first run, before any is known).
        QList<Run> runs;
        const QList<QStringView> pieceSentences
            = cutting == Cutting::betweenSentences && piece.size() >= 2 * LanguageIdentifier::MinimumLength
            ? sentences(piece)
            : QList<QStringView>();
        // One sentence is guessed below as the whole piece.
        if (pieceSentences.size() > 1) {
            for (const QStringView sentence : pieceSentences) {
                const qsizetype begin = sentence.data() - piece.data();
                const qsizetype end = begin + sentence.size();
                const QString language = identifier->identify(sentence);
                if (runs.isEmpty()) {
                    runs.append({ 0, end, language });
                } else if (!language.isEmpty() && !runs.last().language.isEmpty() && language != runs.last().language) {
                    runs.last().end = begin;
                    runs.append({ begin, end, language });
                } else {
                    runs.last().end = end;
                    if (runs.last().language.isEmpty())
                        runs.last().language = language;
                }
            }
        }
        if (runs.size() > 1) {
            runs.last().end = piece.size();
            for (const Run &run : runs) {
                const QStringView part = piece.sliced(run.begin, run.end - run.begin).trimmed();
                if (part.isEmpty())
                    continue;
                result.pieces.append(part);
                result.languages.append(run.language);
                guessedText[run.language] += part.size();
            }
            continue;
        }
        // One language at most: the whole piece gives the surest guess.
        const QStringList guesses = identifier->candidates(piece);
        QString language = guesses.size() == 1 ? guesses.first() : QString();
        if (guesses.size() > 1)
            undecided.insert(result.pieces.size(), guesses);
        if (language.isEmpty() && runs.size() == 1)
            language = runs.first().language;
        if (!language.isEmpty())
            guessedText[language] += piece.size();
        result.pieces.append(piece);
        result.languages.append(language);
    }

    // A piece undecided between a few languages, one of which the document is clearly written in
    // (Spanish beside Catalan in a Spanish book), is in that one.
    for (auto it = undecided.cbegin(); it != undecided.cend(); ++it) {
        QString inDocument;
        int found = 0;
        for (const QString &language : it.value()) {
            if (guessedText.value(language) >= EnoughGuessedText) {
                inDocument = language;
                ++found;
            }
        }
        if (found == 1)
            result.languages[it.key()] = inDocument;
    }

    QString declared = normalizedCode(declaredLanguage);
    qsizetype guessedTotal = 0;
    QString most;
    for (auto it = guessedText.cbegin(); it != guessedText.cend(); ++it) {
        guessedTotal += it.value();
        // Ties go to the smaller code, so the same text always gets the same main language.
        if (most.isEmpty() || it.value() > guessedText.value(most)
            || (it.value() == guessedText.value(most) && it.key() < most))
            most = it.key();
    }
    if (!declared.isEmpty() && guessedTotal >= EnoughGuessedText
        && double(guessedText.value(declared)) < DeclaredShareLeft * double(guessedTotal))
        declared.clear();
    result.mainLanguage = most.isEmpty() ? declared : most;
    const QString fallback = declared.isEmpty() ? result.mainLanguage : declared;
    for (QString &language : result.languages) {
        if (language.isEmpty())
            language = fallback;
    }
    return result;
}
