// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/extraction_failure.h"
#include "import/text_decoding.h"
#include "import/txt_extractor.h"
#include "support/document_fixtures.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes known bytes to a temporary file and checks the text that TxtExtractor reads from them.
// The cases cover byte-order marks, UTF-16 without a mark, UTF-8, detected legacy encodings and
// Windows-1252, and then the two failures: bytes that fit no encoding and a file that cannot be
// opened. For files larger than one read block, the result is held against
// TextDecoding::decodePlainText on the same bytes, while TextDecoding::readUtf8File must return a
// value exactly when the file is valid UTF-8.
QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    // QStringEncoder knows names such as EUC-JP only if Qt has a codec for them. A missing one is
    // reported here by name, besides the mismatch it causes later.
    EXPECT_TRUE(encoder.isValid()) << encoding;
    // No byte-order mark is written by default, so the cases that need one put it in front
    // themselves.
    return encoder.encode(text);
}

} // namespace

TEST(TxtExtractor, DecodesTheEncodingTheFileWasSavedIn)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const QString japanese = QString::fromUtf8("日本語の文章です。これは文字の符号化を確かめるための短い文章です。"
                                               "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。");
    const QString russian = QString::fromUtf8("Все счастливые семьи похожи друг на друга, каждая несчастливая "
                                              "семья несчастлива по-своему. Всё смешалось в доме Облонских.");
    // Marks containing NULs are given with their length, since a QByteArray made from a bare
    // literal stops at the first NUL. The UTF-32 LE mark begins with the two bytes of the UTF-16
    // LE mark, so the longer one has to be tried first. Only the UTF-8 mark is expected to stay in
    // the text.
    const Case cases[] = {
        { "UTF-8 with accents and curly quotes", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D",
          QString::fromUtf8("café “quoted”") },
        { "UTF-8 byte-order mark kept as U+FEFF", "\xEF\xBB\xBFhello", QChar(0xFEFF) + QStringLiteral("hello") },
        { "UTF-16 LE by its mark", QByteArray("\xFF\xFE", 2) + encoded("UTF-16LE", u"this is caf\u00E9"_qs),
          u"this is caf\u00E9"_qs },
        { "UTF-16 BE by its mark", QByteArray("\xFE\xFF", 2) + encoded("UTF-16BE", u"this is caf\u00E9"_qs),
          u"this is caf\u00E9"_qs },
        { "UTF-32 LE by its mark", QByteArray("\xFF\xFE\x00\x00", 4) + encoded("UTF-32LE", "wide text"), "wide text" },
        { "UTF-32 BE by its mark", QByteArray("\x00\x00\xFE\xFF", 4) + encoded("UTF-32BE", "wide text"), "wide text" },
        { "UTF-16 LE without a mark, by where its NULs fall", encoded("UTF-16LE", u"no mark, caf\u00E9"_qs),
          u"no mark, caf\u00E9"_qs },
        { "UTF-16 BE without a mark", encoded("UTF-16BE", u"no mark, caf\u00E9"_qs), u"no mark, caf\u00E9"_qs },
        { "EUC-JP is recognised", encoded("EUC-JP", japanese), japanese },
        { "Shift_JIS is recognised", encoded("Shift_JIS", japanese), japanese },
        { "KOI8-R is recognised", encoded("KOI8-R", russian), russian },
        { "bytes 0x80 to 0x9F of a single-byte file are Windows-1252",
          "The caf\xE9 \x93quoted\x94 \x96 and \x97 the \x86 and \x87, \x8C and \x9C cost \x80 5.",
          u"The caf\u00E9 \u201Cquoted\u201D \u2013 and \u2014 the \u2020 and \u2021, \u0152 and \u0153 cost "
          u"\u20AC 5."_qs },
        { "a few accented bytes are read as Windows-1252, not as the detector's guess", "na\xEFve caf\xE9\xA0",
          u"na\u00EFve caf\u00E9\u00A0"_qs },
        { "a sequence cut off at the end is no UTF-8", "end \xE2\x80", u"end \u00E2\u20AC"_qs },
        { "line ends are left alone", "a\r\nb\rc\n", "a\r\nb\rc\n" },
        { "an empty file", "", "" },
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("file.txt");
        fixtures::writeFile(path, c.bytes);
        TxtExtractor extractor;
        EXPECT_EQ(extractor.extract(path).text, c.expected) << c.name;
    }
}

// A UTF-8 file is decoded block by block as it is read: a character cut by the end of a block,
// an invalid byte after the first block, a sequence cut off at the end of the file, all must read
// exactly as the whole file decoded at once.
TEST(TxtExtractor, ReadsABigFileBlockByBlockAsTheWholeWouldDecode)
{
    QTemporaryDir dir;
    // This has to follow the reader's block size. With another value the tests would still pass,
    // but the characters would no longer lie across a block's end.
    constexpr qsizetype Block = 1024 * 1024; // what the reader takes at a time
    const QByteArray characters[] = { "\xC3\xA9", "\xE2\x80\x9C", "\xF0\x9F\x98\x80" };
    struct Case
    {
        QString name;
        QByteArray bytes;
        bool utf8;
    };
    QList<Case> cases;
    for (const QByteArray &character : characters) {
        // A 4-byte character is cut after 1, 2 or 3 bytes, and with 4 it ends exactly at the
        // block's end. Shorter characters are cut at the lower values and lie wholly in the first
        // block at the others.
        for (qsizetype before = 1; before <= 4; ++before) {
            QByteArray bytes(Block - before, 'a');
            // The second copy ends the file, so a complete sequence at the very end must not be
            // taken for one cut off.
            bytes += character + QByteArray(300, 'b') + character;
            cases.append({ QStringLiteral("a %1-byte character %2 bytes before the block's end")
                               .arg(character.size())
                               .arg(before),
                           bytes, true });
        }
    }
    // The first block is valid by itself, so the bad byte turns up only after 1 MiB has been read;
    // the text must still come out as if the whole file had been decoded in the other encoding.
    cases.append({ "an invalid byte in the second block", QByteArray(Block + 10, 'a') + "caf\xE9", false });
    cases.append(
        { "a sequence cut off at the end of the second block", QByteArray(Block + 10, 'a') + "\xE2\x80", false });
    cases.append({ "exactly one block", QByteArray(Block, 'z'), true });
    for (const Case &c : cases) {
        const QString path = dir.filePath("big.txt");
        fixtures::writeFile(path, c.bytes);
        EXPECT_EQ(TextDecoding::readUtf8File(path).has_value(), c.utf8) << c.name.toStdString();
        EXPECT_EQ(TxtExtractor().extract(path).text, TextDecoding::decodePlainText(c.bytes)) << c.name.toStdString();
    }
}

// Bytes that no encoding makes sense of give a clear import error instead of a garbled document.
TEST(TxtExtractor, RefusesAFileWhoseEncodingCannotBeTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("binary.txt");
    QByteArray bytes;
    // 4096 bytes are 16 rounds through the 256 byte values. The second byte is already 0x9E, a
    // continuation byte with no lead byte before it, so the file is not UTF-8.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 151 + 7) % 256));
    fixtures::writeFile(path, bytes);
    TxtExtractor extractor;
    EXPECT_EQ(failureOf([&] { extractor.extract(path); }),
              "ImportError(ImportStage.extracting): The character encoding of this text file could not be "
              "recognised. Save it as UTF-8 and import it again.");
}

TEST(TxtExtractor, FailsWhenTheFileCannotBeRead)
{
    TxtExtractor extractor;
    // Only the start is compared, which leaves the detail after it open.
    EXPECT_TRUE(
        failureOf([&] { extractor.extract("/nonexistent/file.txt"); }).startsWith("Exception: Cannot open the file"));
}
