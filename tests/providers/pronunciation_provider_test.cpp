// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/pronunciation_provider.h"
#include "speech/pronunciation_book.h"
#include "speech/pronunciation_list.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/seed_document.h"
#include "support/temp_known_folders.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Checks how pronunciation lists are read from files, stored and exported, how the word at a text
// position is found, and that a new pronunciation makes the current passage be read again. The
// provider works on a book, which works on the repository, so results are compared at several of
// these levels. SetUp shows a seeded document because the list calls take a flag choosing between
// the global list and that of the shown document. Saving ends after the call that caused it, so
// tests wait for the saved signal before they read stored data.
class PronunciationProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documentId = seedDocument(repository, { .texts = { "Hermione smiled." } });
        provider.showDocument(documentId);
    }
    QUrl write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folders.root() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // Counts only signals emitted after it is entered, so call it straight after the change, with
    // no other wait between.
    void waitSaved(int times = 1)
    {
        QSignalSpy saved(&provider, &PronunciationProvider::saved);
        ASSERT_TRUE(waitUntil([&] { return saved.size() >= times; }));
    }

    // The order matters: each member is built from the one above it and destroyed before it. The
    // null stands where the reading test passes its controller.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    PronunciationBook book { repository };
    PronunciationProvider provider { book, nullptr };
    qint64 documentId = 0;
};

} // namespace

TEST_F(PronunciationProviderTest, ImportsEachFormatKeepingGoodLinesAndNamingBadOnes)
{
    struct Case
    {
        QByteArray file;
        int added;
        QString message;
    };
    const Case cases[] = {
        { "# Quillwave pronunciations\nword \"Hermione\" say \"her my oh nee\"\nregex \"(\" say \"x\"\n", 1,
          "Added 1 entry. Left out:\nLine 3: the regular expression is not valid (missing closing parenthesis)" },
        { "\"LV\",0,0,\"level\",0\n\"e.g.\",1,1,\"for example\",0\n\"x\",5,1,\"y\",0\n", 2,
          "Added 2 entries. Left out:\nLine 3: the mode \"5\" is none of 0 (word), 1 (text) or 2 (regex)" },
        { "\"Dr.\" \"Doctor\"\n\"*\\bSTR\\b\" \"strength\"\nnothing to split\n", 2,
          "Added 2 entries. Left out:\nLine 3: a search and its replacement are separated by a tab or \" = \"" },
    };
    int total = 0;
    for (const Case &c : cases) {
        EXPECT_TRUE(provider.importList(false, write("list.txt", c.file)));
        EXPECT_EQ(provider.message(), c.message);
        waitSaved();
        // Imports add to the list and do not replace it: the rows go 1, 3, 5.
        total += c.added;
        EXPECT_EQ(provider.globalEntries()->rowCount(), total);
    }
    EXPECT_EQ(PronunciationList::parse(await(repository.getPronunciationList(std::nullopt))).rules,
              provider.globalEntries()->rules());

    // Nothing usable: nothing changes, and the file's lines are named.
    EXPECT_FALSE(provider.importList(false, write("bad.txt", "word \"\" say \"x\"\n")));
    EXPECT_EQ(provider.message(), "Added 0 entries. Left out:\nLine 1: there is nothing to find");
    EXPECT_FALSE(provider.importList(false, QUrl::fromLocalFile(folders.root() + "/missing.txt")));
    EXPECT_TRUE(provider.message().startsWith("The file could not be read"));

    // Export writes our format; read back into a document's list it is the same list.
    const QUrl exported = QUrl::fromLocalFile(folders.root() + "/exported.txt");
    ASSERT_TRUE(provider.exportList(false, exported));
    EXPECT_TRUE(provider.importList(true, exported));
    waitSaved();
    EXPECT_EQ(provider.documentEntries()->rules(), provider.globalEntries()->rules());
    // The book returns the global rules and the document's together without merging equal ones: 5
    // + 5 = 10.
    EXPECT_EQ(await(book.rulesFor(documentId)).size(), 2 * total);
    EXPECT_FALSE(provider.exportList(false, QUrl::fromLocalFile(folders.root() + "/no/such/folder/x.txt")));
}

TEST_F(PronunciationProviderTest, WordAtFindsTheWordUnderAPosition)
{
    const QString text = "“Hermione’s” owl—Hedwig, said Ron-Ron. 42 owls";
    struct Case
    {
        QString at; // the position is at the start of this piece of text, or just after a word
        QString word;
    };
    // An apostrophe or hyphen inside a word belongs to it, while the long dash and the quotation
    // marks end it. ", said" starts right after Hedwig and still finds it; " said" starts one
    // place later, after the comma, and finds nothing.
    for (const Case &c :
         { Case { "ermione", "Hermione’s" }, Case { "owl—", "owl" }, Case { "Hedwig", "Hedwig" },
           Case { "Ron-Ron", "Ron-Ron" }, Case { "42", "42" }, Case { ", said", "Hedwig" }, Case { " said", "" } })
        EXPECT_EQ(PronunciationProvider::wordAt(text, int(text.indexOf(c.at))), c.word) << c.at.toStdString();
    EXPECT_EQ(PronunciationProvider::wordAt(text, int(text.indexOf(". "))), "Ron-Ron") << "just after the word";
    // Position 2 is the second space, with a space before it too, so no word touches it.
    EXPECT_EQ(PronunciationProvider::wordAt("a  b", 2), "");
    // A position past the end gives nothing; it is not pulled back to the end, where "word" would
    // be found.
    EXPECT_EQ(PronunciationProvider::wordAt("word", 99), "");
}

// "Pronounce as…" while the document is being read: the chunk being read is asked for again at once,
// so the listener hears the new pronunciation without doing anything more.
TEST(PronunciationProviderReading, PronounceAsReadsThePassageBeingReadAgain)
{
    ReadingModels models;
    const qint64 id = seedDocument(models.repository, { .texts = { "Hermione smiled.", "Ron laughed.", "The end." } });
    PronunciationBook book { models.repository };
    PronunciationProvider provider { book, &models.controller };
    provider.showDocument(id);
    await(models.reader.openDocument(id));
    models.reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    // Counts requests for this document's first chunk only, so requests for later chunks cannot
    // pass for a repeat.
    const auto askedForFirst = [&] {
        return std::count_if(models.engine.requests.cbegin(), models.engine.requests.cend(),
                             [&](const FakeTtsEngine::Request &r) { return r.documentId == id && r.chunkIndex == 0; });
    };
    const auto before = askedForFirst();

    ASSERT_TRUE(provider.pronounceAs("Hermione", 0, "her my oh nee", false));
    ASSERT_TRUE(waitUntil([&] { return askedForFirst() > before; }));
    EXPECT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    // The passage is repeated in place: reading has not moved on to the next chunk.
    EXPECT_EQ(models.controller.currentState().currentChunkIndex, 0);
    EXPECT_EQ(await(book.rulesFor(id)).size(), 1);
}
