// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged, odd and hostile files through the real import pipeline: every one ends in an ImportError
// with a message the user can read, and the import leaves no copy and no document behind.
#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/fake_file_picker.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr qint64 ArchiveLimit = 8 * 1024 * 1024;

const QString noReadableText
    = QStringLiteral("No readable text was found in the file. The file may contain only images or be empty.");
// Word files often hold equations, which are not read aloud.
const QString noReadableWordText
    = QStringLiteral("No readable text was found in the document. Equations and pictures are not read aloud.");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A one-page PDF under the standard security handler whose user password is not empty, so it opens
// only with a password. Offsets of the cross-reference table are exact. `padding` bytes of a
// comment after the header make it as large as a test needs.
QByteArray encryptedPdf(qsizetype padding = 0)
{
    const QByteArray key32(32, '\x5A');
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length 34 >>\nstream\nBT /F1 12 Tf 20 100 Td (Hi) Tj ET\nendstream",
        "<< /Filter /Standard /V 1 /R 2 /O <" + key32.toHex() + "> /U <" + QByteArray(32, '\x33').toHex()
            + "> /P -4 >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    if (padding > 0)
        pdf += "%" + QByteArray(padding, 'x') + "\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    const QByteArray id = QByteArray(16, '\x11').toHex();
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Encrypt 5 0 R /ID [<" + id
        + "> <" + id + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

class ImportBadFilesTest : public ::testing::Test
{
protected:
    ImportBadFilesTest() { QDir(folders.root()).mkpath("user"); }

    QString userPath(const QString &name) const { return QDir(folders.root()).filePath("user/" + name); }

    QStringList copies() const { return QDir(QDir(folders.dataFolder()).filePath("imports")).entryList(QDir::Files); }

    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    FakeFilePicker picker;
    FileValidator validator;
    // A lower inflation limit than the program's, so the bomb stays small enough for a quick test.
    TextExtractorFactory factory { ArchiveLimit };
    TextChunker chunker;
    ImportStageStream stream;
    ImportService service { repository, picker, folders, validator, factory, chunker, stream };
};

struct BadFile
{
    const char *what;
    QString name;
    // Writes the file at the given path; nothing written means the file is gone when it is copied.
    std::function<void(const QString &path)> write;
    ImportStage stage;
    QString message; // exact, or the beginning when `prefixOnly`
    bool prefixOnly = false;
};

QByteArray samplePdf(const QString &scratch)
{
    fixtures::writePdf(scratch, { "A page of text that poppler would read.", "A second page." });
    return readFile(scratch);
}

} // namespace

TEST_F(ImportBadFilesTest, EachBadFileEndsInAClearErrorAndLeavesNothing)
{
    const QString scratchPdf = QDir(folders.root()).filePath("scratch.pdf");
    const QByteArray pdf = samplePdf(scratchPdf);
    const auto bytes
        = [](QByteArray content) { return [content](const QString &path) { fixtures::writeFile(path, content); }; };
    // The user reads the failure's own words, never the program's "Exception:" or its threads.
    const QString notAnArchive = "Import failed: Cannot open the archive: ";
    const QString damagedPdf = "Import failed: The PDF file could not be opened; it may be damaged.";

    // Big enough to be extracted on a worker thread of its own.
    QByteArray bigGarbage(2 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < bigGarbage.size(); ++i)
        bigGarbage[i] = char((i * 2654435761u) >> 13);

    const BadFile cases[] = {
        { "empty text file", "Empty.txt", bytes({}), ImportStage::extracting, noReadableText },
        { "empty PDF", "Empty.pdf", bytes({}), ImportStage::error, damagedPdf },
        // The ZIP reader takes no bytes for an archive without entries.
        { "empty DOCX", "Empty.docx", bytes({}), ImportStage::extracting, noReadableWordText },
        { "empty EPUB", "Empty.epub", bytes({}), ImportStage::extracting, noReadableText },
        { "truncated PDF", "Truncated.pdf", bytes(pdf.left(pdf.size() / 3)), ImportStage::error, damagedPdf },
        { "PDF header only", "Header.pdf", bytes("%PDF-1.7\n"), ImportStage::error, damagedPdf },
        { "large PDF of garbage (worker thread)", "Garbage.pdf", bytes("%PDF-1.4\n" + bigGarbage), ImportStage::error,
          damagedPdf },
        { "large DOCX of garbage (worker thread)", "Garbage.docx", bytes(bigGarbage), ImportStage::error, notAnArchive,
          true },
        { "EPUB that is not an archive", "Text.epub", bytes("Chapter one. It was a dark night."), ImportStage::error,
          notAnArchive, true },
        { "encrypted PDF", "Locked.pdf", bytes(encryptedPdf()), ImportStage::extracting,
          "This PDF is protected by a password. Password-protected PDFs cannot be imported." },
        { "encrypted PDF (worker thread)", "LockedLarge.pdf", bytes(encryptedPdf(2 * 1024 * 1024)),
          ImportStage::extracting, "This PDF is protected by a password. Password-protected PDFs cannot be imported." },
        { "ZIP that is not a DOCX", "Photos.docx",
          [](const QString &path) {
              fixtures::writeZip(path, { { "holiday/", {} }, { "holiday/notes.txt", "Not a Word document." } });
          },
          ImportStage::extracting, noReadableWordText },
        { "DOCX whose document part is not XML", "Binary.docx",
          [&bigGarbage](const QString &path) {
              fixtures::writeZip(
                  path, { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", bigGarbage.left(64 * 1024) } });
          },
          ImportStage::extracting, noReadableWordText },
        // Not UTF-8, so read byte by byte as ISO-8859-1: a soft hyphen, a no-break space and controls.
        { "DOCX whose document part is invalid UTF-8 with nothing readable", "Invalid.docx",
          [](const QString &path) {
              fixtures::writeZip(path,
                                 { { "word/document.xml",
                                     "<w:document><w:body><w:p><w:r><w:t>\xAD\xA0\x01\xAD</w:t></w:r></w:p>"
                                     "</w:body></w:document>" } });
          },
          ImportStage::extracting, noReadableWordText },
        { "EPUB whose container names a missing OPF", "Missing.epub",
          [](const QString &path) {
              fixtures::writeZip(path,
                                 { { "mimetype", "application/epub+zip" },
                                   { "META-INF/container.xml",
                                     "<container><rootfiles><rootfile full-path=\"OEBPS/gone.opf\" "
                                     "media-type=\"application/oebps-package+xml\"/></rootfiles></container>" },
                                   { "OEBPS/style.css", "p { margin: 0 }" } });
          },
          ImportStage::extracting, noReadableText },
        { "zip bomb", "Bomb.epub", [](const QString &path) { fixtures::writeZeroBomb(path, 4 * ArchiveLimit); },
          ImportStage::error, "Import failed: The archive unpacks to more than 8 MB and is refused." },
        { "text of invalid UTF-8 with nothing readable", "Invisible.txt", bytes("\xAD\xA0\xAD\xA0 \xAD"),
          ImportStage::extracting, noReadableText },
        { "text whose encoding cannot be told", "Controls.txt",
          bytes(QByteArray("\x01\xAD\x02\xA0\x7F\xAD\x1F\x00\x03", 9)), ImportStage::extracting,
          "The character encoding of this text file could not be recognised. Save it as UTF-8 and import it again." },
        { "file that vanishes between picking and copying", "Gone.txt", nullptr, ImportStage::error,
          "Import failed: Cannot copy ", true },
    };

    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = userPath(c.name);
        if (c.write) {
            c.write(path);
            picker.answerWithFile(path);
        } else {
            picker.answerWith(PickedFile { path, c.name, 1234 });
        }

        bool failedAsImportError = false;
        try {
            await(service.importFile());
        } catch (const ImportError &error) {
            failedAsImportError = true;
            EXPECT_EQ(error.stage(), c.stage) << error.message().toStdString();
            if (c.prefixOnly)
                EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();
            else
                EXPECT_EQ(error.message(), c.message);
        } catch (const std::exception &other) {
            ADD_FAILURE() << "failed with " << textOf(other).toStdString();
        }
        EXPECT_TRUE(failedAsImportError);
        EXPECT_TRUE(copies().isEmpty()) << copies().join(", ").toStdString();
        EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
        if (c.write)
            EXPECT_TRUE(QFile::exists(path)) << "the user's own file is never touched";
    }
}
