// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/import_pipeline.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using Stages = QList<ImportStage>;

namespace {

// The stages of a successful import in the order they are published. A failing import breaks off
// this sequence and ends in ImportStage::error.
const Stages allStages { ImportStage::picking,  ImportStage::validating, ImportStage::copying, ImportStage::extracting,
                         ImportStage::chunking, ImportStage::saving,     ImportStage::complete };

// Each test gets a fixture of its own, and with it fresh temporary folders and an empty database.
// The pipeline is a base class so that it is fully built before the constructor body connects to
// its stream, and so that tests can name its members directly.
class ImportServiceTest : public ::testing::Test, protected ImportPipeline
{
protected:
    // The limit has to come in through the constructor because the extractor factory takes it when
    // the pipeline is built; a derived fixture can lower it.
    explicit ImportServiceTest(qint64 maxInflatedBytes = ZipReader::DefaultMaxInflatedBytes)
        : ImportPipeline(maxInflatedBytes)
    {
        QObject::connect(&stream, &ImportStageStream::stage, [this](ImportStage stage) { stages.append(stage); });
        // The files to import live in a folder of their own, apart from the copies the service
        // makes.
        QDir(folders.root()).mkpath("user");
    }

    QString userPath(const QString &name) const { return QDir(folders.root()).filePath("user/" + name); }

    // Returns the path so that a test can write a file and hand it to the picker in one
    // expression.
    QString userFile(const QString &name, const QByteArray &bytes) const
    {
        fixtures::writeFile(userPath(name), bytes);
        return userPath(name);
    }

    // Lists only plain files directly in the imports folder, so the marks in .unfinished are not
    // counted but a left-over .part file would be. The order by name lets a test compare the whole
    // list, and a folder that does not exist gives an empty one.
    QStringList copies() const
    {
        return QDir(QDir(folders.dataFolder()).filePath("imports")).entryList(QDir::Files, QDir::Name);
    }

    // The stages that reached the listener, once the queued deliveries have been made.
    Stages deliveredStages()
    {
        QCoreApplication::processEvents();
        // The list keeps growing over several imports, so a test that loops clears it before each
        // one.
        return stages;
    }

    struct Failure
    {
        QString message;
        ImportStage stage;
    };
    // Runs an import that is expected to fail. Only ImportError is caught, so an exception of
    // another type leaves this method and fails the test.
    Failure importFailure()
    {
        try {
            await(service.importFile());
        } catch (const ImportError &error) {
            return { error.message(), error.stage() };
        }
        // Reached when the import succeeded or was absent. The failure recorded here does not stop
        // the test, so the caller goes on with an empty message.
        ADD_FAILURE() << "the import did not fail";
        return {};
    }

    Stages stages;
};

} // namespace

TEST_F(ImportServiceTest, ClosingTheDialogImportsNothing)
{
    picker.answerNothing();
    // A closed dialog is an absent result, not an ImportError, and so no error stage follows
    // picking.
    EXPECT_FALSE(await(service.importFile()).has_value());
    EXPECT_EQ(picker.lastExtensions(), (QStringList { "txt", "pdf", "docx", "epub" }));
    EXPECT_EQ(deliveredStages(), Stages { ImportStage::picking });
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
}

TEST_F(ImportServiceTest, StagesReachListenersAfterThePublisherMovedOn)
{
    stream.publish(ImportStage::copying);
    // Nothing has arrived yet because delivery waits for the event loop, which only
    // deliveredStages() runs here.
    EXPECT_TRUE(stages.isEmpty());
    EXPECT_EQ(deliveredStages(), Stages { ImportStage::copying });
}

TEST_F(ImportServiceTest, RefusesInvalidFilesBeforeCopyingThem)
{
    // The path and the name are separate because they are judged in turn: first path and size,
    // then the extension of the name. "/u/a.txt" passes the first check, but with the name "a.rtf"
    // it fails the second, which has a message of its own.
    struct Case
    {
        QString path;
        QString name;
        qint64 size;
        QString message;
    };
    // The test makes none of these files; the sizes are only what the picker claims. The refusal
    // therefore has to come from the picked data alone.
    const Case cases[] = {
        { "/u/big.txt", "big.txt", 104'857'601, "File exceeds the 100 MB size limit. Please select a smaller file." },
        { "/u/huge.pdf", "huge.pdf", 524'288'001, "File exceeds the maximum supported size of 500 MB." },
        { "/u/notes.rtf", "notes.rtf", 10,
          "Unsupported file format. Please select a .txt, .pdf, .docx or .epub file." },
        { "/u/.txt", ".txt", 10, "Unsupported file format. Please select a .txt, .pdf, .docx or .epub file." },
        { "/u/a.txt", "a.rtf", 10, "Unsupported file extension: .rtf" },
        { "/u/a.txt", "a", 10, "Unsupported file extension: " },
    };
    for (const Case &c : cases) {
        stages.clear();
        picker.answerWith(PickedFile { c.path, c.name, c.size });
        const Failure failure = importFailure();
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.stage, ImportStage::validating);
        // Listeners get a closing error stage, while the exception itself carries the stage at
        // which the import failed.
        EXPECT_EQ(deliveredStages(), (Stages { ImportStage::picking, ImportStage::validating, ImportStage::error }));
    }
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(ImportServiceTest, ImportsEachFormatThroughThePipeline)
{
    // The empty middle page adds no chunk: three pages give the two texts expected below.
    fixtures::writePdf(userPath("Paper.pdf"), { "A page of the paper.", "", "The last page." });
    fixtures::writeDocx(userPath("Letter.docx"),
                        { fixtures::docxParagraph({ "Dear reader." }), fixtures::docxParagraph({ "Kind regards." }) });
    fixtures::writeEpub(
        userPath("Book.epub"),
        { { "c1", "one.xhtml", "<p>Chapter one text.</p>" }, { "c2", "two.xhtml", "<p>Chapter two text.</p>" } });
    // The upper-case extension must still be taken as text, and a blank line with Windows line
    // ends must separate the paragraphs.
    userFile("Notes.TXT", "First paragraph.\r\n\r\nSecond paragraph.");
    // Above 1 MiB: extracted on a worker.
    QByteArray large;
    // Each round adds 46 bytes, so the loop stops after 23,914 rounds at 1,100,044 bytes, just
    // over 1 MiB (1,048,576).
    while (large.size() <= 1'100'000)
        large += "A sentence of a long text file that goes on.\n\n";
    userFile("Large.txt", large);

    struct Case
    {
        QString name;
        QString title;
        FileType type;
        QStringList chunks;
    };
    // The EPUB expects "Fixture" instead of "Book" because the title inside a document goes before
    // its file name.
    const Case cases[] = {
        { "Notes.TXT", "Notes", FileType::txt, { "First paragraph.", "Second paragraph." } },
        { "Paper.pdf", "Paper", FileType::pdf, { "A page of the paper.", "The last page." } },
        { "Letter.docx", "Letter", FileType::docx, { "Dear reader.", "Kind regards." } },
        { "Book.epub", "Fixture", FileType::epub, { "Chapter one text.", "Chapter two text." } },
    };
    for (const Case &c : cases) {
        stages.clear();
        picker.answerWithFile(userPath(c.name));
        const std::optional<ImportResult> result = await(service.importFile());
        // Has to be an ASSERT, since the result is dereferenced on the next line.
        ASSERT_TRUE(result.has_value()) << c.name.toStdString();
        const Document &document = result->document;
        ASSERT_TRUE(document.id.has_value());
        EXPECT_EQ(document.title, c.title);
        EXPECT_EQ(document.originalFileName, c.name);
        EXPECT_EQ(document.fileType, c.type);
        EXPECT_EQ(document.totalChunks, c.chunks.size());
        EXPECT_EQ(document.currentChunkIndex, 0);
        EXPECT_EQ(document.progressPercent, 0.0);
        // Both times must be the same instant, so a new document does not look changed since its
        // import.
        EXPECT_EQ(document.importedAt, document.updatedAt);
        EXPECT_FALSE(document.lastOpenedAt.has_value());
        // The copy is named by a 13-digit number, an underscore and the original name. The name is
        // escaped so that its dot matches only a dot.
        EXPECT_TRUE(QRegularExpression("/imports/\\d{13}_" + QRegularExpression::escape(c.name) + "$")
                        .match(document.localFilePath)
                        .hasMatch())
            << document.localFilePath.toStdString();
        EXPECT_TRUE(QFile::exists(document.localFilePath));

        // The chunks are read back from the database, so this checks what was stored and in which
        // order, not just what the import reported.
        const QList<TextChunk> stored = await(repository.getChunksForDocument(*document.id));
        QStringList texts;
        for (const TextChunk &chunk : stored)
            texts.append(chunk.text);
        EXPECT_EQ(texts, c.chunks) << c.name.toStdString();
        EXPECT_EQ(deliveredStages(), allStages);
    }

    picker.answerWithFile(userPath("Large.txt"));
    const std::optional<ImportResult> large_ = await(service.importFile());
    ASSERT_TRUE(large_.has_value());
    // A loose lower bound, so that the test does not depend on how exactly the chunker divides the
    // text.
    EXPECT_GT(large_->document.totalChunks, 1000);
    EXPECT_EQ(await(repository.getChunkCount(*large_->document.id)), large_->document.totalChunks);
    // One copy for each of the four cases and one for the large file: successful imports keep
    // theirs.
    EXPECT_EQ(copies().size(), 5);
}

// A document's own title wins; without one the file name is read as words.
TEST_F(ImportServiceTest, TakesTheTitleFromTheDocumentElseFromTheFileName)
{
    const QString core = QStringLiteral(
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title></cp:coreProperties>");
    const QStringList letter { fixtures::docxParagraph({ "Dear reader." }) };
    // The entity must be decoded and the line break with its indentation must become one space,
    // giving "Quarterly & Annual Report".
    fixtures::writeDocx(userPath("draft_3.docx"), letter,
                        { { "docProps/core.xml", core.arg("Quarterly &amp; Annual\n  Report").toUtf8() } });
    // A title of white space alone counts as none, so the file name is used and its hyphen becomes
    // a space.
    fixtures::writeDocx(userPath("blank-title.docx"), letter, { { "docProps/core.xml", core.arg(" ").toUtf8() } });
    fixtures::writeLaidOutPdf(userPath("scan0001.pdf"), { { {}, { "Some text." }, {} } }, "The Quiet House");
    fixtures::writeLaidOutPdf(userPath("annual-report_2024.pdf"), { { {}, { "Some text." }, {} } });
    // Only the last dot starts the extension. The base "my_report-final.v2" then has its
    // underscore, hyphen and remaining dot turned into spaces.
    userFile("my_report-final.v2.txt", "Text.");
    // Turning the separators into spaces would leave no title at all here, so the base name is
    // kept as it is.
    userFile("___.txt", "Text.");

    const std::pair<QString, QString> cases[] = {
        { "draft_3.docx", "Quarterly & Annual Report" },
        { "blank-title.docx", "blank title" },
        { "scan0001.pdf", "The Quiet House" },
        { "annual-report_2024.pdf", "annual report 2024" },
        { "my_report-final.v2.txt", "my report final v2" },
        { "___.txt", "___" },
    };
    for (const auto &[name, title] : cases) {
        picker.answerWithFile(userPath(name));
        const std::optional<ImportResult> result = await(service.importFile());
        ASSERT_TRUE(result.has_value()) << name.toStdString();
        EXPECT_EQ(result->document.title, title) << name.toStdString();
    }
}

// A Word file of equations alone is told plainly that equations are not read aloud.
TEST_F(ImportServiceTest, AWordFileOfOnlyEquationsHasNoReadableText)
{
    // The text sits only in math runs (m:t), with no word run (w:t) beside them, so the file is
    // well formed and yet gives nothing to read.
    fixtures::writeDocx(userPath("Formulas.docx"),
                        { "<w:p><m:oMathPara><m:oMath><m:r><m:t>E=mc</m:t></m:r><m:sSup><m:e/><m:sup><m:r><m:t>2</m:t>"
                          "</m:r></m:sup></m:sSup></m:oMath></m:oMathPara></w:p>" });
    picker.answerWithFile(userPath("Formulas.docx"));
    const Failure failure = importFailure();
    EXPECT_EQ(failure.message,
              "No readable text was found in the document. Equations and pictures are not read aloud.");
    EXPECT_EQ(failure.stage, ImportStage::extracting);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(ImportServiceTest, AScannedPdfFailsAtExtractingAndLeavesNothing)
{
    fixtures::writePdf(userPath("Scan.pdf"), {}, true);
    picker.answerWithFile(userPath("Scan.pdf"));
    const Failure failure = importFailure();
    EXPECT_EQ(failure.message, "No readable text was found in the file. The file may contain only images or be empty.");
    EXPECT_EQ(failure.stage, ImportStage::extracting);
    // Extraction is reached, but chunking and saving are not.
    EXPECT_EQ(deliveredStages(),
              (Stages { ImportStage::picking, ImportStage::validating, ImportStage::copying, ImportStage::extracting,
                        ImportStage::error }));
    // The copying stage was passed, so a copy had been made and must have been removed again.
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(QFile::exists(userPath("Scan.pdf"))) << "the user's file is never touched";
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
}

TEST_F(ImportServiceTest, OtherFailuresBecomeImportFailedWithTheirText)
{
    // The extension is a supported one, so the file passes validation and fails only when its
    // content is opened.
    picker.answerWithFile(userFile("Broken.epub", "this is no zip archive"));
    const Failure failure = importFailure();
    EXPECT_TRUE(failure.message.startsWith("Import failed: Cannot open the archive: "))
        << failure.message.toStdString();
    // A failure the import has no wording of its own for gets the prefix "Import failed: " and
    // carries the stage error, not the stage that was running.
    EXPECT_EQ(failure.stage, ImportStage::error);
    EXPECT_TRUE(copies().isEmpty());

    // The file vanished between the dialog and the copy.
    picker.answerWith(PickedFile { userPath("Gone.txt"), "Gone.txt", 10 });
    // The claimed size of 10 bytes passes validation, so the missing file is noticed only by the
    // copy.
    const Failure gone = importFailure();
    EXPECT_TRUE(gone.message.startsWith("Import failed: Cannot copy ")) << gone.message.toStdString();
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(ImportServiceTest, ACopyThatCannotBeWrittenSaysWhy)
{
    // The database is made first: only the copy meets the fault.
    await(repository.database());
    // Four times the 64 KiB limit set below, so the write breaks off part-way. It must be written
    // before that limit applies, because the limit holds for the whole process.
    const QString book = userFile("Book.txt", QByteArray(256 * 1024, 'a'));
    const QString imports = QDir(folders.dataFolder()).filePath("imports");
    // Each fault has a matching mend, which puts things back so that the checks and the next case
    // run undisturbed.
    struct Case
    {
        const char *name;
        std::function<void()> fault;
        std::function<void()> mend;
        QString said;
    };
    struct rlimit unlimited
    {
    };
    // Keeps the limits in force before the test, whatever they are, so that mend can restore them.
    getrlimit(RLIMIT_FSIZE, &unlimited);
    // By default SIGXFSZ ends the process when a write passes the file size limit. With the signal
    // ignored, the write fails with an error instead, which the import can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const QList<Case> cases {
        { "the disk fills while the copy is written",
          [&] {
              struct rlimit limited = unlimited;
              limited.rlim_cur = 64 * 1024; // the book is larger
              // Only the soft limit is lowered; the hard limit stays, so the process may raise the
              // soft one again without special rights.
              setrlimit(RLIMIT_FSIZE, &limited);
          },
          [&] { setrlimit(RLIMIT_FSIZE, &unlimited); },
          "Import failed: The disk that holds the library is full, so this could not be saved. Free some space and "
          "try again." },
        { "a file where the copies go",
          [&] {
              // A plain file takes the place of the folder, so the folder for the copies can be
              // neither used nor made.
              QDir(imports).removeRecursively();
              fixtures::writeFile(imports, "in the way");
          },
          [&] { QFile::remove(imports); },
          "Import failed: The library cannot be written to, so this could not be saved. Check that its disk is not "
          "read-only and that you may write to its folder." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        picker.answerWithFile(book);
        // Comes after the book is written and picked, so that only the import meets the fault.
        c.fault();
        const Failure failure = importFailure();
        // Mended before the checks, which list the folder and query the database. They are
        // EXPECTs, so a failed one cannot skip the restoring of the signal handler after the loop.
        c.mend();
        EXPECT_EQ(failure.message, c.said);
        EXPECT_TRUE(copies().isEmpty());
        EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
    }
    std::signal(SIGXFSZ, oldHandler);
    // With the fault gone, the same file is imported.
    picker.answerWithFile(book);
    // The last mend left no imports folder at all, so this import also has to make it anew.
    EXPECT_TRUE(await(service.importFile()).has_value());
}

TEST_F(ImportServiceTest, AFailedChunkBatchRemovesTheCopyAndTheDocumentRow)
{
    // The hook ignores the attempt number and throws every time, so trying the write again cannot
    // succeed.
    repository.setWriteFaultHook([](const QString &operation, int) {
        if (operation.endsWith("text chunks"))
            throw std::runtime_error("disk full");
    });
    picker.answerWithFile(userFile("Notes.txt", "Some text to store."));
    const Failure failure = importFailure();
    // What the user reads: the plain message, without type names or SQL.
    EXPECT_TRUE(failure.message.startsWith("Import failed: Write operation failed: insert document \"Notes\""))
        << failure.message.toStdString();
    EXPECT_FALSE(failure.message.contains("Exception")) << failure.message.toStdString();
    EXPECT_EQ(failure.stage, ImportStage::error);
    // The fault strikes in the last step before completion, when the copy is finished and the text
    // is already cut into chunks.
    EXPECT_EQ(deliveredStages(),
              (Stages { ImportStage::picking, ImportStage::validating, ImportStage::copying, ImportStage::extracting,
                        ImportStage::chunking, ImportStage::saving, ImportStage::error }));
    EXPECT_TRUE(copies().isEmpty());
    // The document row and its chunks share one transaction, so the failed chunks take the row
    // with them.
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
}

TEST_F(ImportServiceTest, AnEmptyFileHasNoReadableText)
{
    // Eight bytes, but nothing to read: spaces, a line end, a tab and a UTF-8 byte order mark. The
    // file is not empty by size, so the text itself has to be judged.
    picker.answerWithFile(userFile("Empty.txt", " \r\n\t\xEF\xBB\xBF "));
    const Failure failure = importFailure();
    EXPECT_EQ(failure.stage, ImportStage::extracting);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(ImportServiceTest, TwoImportsOfOneFileGiveTwoDocuments)
{
    // The picker is answered once and gives the same file to both imports.
    picker.answerWithFile(userFile("Twice.txt", "The same text."));
    const std::optional<ImportResult> first = await(service.importFile());
    const std::optional<ImportResult> second = await(service.importFile());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first->document.id, *second->document.id);
    // Both copies carry the same original name, so only the number before it can keep them apart.
    // Equal paths would make the two documents share one file.
    EXPECT_NE(first->document.localFilePath, second->document.localFilePath);
    EXPECT_EQ(copies().size(), 2);
    EXPECT_EQ(await(repository.getAllDocuments()).size(), 2);
}

namespace {

// Lowers the limit on unpacked bytes to 1 MiB, so that a small bomb is enough to pass it.
class SmallArchiveLimitTest : public ImportServiceTest
{
protected:
    SmallArchiveLimitTest()
        : ImportServiceTest(1024 * 1024)
    {
    }
};

} // namespace

TEST_F(SmallArchiveLimitTest, AZipBombIsRefusedAndNothingIsKept)
{
    // Unpacks to 16 MiB of zeros, 16 times the limit, yet is small on disk and so passes the size
    // check of the validator.
    fixtures::writeZeroBomb(userPath("Bomb.docx"), 16 * 1024 * 1024);
    picker.answerWithFile(userPath("Bomb.docx"));
    const Failure failure = importFailure();
    EXPECT_EQ(failure.message, "Import failed: The archive unpacks to more than 1 MB and is refused.");
    EXPECT_EQ(failure.stage, ImportStage::error);
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
}

TEST(ImportError, ReadsAsItsStageAndMessage)
{
    const ImportError error("Unsupported file extension: .rtf", ImportStage::validating);
    // This form names the stage and the type; the text a user reads is message() alone.
    EXPECT_EQ(textOf(error), "ImportError(ImportStage.validating): Unsupported file extension: .rtf");
    EXPECT_EQ(ImportStages::toString(ImportStage::complete), "ImportStage.complete");
}

TEST_F(ImportServiceTest, OnlyCopiesMarkedAsUnfinishedAreRemovedAtStart)
{
    const QString imports = QDir(folders.dataFolder()).filePath("imports");
    QDir().mkpath(imports + "/.unfinished");
    const auto put = [&](const QString &name) {
        fixtures::writeFile(QDir(imports).filePath(name), "text");
        return QDir(imports).filePath(name);
    };
    // A mark is an empty file in .unfinished that bears the final name of the copy, without
    // ".part", even while the copy is still being written.
    const auto mark = [&](const QString &name) { fixtures::writeFile(imports + "/.unfinished/" + name, ""); };
    const LocalDateTime now = LocalDateTime::now();
    // Stores a row that matters only for its path, as the clean-up compares the stored paths with
    // the marked copies.
    const auto storeDocumentAt = [&](const QString &path) {
        await(repository.insertDocument(Document {
            .title = "t", .originalFileName = "t.txt", .localFilePath = path, .importedAt = now, .updatedAt = now }));
    };
    storeDocumentAt(put("1700000000000_kept.txt"));
    // A library whose folder was moved still points at the old place: its copy is kept by name.
    put("1700000000001_moved.txt");
    // The folder differs but the file name is the same, which must be enough to tie the row to its
    // copy.
    storeDocumentAt("/old/documents/imports/1700000000001_moved.txt");
    // Killed while copying, and killed after extracting: both marked, neither stored.
    put("1700000000002_never finished.pdf.part");
    // The mark leaves out the ".part" that the file on disk has, so the clean-up must look for the
    // unfinished form of a marked name too.
    mark("1700000000002_never finished.pdf");
    put("1700000000003_cut.txt");
    mark("1700000000003_cut.txt");
    // Killed after storing, before the mark was removed: the import is whole.
    mark("1700000000000_kept.txt");
    // Copies no row names but that were never marked: a library started afresh or restored from
    // an older backup. They are the user's books, not leftovers.
    put("1700000000004_from an older library.txt");
    put("qt_temp.Ab12Cd");
    put("notes.txt");

    // Counts removed copies, not marks: of the three marked names, the .part file and the cut one
    // go, while the kept one has a row and loses only its mark.
    EXPECT_EQ(await(service.removeLeftoverCopies()), 2);
    EXPECT_EQ(copies(),
              (QStringList { "1700000000000_kept.txt", "1700000000001_moved.txt",
                             "1700000000004_from an older library.txt", "notes.txt", "qt_temp.Ab12Cd" }));
    EXPECT_TRUE(service.unfinishedCopies().isEmpty());
    // A second run finds no marks and so touches nothing, although files without a row are still
    // there.
    EXPECT_EQ(await(service.removeLeftoverCopies()), 0);
}

TEST(ImportCopyName, LongNamesAreShortenedToFitAndKeepTheirExtension)
{
    // The longest allowed file name is 255 bytes. Less 14 for the number and underscore, 4 for
    // ".txt" and 5 for ".part", 232 letters remain of the 240. With ".epub" 231 bytes remain,
    // which hold 115 two-byte characters.
    const QString longBase = QString(240, QChar(u'a'));
    struct Case
    {
        QString name;
        QString expected;
    } cases[] = {
        { "Notes.TXT", "1700000000000_Notes.TXT" },
        { longBase + ".txt", "1700000000000_" + QString(232, QChar(u'a')) + ".txt" },
        // Two bytes a character: shortened by characters, never through one.
        { QString(120, QChar(u'\u00e9')) + ".epub", "1700000000000_" + QString(115, QChar(u'\u00e9')) + ".epub" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        const QString copy = ImportService::copyNameFor(1700000000000, c.name);
        EXPECT_EQ(copy, c.expected);
        // Measured in encoded bytes and with ".part" added, because the copy bears that longer
        // name while it is being written.
        EXPECT_LE(QFile::encodeName(copy + ".part").size(), 255);
    }
}

TEST_F(ImportServiceTest, OddFilesAreRefusedPlainlyAndOddNamesImported)
{
    // A FIFO named like a text file would block the copy for ever.
    const QString fifo = userPath("pipe.txt");
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // The kind of file must therefore be checked before it is opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    picker.answerWith(PickedFile { fifo, "pipe.txt", 0 });
    const Failure refused = importFailure();
    EXPECT_EQ(refused.message, "pipe.txt is not a regular file and cannot be imported.");
    EXPECT_TRUE(copies().isEmpty());
    // The refusal must not leave a mark behind either, or the next start would look for a copy
    // that was never made.
    EXPECT_TRUE(service.unfinishedCopies().isEmpty());
    // A folder is refused the same way; a symbolic link counts as what it points at.
    QDir().mkpath(userPath("folder.txt"));
    picker.answerWith(PickedFile { userPath("folder.txt"), "folder.txt", 0 });
    EXPECT_EQ(importFailure().message, "folder.txt is not a regular file and cannot be imported.");
    const QString target = userFile("target.txt", "Reached through a link.");
    ASSERT_TRUE(QFile::link(target, userPath("link.txt")));
    picker.answerWithFile(userPath("link.txt"));
    EXPECT_TRUE(await(service.importFile()).has_value());

    // A name of 242 bytes: its copy's prefix would push it past the limit of a file name.
    const QString longName = QString(238, QChar(u'n')) + ".txt";
    // With the 14 characters of the prefix the name would have 256 bytes, one too many even before
    // ".part" is added.
    picker.answerWithFile(userFile(longName, "A book with a very long name."));
    const std::optional<ImportResult> longOne = await(service.importFile());
    ASSERT_TRUE(longOne.has_value());
    // The title comes from the original name, so it keeps all 238 letters although the name of the
    // copy is cut to fit.
    EXPECT_EQ(longOne->document.title, QString(238, QChar(u'n')));
    EXPECT_TRUE(QFile::exists(longOne->document.localFilePath));
    EXPECT_TRUE(longOne->document.localFilePath.endsWith(".txt"));

    // A line feed in the name: the title is one line.
    picker.answerWithFile(userFile("Two\nLines.txt", "Text."));
    const std::optional<ImportResult> twoLines = await(service.importFile());
    ASSERT_TRUE(twoLines.has_value());
    // The line feed becomes a space, while the import itself accepts the name as it is.
    EXPECT_EQ(twoLines->document.title, "Two Lines");
    EXPECT_TRUE(service.unfinishedCopies().isEmpty()) << "every finished import removed its mark";
}
