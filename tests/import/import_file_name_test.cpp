// SPDX-License-Identifier: GPL-3.0-or-later
// File names that are no UTF-8 (a name written on an older Latin-1 system): they go through the
// program as text and back to their very bytes, and such a file is imported like any other.
#include "import/import_pipeline.h"
#include "support/coro_helpers.h"
#include "utils/local_file_name.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
        // A file URL keeps the bytes percent-encoded.
        const QUrl url = QUrl::fromEncoded("file://" + c.bytes.toPercentEncoding("/"));
        EXPECT_EQ(LocalFileName::toBytes(LocalFileName::fromUrl(url)), c.bytes) << c.name;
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
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, content.constData(), size_t(content.size())), content.size());
    ::close(descriptor);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path))) << "Qt's own decoding loses the name";

    picker.answerWith(PickedFile { LocalFileName::fromBytes(path), LocalFileName::fromBytes(name), content.size() });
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
