// SPDX-License-Identifier: GPL-3.0-or-later
// How well each paragraph is read in its own language, through the whole import: real translated
// text of twelve languages (bench/data/language_id, see its README), each language a plain-text
// document, and two bilingual books whose declared language is wrong. Each paragraph counts as read
// right when the voice chosen for the chunk that holds it speaks the paragraph's language. Prints:
//   language_id_accuracy=…          paragraphs of 100 characters or more
//   language_id_short_accuracy=…    paragraphs of 40 to 99 characters
//   language_id_us_per_paragraph=…  finding the languages (guessing and cutting), per paragraph
#include "bench_import_run.h"
#include "import/paragraph_languages.h"
#include "import/text_sanitizer.h"
#include "platform/asset_store.h"
#include "speech/language_identifier.h"
#include "speech/voice_chooser.h"
#include "speech/voice_model_asset_service.h"
#include "support/document_fixtures.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

namespace {

// Each fixture file becomes a FixtureDocument, is written out as a book file in a temporary
// folder, and goes through a complete import. The stored chunks are then matched back to the
// fixture's paragraphs by counting visible characters, so paragraphs must be written, joined and
// walked in the same order. The chunk holding most of a paragraph decides which voice would read
// it, and the result goes into a tally by paragraph length. A second pass over the same text,
// outside the import, times the language assignment alone.
struct Paragraph
{
    QString language;
    QString text;
};

struct FixtureDocument
{
    QString name;
    QString declared;
    QList<Paragraph> paragraphs;
};

// A line holds a language code, a tab and the text, so "de", tab, "Guten Tag" gives language "de".
// A line starting with "declared:" sets the document's language instead. Lines with no tab, or
// with nothing before it, are dropped.
FixtureDocument readFixture(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    FixtureDocument document { QFileInfo(path).completeBaseName(), {}, {} };
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(u"declared:")) {
            document.declared = line.mid(9).trimmed();
            continue;
        }
        const qsizetype tab = line.indexOf(u'\t');
        if (tab > 0)
            document.paragraphs.append({ line.left(tab), line.mid(tab + 1).trimmed() });
    }
    return document;
}

// A bare & or < in a paragraph would otherwise break the XHTML chapter it is placed in.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A document as a reader gets it: plain text when it declares nothing, else an EPUB that declares
// its language in dc:language.
QString writeDocument(const QTemporaryDir &dir, const FixtureDocument &document)
{
    // The blank line between texts keeps the paragraphs apart in a plain-text file, as the p
    // elements do in the EPUB.
    if (document.declared.isEmpty()) {
        const QString path = dir.filePath(document.name + ".txt");
        QStringList texts;
        for (const Paragraph &p : document.paragraphs)
            texts << p.text;
        fixtures::writeFile(path, texts.join("\n\n").toUtf8());
        return path;
    }
    QString body;
    for (const Paragraph &p : document.paragraphs)
        body += "<p>" + escaped(p.text) + "</p>\n";
    const QString path = dir.filePath(document.name + ".epub");
    // The EPUB container format wants the mimetype entry first in the archive, so keep this order.
    fixtures::writeZip(
        path,
        { { "mimetype", "application/epub+zip" },
          { "META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
            "</container>" },
          { "OEBPS/content.opf",
            ("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>"
             + document.name + "</dc:title><dc:language>" + document.declared
             + "</dc:language></metadata><manifest><item id=\"c1\" href=\"c1.xhtml\" "
               "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c1\"/></spine>"
               "</package>")
                .toUtf8() },
          { "OEBPS/c1.xhtml", fixtures::xhtml(body) } });
    return path;
}

struct Tally
{
    int right = 0;
    int total = 0;
    // An empty tally gives 0 rather than a division by zero.
    double share() const { return total ? double(right) / total : 0.0; }
};

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir fixtures(QStringLiteral(QUILLWAVE_SOURCE_DIR "/bench/data/language_id"));
    QList<FixtureDocument> documents;
    for (const QString &name : fixtures.entryList({ "*.txt" }, QDir::Files, QDir::Name)) {
        if (name != "README.md")
            documents.append(readFixture(fixtures.filePath(name)));
    }

    QTemporaryDir dir;
    // The voices a fresh installation has: the built-in ones with the packaged espeak-ng data.
    class ProgramFolders : public benchimport::RootFolders
    {
    public:
        using RootFolders::RootFolders;
        QString executableFolder() const override { return QStringLiteral(QUILLWAVE_BENCH_PROGRAM_FOLDER); }
    } programFolders(dir.filePath("program"));
    FileAssetStore store(programFolders);
    const VoiceModelAssetService voices(programFolders, store);
    const VoiceChooser chooser(voices.getAvailableModels(), voices.defaultVoice());

    // The trailing underscores are there because long and short are C++ keywords.
    Tally long_, short_;
    int paragraphs = 0;
    qint64 languageNs = 0;
    const TextChunker chunker;
    for (const FixtureDocument &document : documents) {
        // Each document is imported under its own root, so no run sees another's data. The written
        // file has an extension and so does not clash with this folder.
        const QString root = dir.filePath(document.name);
        const QString file = writeDocument(dir, document);
        benchimport::ImportRun run(root, file);
        const std::optional<ImportResult> result = QCoro::waitFor(run.service.importFile());
        if (!result) {
            std::fprintf(stderr, "%s was not imported\n", qPrintable(document.name));
            return 1;
        }
        const QList<TextChunk> chunks = QCoro::waitFor(run.repository.getChunksForDocument(*result->document.id));

        // Which chunk holds each visible character, and which paragraph it came from.
        QList<qsizetype> chunkOf;
        // Chunks "Ab c" and "de" give 0, 0, 0, 1, 1. Whitespace is left out so that changes to
        // spacing or line breaks do not shift the positions.
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            for (const QChar c : chunks[i].text) {
                if (!c.isSpace())
                    chunkOf.append(i);
            }
        }
        // Runs on through all paragraphs of the document: if the first has 3 visible characters,
        // the second starts at chunkOf[3].
        qsizetype at = 0;
        for (const Paragraph &paragraph : document.paragraphs) {
            QHash<qsizetype, int> votes;
            // Counted on the sanitized text, so that characters the sanitizer removes or replaces
            // do not push later paragraphs out of step.
            for (const QChar c : TextSanitizer::sanitize(paragraph.text)) {
                if (c.isSpace())
                    continue;
                if (at < chunkOf.size())
                    ++votes[chunkOf[at]];
                ++at;
            }
            // The chunk with the most characters wins: with 70 in chunk 4 and 30 in chunk 5, chunk
            // 4 is taken. Without votes it stays -1, the voice language is empty, and the
            // paragraph counts as wrong.
            qsizetype chunk = -1;
            for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
                if (chunk < 0 || it.value() > votes.value(chunk))
                    chunk = it.key();
            }
            const QString voiceLanguage
                = chunk < 0 ? QString() : VoiceChooser::languageOf(chooser.voiceFor(chunks[chunk].language).voice);
            const bool right = voiceLanguage == paragraph.language;
            const qsizetype length = paragraph.text.size();
            // Anything under 100 picks the short tally here, but the test below keeps lengths
            // under 40 out of both. The length is that of the fixture text before sanitizing.
            Tally &tally = length >= 100 ? long_ : short_;
            if (length >= 40) {
                ++tally.total;
                tally.right += right ? 1 : 0;
                if (!right)
                    std::fprintf(stderr, "%s: %s read in %s: %s\n", qPrintable(document.name),
                                 qPrintable(paragraph.language), qPrintable(voiceLanguage),
                                 qPrintable(paragraph.text.left(80)));
            }
        }

        // The cost of finding the languages, as the import pays it: the same pieces, again.
        QStringList texts;
        for (const Paragraph &p : document.paragraphs)
            texts << p.text;
        // The pieces are views into this string, so it must stay alive and unchanged until the
        // assignment is done.
        const QString sanitized = TextSanitizer::sanitize(texts.join("\n\n"));
        const QList<QStringView> pieces = chunker.pieces(sanitized);
        QElapsedTimer timer;
        // Sanitizing and the call to pieces are already done, so neither is in the measured time.
        timer.start();
        const auto assigned = ParagraphLanguages::assign(pieces, document.declared, LanguageIdentifier::shared());
        languageNs += timer.nsecsElapsed();
        Q_UNUSED(assigned);
        // Includes paragraphs under 40 characters, so this can exceed the long and short totals
        // together.
        paragraphs += int(document.paragraphs.size());
    }

    std::printf("language_id_accuracy=%.3f\n", long_.share());
    std::printf("language_id_short_accuracy=%.3f\n", short_.share());
    // Nanoseconds to microseconds, then per paragraph: 6,000,000 ns over 300 paragraphs prints 20.
    std::printf("language_id_us_per_paragraph=%.0f\n", paragraphs ? double(languageNs) / 1000.0 / paragraphs : 0.0);
    std::fprintf(stderr, "%d documents, %d paragraphs (%d long, %d short)\n", int(documents.size()), paragraphs,
                 long_.total, short_.total);
    return 0;
}
