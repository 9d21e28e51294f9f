// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class LanguageIdentifier;

// Gives each piece of a document's text (what becomes a chunk) one language, and the document its
// main language. A piece's language is, in this order: what the guesser says with a clear margin
// (pieces of 40 characters or more), else the language the document declares, else the main
// language (the one most of the guessed text is in). A declaration that the guessed text clearly
// contradicts (a bilingual book labelled with a third language) gives way to the main language.
// A piece whose sentences are clearly in different languages is cut between those sentences, so a
// chunk holds one language and a voice never changes inside a sentence. Languages are ISO 639-1
// codes ("de"); empty when nothing is known. Past its first PieceByPieceText characters (a long
// novel), a huge text is guessed by stretches of a few pages, and piece by piece only where a
// stretch does not plainly go on in the language before it: a guess costs about 0.1 ms, and a
// 50 MB text has 400,000 paragraphs. Pure; any thread.
class ParagraphLanguages
{
public:
    static constexpr qsizetype PieceByPieceText = 2'000'000;

    struct Result
    {
        QList<QStringView> pieces; // the input's pieces, some cut in two or more
        QStringList languages; // one per piece
        QString mainLanguage;
    };

    // Whether a piece in two languages may be cut between them: not for chunks stored already,
    // whose indexes positions and bookmarks hold.
    enum class Cutting
    {
        betweenSentences,
        never,
    };

    // identifier may be null (no guesses: the declaration decides). declaredLanguage is the
    // document's own, in any common form ("en-GB", "deu"); empty when it declares none.
    static Result assign(const QList<QStringView> &pieces, const QString &declaredLanguage,
                         const LanguageIdentifier *identifier, Cutting cutting = Cutting::betweenSentences);

    // A language tag or code as documents write it ("en-US", "de_DE", "fre", "FR") as the ISO
    // 639-1 code of its language ("en", "de", "fr"); a language without one keeps its ISO 639-3
    // code; empty for what names no language.
    static QString normalizedCode(const QString &tag);

    // The sentences of a piece as views of it, white space at their ends left out: cut after a
    // sentence mark (and any closing quotes or brackets) that white space follows.
    static QList<QStringView> sentences(QStringView piece);
};
