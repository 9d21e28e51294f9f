// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/text_extractor_factory.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

// Sends small files from a temporary directory through extractInBackground and
// extractDocumentInBackground and checks what comes back on both routes. The reported size, not
// the real one, picks the route: up to 1'048'576 the work is done inline on the calling thread,
// above that on a worker. So a file of a few bytes can be sent either way by changing one
// argument. Texts are collected with await and failure messages with awaitFailure, and apart from
// the wrapper around general worker failures both routes must give the same answer.
TEST(TextExtractorFactory, ExtractsSmallFilesInlineAndLargeOnesOnAWorker)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    fixtures::writeFile(path, "caf\xC3\xA9 text");
    const TextExtractorFactory factory;

    // The size that decides is the one reported for the user's file, not the copy's.
    bool finishedInline = false;
    // The flag is set only after co_await, so its value right after the call tells whether the
    // coroutine was suspended. The lambda is a named local because a coroutine reaches its
    // captures through the closure object, which must outlive the task.
    const auto extractInline = [&]() -> QCoro::Task<QString> {
        QString text = co_await factory.extractInBackground(path, FileType::txt, 1'048'576);
        finishedInline = true;
        co_return text;
    };
    auto inlineTask = extractInline();
    EXPECT_TRUE(finishedInline) << "1 MiB runs on the calling thread without waiting for anything";
    EXPECT_EQ(await(std::move(inlineTask)), QString::fromUtf8("caf\xC3\xA9 text"));

    bool finishedAtOnce = false;
    const auto extractOnWorker = [&]() -> QCoro::Task<QString> {
        QString text = co_await factory.extractInBackground(path, FileType::txt, 1'048'577);
        finishedAtOnce = true;
        co_return text;
    };
    auto workerTask = extractOnWorker();
    // Read the flag before await, which runs the task to its end and would make it true.
    EXPECT_FALSE(finishedAtOnce) << "above 1 MiB the caller waits for the worker's answer";
    EXPECT_EQ(await(std::move(workerTask)), QString::fromUtf8("caf\xC3\xA9 text"));
}

TEST(TextExtractorFactory, ReportsWorkerFailuresWithTheirText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.epub");
    fixtures::writeFile(path, "not a zip at all");
    const TextExtractorFactory factory;
    const QString inlineFailure = awaitFailure(factory.extractInBackground(path, FileType::epub, 100));
    EXPECT_TRUE(inlineFailure.startsWith("Exception: Cannot open the archive: ")) << inlineFailure.toStdString();
    // The worker puts its own prefix before the whole inline message, so "Exception: " appears
    // twice. Building the expectation from the inline failure avoids spelling out the detail after
    // "Cannot open the archive: ".
    EXPECT_EQ(awaitFailure(factory.extractInBackground(path, FileType::epub, 2'000'000)),
              "Exception: Text extraction failed in background isolate: " + inlineFailure);
}

TEST(TextExtractorFactory, RunsManyWorkersSideBySide)
{
    QTemporaryDir dir;
    const TextExtractorFactory factory;
    std::vector<QCoro::Task<QString>> tasks;
    for (int i = 0; i < 8; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(i));
        fixtures::writeFile(path, QByteArray::number(i));
        // A QCoro task starts running when it is created, so the eight extractions are under way
        // before the first one is awaited.
        tasks.push_back(factory.extractInBackground(path, FileType::txt, 5'000'000));
    }
    // Awaiting in starting order ties file i to the number i, whichever worker finishes first; a
    // mix-up between workers would show as a wrong digit.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(await(std::move(tasks[i])), QString::number(i));
}

TEST(TextExtractorFactory, PicksTheExtractorByTypeOnEitherThread)
{
    QTemporaryDir dir;
    const TextExtractorFactory factory;
    const QString txt = dir.filePath("t.txt");
    fixtures::writeFile(txt, "plain text");
    const QString docx = dir.filePath("d.docx");
    fixtures::writeDocx(docx, { fixtures::docxParagraph({ "word text" }) });
    const QString epub = dir.filePath("e.epub");
    fixtures::writeEpub(epub, { { "c", "c.xhtml", "<p>book text</p>" } });
    const QString pdf = dir.filePath("p.pdf");
    fixtures::writePdf(pdf, { "pdf text" });
    struct Case
    {
        QString path;
        FileType type;
        QString expected;
    };
    const Case cases[] = { { txt, FileType::txt, "plain text" },
                           { docx, FileType::docx, "word text" },
                           { epub, FileType::epub, "book text" },
                           { pdf, FileType::pdf, "pdf text" } };
    for (const Case &c : cases) {
        // The same file takes both routes: 10 keeps it inline, 5'000'000 sends it to a worker.
        for (const qint64 reportedSize : { qint64(10), qint64(5'000'000) }) {
            EXPECT_EQ(await(factory.extractInBackground(c.path, c.type, reportedSize)), c.expected)
                << FileTypes::toString(c.type).toStdString() << " " << reportedSize;
        }
    }
}

// A failure meant for the user crosses from the extraction thread as it is, and the document's
// title comes back with its text on either thread.
TEST(TextExtractorFactory, PassesImportErrorsAndTitlesThroughUnchanged)
{
    QTemporaryDir dir;
    const TextExtractorFactory factory;
    const QString binary = dir.filePath("binary.txt");
    QByteArray bytes;
    // 151 is odd, so 256 steps in a row give each byte value once, in scattered order: 7, 158, 53
    // and so on.
    for (int i = 0; i < 300'000; ++i)
        bytes.append(char((i * 151 + 7) % 256));
    fixtures::writeFile(binary, bytes);
    const QString refused = "ImportError(ImportStage.extracting): The character encoding of this text file could not "
                            "be recognised. Save it as UTF-8 and import it again.";
    EXPECT_EQ(awaitFailure(factory.extractInBackground(binary, FileType::txt, 10)), refused);
    // Unlike the broken archive above, an ImportError gets no "background isolate" prefix on the
    // worker route.
    EXPECT_EQ(awaitFailure(factory.extractInBackground(binary, FileType::txt, 5'000'000)), refused);

    const QString epub = dir.filePath("e.epub");
    fixtures::writeEpub(epub, { { "c", "c.xhtml", "<p>book text</p>" } });
    for (const qint64 reportedSize : { qint64(10), qint64(5'000'000) }) {
        const ExtractedDocument document
            = await(factory.extractDocumentInBackground(epub, FileType::epub, reportedSize));
        EXPECT_EQ(document.text, "book text");
        EXPECT_EQ(document.title, "Fixture");
    }
}
