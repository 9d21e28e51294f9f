// SPDX-License-Identifier: GPL-3.0-or-later
// The language of each chunk through the real import: what the guesser says with a clear margin,
// else what the document declares, else its main language; a paragraph that changes language is
// cut between its sentences.
#include "import/document_languages.h"
#include "import/import_pipeline.h"
#include "import/paragraph_languages.h"
#include "speech/language_identifier.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each of these four texts is a single sentence, long enough to be guessed and ended by a full
// stop. Two joined with a space therefore have exactly one place where they may be cut.
const QString German1 = QStringLiteral("Der Hund schläft im Garten hinter dem Haus, und die Katze sieht ihm dabei "
                                       "ruhig zu, ohne sich zu bewegen.");
const QString German2 = QStringLiteral("Am Abend kommen die Kinder nach Hause und erzählen von ihrem Tag in der "
                                       "Schule und von ihren Freunden.");
const QString English1 = QStringLiteral("The old man walked slowly down the road towards the village, where his "
                                        "daughter was waiting for him with dinner.");
const QString English2 = QStringLiteral("Nobody in the house knew what had happened during the night, but everyone "
                                        "had heard the strange noise.");

class DocumentLanguagesTest : public ::testing::Test, protected ImportPipeline
{
protected:
    // The folder is made once per test here, so userPath just joins names.
    DocumentLanguagesTest() { QDir(folders.root()).mkpath("user"); }

    QString userPath(const QString &name) const { return QDir(folders.root()).filePath("user/" + name); }

    struct Imported
    {
        Document document;
        QList<TextChunk> chunks;
    };
    // The picker gets its answer first, because importFile takes no path. The chunks are read back
    // from the repository, so the tests see what was stored and not what the import held in
    // memory.
    Imported import(const QString &path)
    {
        picker.answerWithFile(path);
        const std::optional<ImportResult> result = await(service.importFile());
        // Reports the failure and gives an empty result, whose document has no id. The tests
        // assert the number of chunks before they use the id, so they stop there.
        if (!result) {
            ADD_FAILURE() << "not imported: " << path.toStdString();
            return {};
        }
        return { result->document, await(repository.getChunksForDocument(*result->document.id)) };
    }
};

// The text goes in unescaped, so it must be free of markup characters.
QString paragraph(const QString &text)
{
    return "<p>" + text + "</p>";
}

} // namespace

TEST_F(DocumentLanguagesTest, APlainGermanTextIsGermanThroughout)
{
    // A text file declares no language, so "de" has to come from the text itself, for the short
    // last paragraph too.
    fixtures::writeFile(userPath("Brief.txt"), (German1 + "\n\n" + German2 + "\n\nBis bald!").toUtf8());
    const Imported imported = import(userPath("Brief.txt"));
    EXPECT_EQ(imported.document.language, "de");
    ASSERT_EQ(imported.chunks.size(), 3);
    for (const TextChunk &chunk : imported.chunks)
        EXPECT_EQ(chunk.language, "de") << chunk.text.toStdString();
    // The document's main language is stored with it.
    EXPECT_EQ(await(repository.getDocument(*imported.document.id))->language, "de");
}

TEST_F(DocumentLanguagesTest, ABilingualBookWithAWrongDeclarationIsReadParagraphByParagraph)
{
    // Declares French, which no paragraph is written in, so any "fr" in the result would come from
    // the declaration.
    const QByteArray opf
        = "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Zweisprachig</dc:title>"
          "<dc:language>fr</dc:language></metadata>"
          "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"c1\"/></spine></package>";
    // Six paragraphs become seven chunks: the third holds a German and an English sentence and is
    // cut between them.
    const QString body = paragraph(German1) + paragraph(English1) + paragraph(German2 + " " + English2)
        + paragraph("Short line.") + paragraph(German2) + paragraph(German1);
    fixtures::writeZip(userPath("Book.epub"),
                       { { "mimetype", "application/epub+zip" },
                         { "META-INF/container.xml",
                           "<?xml version=\"1.0\"?><container version=\"1.0\" "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                           "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                           "</rootfiles></container>" },
                         { "OEBPS/content.opf", opf },
                         { "OEBPS/c1.xhtml", fixtures::xhtml(body) } });
    const Imported imported = import(userPath("Book.epub"));
    // Most of the text is German; French, declared, is nowhere.
    EXPECT_EQ(imported.document.language, "de");
    struct Expected
    {
        QString text;
        const char *language;
    };
    // Four of the seven chunks are German sentences and two English ones, which makes German the
    // main language.
    const QList<Expected> expected {
        { German1, "de" },  { English1, "en" },      { German2, "de" },
        { English2, "en" }, { "Short line.", "de" }, // too short to guess: the main language, not the wrong declaration
        { German2, "de" },  { German1, "de" },
    };
    // An ASSERT, because the loop reads both lists with the same index.
    ASSERT_EQ(imported.chunks.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(imported.chunks[i].text, expected[i].text);
        EXPECT_EQ(imported.chunks[i].language, expected[i].language) << imported.chunks[i].text.toStdString();
    }
}

TEST_F(DocumentLanguagesTest, ShortParagraphsTakeTheDeclaredLanguage)
{
    // Too short to guess: the DOCX's default run language and the PDF catalog's /Lang decide.
    fixtures::writeDocx(
        userPath("Notiz.docx"),
        { fixtures::docxParagraph({ "Hallo Welt." }), fixtures::docxParagraph({ "Danke schön." }) },
        { { "word/styles.xml",
            "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:docDefaults><w:rPrDefault><w:rPr><w:lang w:val=\"de-DE\" w:eastAsia=\"ja-JP\"/>"
            "</w:rPr></w:rPrDefault></w:docDefaults>"
            "<w:style w:styleId=\"x\"><w:rPr><w:lang w:val=\"en-US\"/></w:rPr></w:style></w:styles>" } });
    Imported imported = import(userPath("Notiz.docx"));
    EXPECT_EQ(imported.document.language, "de");
    ASSERT_EQ(imported.chunks.size(), 2);
    for (const TextChunk &chunk : imported.chunks)
        EXPECT_EQ(chunk.language, "de");

    const QString pdf = userPath("Note.pdf");
    fixtures::writePdf(pdf, { "Bonjour.", "Merci beaucoup." });
    QByteArray bytes = fixtures::readFile(pdf);
    // indexOf gives -1 when the text is absent, which is no place to insert at, hence the ASSERT.
    const qsizetype catalog = bytes.indexOf("/Type /Catalog");
    ASSERT_GE(catalog, 0);
    // Put right before the /Type key, the new entry lands inside the catalog's dictionary.
    bytes.insert(catalog, "/Lang (fr-FR) ");
    fixtures::writeFile(pdf, bytes);
    imported = import(pdf);
    // The region is dropped: "fr-FR" is stored as "fr".
    EXPECT_EQ(imported.document.language, "fr");
    ASSERT_EQ(imported.chunks.size(), 2);
    for (const TextChunk &chunk : imported.chunks)
        EXPECT_EQ(chunk.language, "fr");
}

TEST_F(DocumentLanguagesTest, ADocumentStoredWithoutLanguagesGetsThemOnceWhenOpened)
{
    // Built by hand and inserted directly, past the import, so that no language is set on the
    // document or its chunks.
    Document document;
    document.title = "Old";
    document.originalFileName = "Old.txt";
    document.localFilePath = userPath("Old.txt");
    // Must agree with the number of texts in the list below.
    document.totalChunks = 5;
    document.importedAt = document.updatedAt = LocalDateTime::now();
    QList<TextChunk> chunks;
    for (const QString &text : { German1 + " " + English1, English2, English1, English2, QStringLiteral("Ende.") }) {
        TextChunk chunk;
        // The size before the append is the chunk's own index, so the five chunks get 0 to 4
        // without gaps.
        chunk.chunkIndex = chunks.size();
        chunk.text = text;
        chunks.append(chunk);
    }
    const qint64 id = await(repository.insertDocumentWithChunks(document, chunks));
    const Document old = *await(repository.getDocument(id));
    // Not set at all, which is the state that makes ensureFound look for languages.
    ASSERT_EQ(old.language, std::nullopt);

    const Document found = await(DocumentLanguages::ensureFound(repository, old));
    // Three whole chunks are English, against one that is half German.
    EXPECT_EQ(found.language, "en");
    const QList<TextChunk> stored = await(repository.getChunksForDocument(id));
    // Stored chunks keep their text and places: a mixed one is not cut.
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0].text, German1 + " " + English1);
    // The chunk is German and English in equal parts, so either may win; it just must not stay
    // without a language.
    EXPECT_FALSE(stored[0].language.isEmpty());
    EXPECT_EQ(stored[1].language, "en");
    // Too short to guess: the main language.
    EXPECT_EQ(stored[4].language, "en");
    EXPECT_EQ(await(repository.getDocument(id))->language, "en");

    // Once: a document that has its languages is left as it is.
    await(repository.setLanguages(id, "fr", {}));
    const Document again = await(DocumentLanguages::ensureFound(repository, *await(repository.getDocument(id))));
    EXPECT_EQ(again.language, "fr");
    EXPECT_EQ(await(repository.getChunksForDocument(id))[1].language, "en");
}

TEST(ParagraphLanguages, NormalisesTheWaysDocumentsWriteALanguage)
{
    // Region, case, separator and outer spaces do not matter, and both three-letter forms of
    // German, "deu" and "ger", become "de". "haw" stays, as Hawaiian has no two-letter code. Tags
    // that name no known language give an empty string, the same as no declaration.
    const QList<std::pair<QString, QString>> cases {
        { "de", "de" },  { "de-DE", "de" }, { "en_GB", "en" }, { "FR", "fr" },   { "fre", "fr" },
        { "deu", "de" }, { "ger", "de" },   { " es ", "es" },  { "x-none", "" }, { "", "" },
        { "zz", "" },    { "haw", "haw" },  { "123", "" },     { "und", "" },
    };
    for (const auto &[tag, code] : cases)
        EXPECT_EQ(ParagraphLanguages::normalizedCode(tag), code) << tag.toStdString();
}

TEST(ParagraphLanguages, AVoiceNeverChangesInsideASentence)
{
    const LanguageIdentifier identifier;
    const QString text = German1 + " " + German2 + " " + English1 + " Und dann? " + English2;
    // One paragraph goes in and two pieces come out. Neighbouring sentences in the same language
    // stay together, so the one cut is where German turns to English.
    const auto result = ParagraphLanguages::assign({ QStringView(text) }, {}, &identifier);
    ASSERT_EQ(result.pieces.size(), 2);
    EXPECT_EQ(result.pieces[0], German1 + " " + German2);
    EXPECT_EQ(result.languages[0], "de");
    // The short question cannot be guessed: it stays with the run it is in.
    EXPECT_EQ(result.pieces[1], English1 + " Und dann? " + English2);
    EXPECT_EQ(result.languages[1], "en");
    // The sentences are views into the piece, so comparing addresses shows that the first begins
    // where the piece does and the last ends where it does. No piece starts or stops inside a
    // sentence.
    for (const QStringView piece : result.pieces) {
        const QList<QStringView> sentences = ParagraphLanguages::sentences(piece);
        EXPECT_EQ(sentences.first().data(), piece.data());
        EXPECT_EQ(sentences.last().data() + sentences.last().size(), piece.data() + piece.size());
    }
    // Sentences end at a mark with white space after it, closing quotes going with the sentence.
    const QString quoted = QStringLiteral("Er sagte: „Komm!“ Dann ging er. Nr. 3.5 bleibt.");
    QStringList sentences;
    for (const QStringView s : ParagraphLanguages::sentences(quoted))
        sentences << s.toString();
    // The rule goes by the mark and the space alone: "Nr." counts as a sentence, while the point
    // in "3.5" has no space after it and does not cut.
    EXPECT_EQ(sentences, (QStringList { "Er sagte: „Komm!“", "Dann ging er.", "Nr.", "3.5 bleibt." }));
}

TEST(ParagraphLanguages, AnUndecidedParagraphTakesTheDocumentsLanguageAmongItsGuesses)
{
    const LanguageIdentifier identifier;
    // Spanish and Catalan score this one within the margin; the book around it is Spanish.
    const QString undecided = QStringLiteral("El veloz zorro marrón salta sobre el perro perezoso que duerme en el "
                                             "jardín.");
    // These two checks guard the test itself: if the guesser came to a clear answer, or no longer
    // had Spanish among its candidates, the result below would say nothing about undecided text.
    ASSERT_EQ(identifier.identify(undecided), QString());
    ASSERT_TRUE(identifier.candidates(undecided).contains("es"));
    const QString spanish = QStringLiteral("Había una vez un pequeño pueblo en las montañas donde los niños jugaban "
                                           "todos los días junto al río, mientras sus padres trabajaban en los "
                                           "campos.");
    const QList<QStringView> pieces { spanish, spanish, spanish, undecided, spanish };
    // English is declared but is no language of this text; the Spanish around the undecided
    // paragraph must outweigh it.
    const auto result = ParagraphLanguages::assign(pieces, "en", &identifier);
    EXPECT_EQ(result.languages, (QStringList { "es", "es", "es", "es", "es" }));
    EXPECT_EQ(result.mainLanguage, "es");
}

TEST(ParagraphLanguages, WithoutGuessesTheDeclarationDecides)
{
    const QString a = QStringLiteral("Ein kurzer Satz.");
    // Without an identifier nothing is guessed, and the declared "de-AT" is normalised before it
    // is used.
    const auto declared = ParagraphLanguages::assign({ QStringView(a) }, "de-AT", nullptr);
    EXPECT_EQ(declared.languages, QStringList { "de" });
    EXPECT_EQ(declared.mainLanguage, "de");
    // With neither a guess nor a declaration the language stays empty; no default is put in its
    // place.
    const auto none = ParagraphLanguages::assign({ QStringView(a) }, {}, nullptr);
    EXPECT_EQ(none.languages, QStringList { "" });
    EXPECT_EQ(none.mainLanguage, "");
}

TEST(ParagraphLanguages, AHugeTextGuessedByStretchesStillChangesLanguageAtTheRightParagraph)
{
    const LanguageIdentifier identifier;
    // Past the text guessed piece by piece: German, then English, then German again, each change
    // in the middle of a stretch.
    QList<QStringView> pieces;
    QStringList expected;
    // Alternates two sentences of one language and adds the expected code at the same step, so
    // both lists keep the same length and order.
    const auto add = [&](const QString &a, const QString &b, qsizetype count, const char *language) {
        for (qsizetype i = 0; i < count; ++i) {
            pieces << QStringView(i % 2 ? b : a);
            expected << language;
        }
    };
    // Dividing by a sentence's length turns the limit into a number of paragraphs, so the test
    // grows with the constant. The three runs after it check changes both ways, down to a tail of
    // just 3 paragraphs.
    add(German1, German2, ParagraphLanguages::PieceByPieceText / German1.size() + 7, "de");
    add(English1, English2, 61, "en");
    add(German1, German2, 45, "de");
    add(English1, English2, 3, "en");
    const auto result = ParagraphLanguages::assign(pieces, {}, &identifier);
    // No paragraph may be cut or joined here, or the languages would no longer line up with the
    // expected list.
    ASSERT_EQ(result.pieces.size(), pieces.size());
    EXPECT_EQ(result.languages, expected);
    EXPECT_EQ(result.mainLanguage, "de");
}
