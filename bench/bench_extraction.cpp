// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction time of large generated PDF, DOCX and EPUB files, next to the reference tools on the
// same files in the same run: pdftotext (poppler-utils) for the PDF, pandoc -t plain for DOCX and
// EPUB. They are not part of the build or the tests; for measuring, install them by hand:
//
//   apt-get install poppler-utils pandoc
//   build/bench/bench_extraction [scale]      # scale 1: ~900 PDF pages; DOCX and EPUB of 2 MB of text each (pandoc
//   needs minutes for 8 MB)
//   build/bench/bench_extraction --files a.pdf b.pdf …   # real PDFs instead, each beside pdftotext; with
//   --spoken N the first N chunks of each are printed as the voice is given them (" ‖ " between).
#include "bench_text_generator.h"
#include "import/docx_extractor.h"
#include "import/epub_extractor.h"
#include "import/pdf_extractor.h"
#include "import/text_chunker.h"
#include "import/text_sanitizer.h"
#include "speech/tts_text_preprocessor.h"
#include "support/blocking_wait.h"
#include "support/document_fixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QStringList proseParagraphs(qint64 bytes)
{
    QStringList paragraphs;
    for (const QByteArray &paragraph : benchtext::prose(bytes).split('\n'))
        if (!paragraph.isEmpty())
            paragraphs.append(QString::fromUtf8(paragraph));
    return paragraphs;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

void compare(const char *format, const QString &path, const TextExtractor &extractor, const QString &tool,
             const QStringList &toolArguments)
{
    QElapsedTimer timer;
    timer.start();
    const QString text = extractor.extract(path).text;
    const qint64 ourMs = timer.elapsed();

    QString toolResult = QStringLiteral("not installed");
    if (!QStandardPaths::findExecutable(tool).isEmpty()) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        process.start(tool, toolArguments);
        process.waitForFinished(-1);
        toolResult = QStringLiteral("%1 ms").arg(timer.elapsed());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            toolResult
                += QStringLiteral(" (failed: %1)").arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
    std::printf("%-5s %8.1f MB file, %8.1f M chars: ours %6lld ms | %s %s\n", format,
                double(QFileInfo(path).size()) / 1e6, double(text.size()) / 1e6, qlonglong(ourMs),
                tool.toUtf8().constData(), toolResult.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // QPdfWriter needs it
    if (argc > 1 && QByteArray(argv[1]) == "--files") {
        int spoken = 0;
        PdfExtractor extractor;
        for (int i = 2; i < argc; ++i) {
            if (QByteArray(argv[i]) == "--spoken" && i + 1 < argc) {
                spoken = QByteArray(argv[++i]).toInt();
                continue;
            }
            const QString path = QString::fromLocal8Bit(argv[i]);
            compare("PDF", path, extractor, "pdftotext", { "-enc", "UTF-8", path, "-" });
            if (spoken <= 0)
                continue;
            const ExtractedDocument document = extractor.extract(path);
            QStringList voice;
            for (const TextChunk &chunk : TextChunker().chunk(TextSanitizer::sanitize(document.text)))
                if (voice.size() < spoken)
                    voice.append(TtsTextPreprocessor::process(chunk.text));
            std::printf("title: %s\n%s\n", document.title.toUtf8().constData(),
                        voice.join(QStringLiteral(" \u2016 ")).toUtf8().constData());
        }
        return 0;
    }
    const int scale = argc > 1 ? QByteArray(argv[1]).toInt() : 1;
    QTemporaryDir dir;

    // PDF: 35 lines of about 70 characters a page.
    const QString pdf = dir.filePath("big.pdf");
    {
        QStringList lines;
        for (const QString &paragraph : proseParagraphs(2'500'000LL * scale))
            lines.append(paragraph.left(70));
        QStringList pages;
        for (qsizetype i = 0; i < lines.size(); i += 35)
            pages.append(lines.mid(i, 35).join(u'\n'));
        fixtures::writePdf(pdf, pages);
    }
    // DOCX: one paragraph per source paragraph, each split over three runs as editors do.
    const QString docx = dir.filePath("big.docx");
    {
        QStringList xml;
        for (const QString &paragraph : proseParagraphs(2'000'000LL * scale)) {
            const qsizetype third = paragraph.size() / 3;
            xml.append(fixtures::docxParagraph({ escaped(paragraph.left(third)), escaped(paragraph.mid(third, third)),
                                                 escaped(paragraph.mid(2 * third)) }));
        }
        fixtures::writeDocx(docx, xml);
    }
    // EPUB: 200 chapters of paragraphs.
    const QString epub = dir.filePath("big.epub");
    {
        const QStringList paragraphs = proseParagraphs(2'000'000LL * scale);
        QList<fixtures::Chapter> chapters;
        const qsizetype perChapter = paragraphs.size() / 200 + 1;
        for (qsizetype i = 0; i < paragraphs.size(); i += perChapter) {
            QString body;
            for (const QString &paragraph : paragraphs.mid(i, perChapter))
                body += QStringLiteral("<p>%1</p>\n").arg(escaped(paragraph));
            const QString id = QStringLiteral("c%1").arg(chapters.size());
            chapters.append({ id, "text/" + id + ".xhtml", body });
        }
        fixtures::writeEpub(epub, chapters);
    }

    PdfExtractor pdfExtractor;
    compare("PDF", pdf, pdfExtractor, "pdftotext", { "-enc", "UTF-8", pdf, "-" });
    DocxExtractor docxExtractor;
    compare("DOCX", docx, docxExtractor, "pandoc", { "-t", "plain", docx });
    EpubExtractor epubExtractor;
    compare("EPUB", epub, epubExtractor, "pandoc", { "-t", "plain", epub });
    return 0;
}
