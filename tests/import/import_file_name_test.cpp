// SPDX-License-Identifier: GPL-3.0-or-later
// File names that are no UTF-8 (a name written on an older Latin-1 system): they go through the
// program as text and back to their very bytes, and such a file is imported like any other.
#include "import/import_pipeline.h"
#include "support/byte_named_file.h"
#include "support/coro_helpers.h"
#include "utils/local_file_name.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

TEST(LocalFileName, BytesThatAreNoUtf8GoThroughAsTextAndBack)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString readable;
    };
    const Case cases[] = {
        { "UTF-8 stays UTF-8", "/books/caf\xC3\xA9.txt", u"/books/caf\u00E9.txt"_qs },
        { "a Latin-1 byte", "/books/caf\xE9.txt", u"/books/caf\u00E9.txt"_qs },
        { "a Windows-1252 quote", "/books/\x93quoted\x94.txt", u"/books/\u201Cquoted\u201D.txt"_qs },
        { "UTF-8 and Latin-1 side by side", "/b/\xC3\xA9\xE9.txt", u"/b/\u00E9\u00E9.txt"_qs },
        { "a UTF-8 sequence cut off", "/b/a\xE2\x80.txt", u"/b/a\u00E2\u20AC.txt"_qs },
        { "bytes that start no sequence", "/b/\xFF\xFE", u"/b/\u00FF\u00FE"_qs },
    };
    for (const Case &c : cases) {
        const QString text = LocalFileName::fromBytes(c.bytes);
        EXPECT_EQ(LocalFileName::toBytes(text), c.bytes) << c.name;
        EXPECT_EQ(LocalFileName::readable(text), c.readable) << c.name;
        EXPECT_EQ(LocalFileName::hasEscapedBytes(text), QString::fromUtf8(c.bytes).toUtf8() != c.bytes) << c.name;
        // A file URL keeps the bytes percent-encoded, and one made from the path is plain ASCII (as
        // D-Bus wants its strings) that names the same bytes.
        const QUrl url = QUrl::fromEncoded("file://" + c.bytes.toPercentEncoding("/"));
        EXPECT_EQ(LocalFileName::toBytes(LocalFileName::fromUrl(url)), c.bytes) << c.name;
        const QString uri = LocalFileName::toUrl(text).toString(QUrl::FullyEncoded);
        EXPECT_TRUE(std::all_of(uri.cbegin(), uri.cend(), [](QChar ch) { return ch.unicode() < 0x80; }))
            << c.name << ": " << uri.toStdString();
        EXPECT_EQ(LocalFileName::toBytes(LocalFileName::fromUrl(QUrl(uri))), c.bytes) << c.name;
    }
}

TEST(ImportFileName, AFileWhoseNameIsNoUtf8IsImported)
{
    ImportPipeline pipeline;
    auto &[folders, repository, picker, validator, factory, chunker, stream, service] = pipeline;

    // Made with the POSIX calls: Qt's file classes cannot name it.
    const QByteArray name = "Caf\xE9 Stories.txt";
    const QByteArray path = QFile::encodeName(folders.root()) + "/" + name;
    const QByteArray content = "The old caf\xC3\xA9 by the river.\n\nIt opened at dawn.";
    const QString file = writeByteNamedFile(path, content);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path))) << "Qt's own decoding loses the name";
    EXPECT_EQ(LocalFileName::kindOf(file), LocalFileName::Kind::file);
    EXPECT_EQ(LocalFileName::kindOf(QFile::decodeName(path)), LocalFileName::Kind::missing);

    const PickedFile picked = PickedFile::at(file);
    EXPECT_EQ(picked.name, LocalFileName::fromBytes(name));
    EXPECT_EQ(picked.sizeBytes, content.size());
    picker.answerWith(picked);
    const std::optional<ImportResult> imported = await(service.importFile());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->document.title, u"Caf\u00E9 Stories"_qs);
    EXPECT_EQ(imported->document.originalFileName, u"Caf\u00E9 Stories.txt"_qs);
    EXPECT_TRUE(imported->document.localFilePath.endsWith(u"_Caf\u00E9 Stories.txt"_qs))
        << imported->document.localFilePath.toStdString();
    EXPECT_TRUE(QFile::exists(imported->document.localFilePath));
    const QList<TextChunk> chunks = await(repository.getChunksForDocument(imported->document.id.value()));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].text, u"The old caf\u00E9 by the river."_qs);
    EXPECT_TRUE(service.unfinishedCopies().isEmpty());
}
