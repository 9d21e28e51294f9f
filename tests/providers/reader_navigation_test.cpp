// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/chapter_finder.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "import/text_sanitizer.h"
#include "playback/position_keeper.h"
#include "providers/chapter_list_model.h"
#include "providers/speech_rate.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/reading_models.h"
#include "support/seed_document.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Tests of finding one's way in a document: which chapter a position falls in, how long the rest
// takes to read, and how jumps to a chapter, a bookmark or a clicked word move the reader. A place
// is a chunk index with a character offset inside that chunk, both counted from zero. The first
// two tests use plain objects; the rest seed a document in the repository, open it in the reader
// and then wait for the chapters or the playback state to catch up. Several of them read the
// repository again, because a place has to be stored as well as shown.
QStringList titlesOf(const ChapterListModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.data(model.index(row), ChapterListModel::TitleRole).toString();
    return titles;
}

TEST(ChapterListModelTest, TheCurrentChapterIsTheLastStartingAtOrBeforeThePosition)
{
    const QList<Chapter> chapters { { .title = "A", .chunkIndex = 0, .charOffset = 5 },
                                    { .title = "B", .chunkIndex = 2, .charOffset = 0 },
                                    { .title = "C", .chunkIndex = 2, .charOffset = 40 },
                                    { .title = "D", .chunkIndex = 7, .charOffset = 0 } };
    // A place and the row expected for it, where -1 means that no chapter has begun yet.
    struct Case
    {
        qint64 chunk, offset;
        int expected;
    };
    // The chunk is compared first and the offset only within the same chunk: 1/900 is still A,
    // because B begins in chunk 2. The start itself belongs to the chapter, so 2/39 gives B and
    // 2/40 gives C. A chunk past the last start, such as 99, stays in D.
    for (const Case c : { Case { 0, 0, -1 }, Case { 0, 5, 0 }, Case { 1, 900, 0 }, Case { 2, 0, 1 }, Case { 2, 39, 1 },
                          Case { 2, 40, 2 }, Case { 6, 0, 2 }, Case { 7, 0, 3 }, Case { 99, 0, 3 } })
        EXPECT_EQ(ChapterListModel::chapterAt(chapters, c.chunk, c.offset), c.expected) << c.chunk << "/" << c.offset;
    EXPECT_EQ(ChapterListModel::chapterAt({}, 3, 0), -1);

    ChapterListModel model;
    // The spy is attached before setChapters, so the two signals counted below cover setChapters
    // and the first setPosition together.
    QSignalSpy current(&model, &ChapterListModel::currentChanged);
    model.setChapters(chapters);
    model.setPosition(2, 41);
    EXPECT_EQ(model.currentTitle(), "C");
    model.setPosition(2, 45); // same chapter: no signal
    EXPECT_EQ(current.count(), 2);
    // B and C both start in chunk 2, so the mark has to follow the offset and not just the chunk.
    EXPECT_TRUE(model.data(model.index(2), ChapterListModel::CurrentRole).toBool());
    EXPECT_FALSE(model.data(model.index(1), ChapterListModel::CurrentRole).toBool());
}

TEST(SpeechRateTest, LearnsTheVoicesPaceAndScalesWithTheSpeed)
{
    SpeechRate rate;
    // Unheard: the first estimate.
    EXPECT_DOUBLE_EQ(rate.charactersPerSecond("v"), SpeechRate::FirstEstimate);
    // 1600 characters in 100 seconds puts the first estimate at 16 characters a second.
    EXPECT_EQ(rate.millisecondsFor("v", 1600, 1.0), 100000);
    // Two minutes heard at 20 characters a second (one of them at 1.5x): the pace is the voice's.
    rate.record("v", 1200, 60000, 1.0);
    // A minute heard at 1.5x is worth 90 seconds at normal speed. With the 60 seconds before it,
    // that makes 3000 characters in 150 seconds, or 20 a second.
    rate.record("v", 1800, 60000, 1.5);
    EXPECT_NEAR(rate.charactersPerSecond("v"), 3000.0 / 150.0, 1e-9);
    EXPECT_EQ(rate.millisecondsFor("v", 2000, 1.0), 100000);
    // The learned pace is for speed 1.0, so the time is divided by the speed: 2000 / 20 is 100
    // seconds, and half of that at 2x.
    EXPECT_EQ(rate.millisecondsFor("v", 2000, 2.0), 50000);
    // Each voice keeps its own.
    EXPECT_DOUBLE_EQ(rate.charactersPerSecond("other"), SpeechRate::FirstEstimate);

    struct Case
    {
        qint64 ms;
        const char *text;
    };
    // 3900000 ms is 65 minutes: from an hour on, the minutes are padded to two digits.
    for (const Case c : { Case { 10000, "under a minute" }, Case { 240000, "4 min" }, Case { 3900000, "1 h 05 min" } })
        EXPECT_EQ(SpeechRate::durationText(c.ms), c.text);
}

// The reader, controller, repository and other objects that the tests use come from ReadingModels.
// Protected inheritance keeps them within reach of each TEST_F body, which is a subclass of this
// fixture.
class ReaderNavigationTest : public ::testing::Test, protected ReadingModels
{
protected:
    // Gives -1 when the reader shows no chunk, so a comparison fails instead of following a null
    // chunk.
    qint64 currentIndex() const { return reader.currentChunk() ? reader.currentChunk()->chunkIndex : -1; }
    qint64 book()
    {
        // Seven chunks, 0 to 6, with the headings in chunks of their own at 0, 3 and 5. The tests
        // rely on these indexes.
        const qint64 id = seedDocument(
            repository,
            { .texts = { "CHAPTER I.", "It was a bright cold day.", "Clocks struck thirteen.", "CHAPTER II.",
                         "Outside, even through the shut window.", "CHAPTER III.", "The end." } });
        // The chapters are stored directly, before a test opens the document, so these tests need
        // no ChapterFinder.
        await(repository.replaceChapters(id,
                                         { { .title = "CHAPTER I.", .chunkIndex = 0 },
                                           { .title = "CHAPTER II.", .chunkIndex = 3 },
                                           { .title = "CHAPTER III.", .chunkIndex = 5 } }));
        return id;
    }
};

TEST_F(ReaderNavigationTest, ContentsJumpsAndTheChapterFollowsTheReading)
{
    const qint64 id = book();
    await(reader.openDocument(id));
    // The list is waited for, not read straight after openDocument, because it may be filled later
    // than the await returns.
    ASSERT_TRUE(waitUntil([&] { return reader.chapters()->count() == 3; }));
    EXPECT_EQ(titlesOf(*reader.chapters()), QStringList({ "CHAPTER I.", "CHAPTER II.", "CHAPTER III." }));
    EXPECT_EQ(reader.chapters()->currentTitle(), "CHAPTER I.");

    // Chapters are chosen by row, so 1 is the second one. The jump also starts playback, though
    // nothing was playing before.
    await(reader.goToChapter(1));
    ASSERT_TRUE(waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(controller.currentState().currentChunkIndex, 3);
    EXPECT_EQ(currentIndex(), 3);
    EXPECT_EQ(reader.chapters()->currentTitle(), "CHAPTER II.");
    // The media session and the now-playing line name the chapter.
    EXPECT_EQ(controller.chapterTitle(), "CHAPTER II.");
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(handler.mediaItem().has_value());
    EXPECT_EQ(handler.mediaItem()->chapter, "CHAPTER II.");

    // Next chapter, then back: at a chapter's start "previous" is the chapter before.
    await(reader.nextChapter());
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 5; }));
    await(reader.previousChapter());
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 3; }));
    // Well into a chapter, "previous" restarts it.
    await(reader.nextChunk());
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 4; }));
    EXPECT_EQ(reader.chapters()->currentTitle(), "CHAPTER II.");
    // The rest of chapter II is chunk 4 (38 characters); the rest of the book adds chapter III.
    ASSERT_TRUE(reader.timeLeft().has_value());
    const auto left = *reader.timeLeft();
    // highlightStart is -1 while no word is marked, and the whole chunk then counts. With the mark
    // on "through", which starts at 14, 24 characters would be left.
    const qint64 rest = 38 - std::max(0, reader.highlightStart());
    EXPECT_EQ(left.chapterMs,
              reader.speechRate().millisecondsFor(reader.currentVoiceId(), rest, reader.currentSpeed()));
    // "CHAPTER III." has 12 characters and "The end." has 8.
    EXPECT_EQ(left.bookMs,
              reader.speechRate().millisecondsFor(reader.currentVoiceId(), rest + 12 + 8, reader.currentSpeed()));
    EXPECT_FALSE(reader.timeLeftText().isEmpty());
    // Reading is in chunk 4, inside chapter II, so this goes to the chapter's heading in chunk 3
    // and not to chapter I.
    await(reader.previousChapter());
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 3; }));
}

TEST_F(ReaderNavigationTest, BookmarksAreAddedListedRenamedJumpedToAndDeleted)
{
    const qint64 id = book();
    await(reader.openDocument(id));
    ASSERT_TRUE(waitUntil([&] { return reader.chapters()->count() == 3; }));
    await(reader.goToChapter(1));
    ASSERT_TRUE(waitForStatus(PlaybackStatus::playing));
    // The stray spaces are deliberate: the note is expected back trimmed and with inner runs of
    // spaces reduced to one.
    await(reader.addBookmark("  the   window "));
    await(reader.goToChapter(0));
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 0; }));
    // An empty note is accepted. This bookmark is made second but lies earlier in the book.
    await(reader.addBookmark(""));

    BookmarkListModel &marks = *reader.bookmarks();
    ASSERT_EQ(marks.count(), 2);
    // In reading order, whatever the order they were made in.
    EXPECT_EQ(marks.bookmarks()[0].chunkIndex, 0);
    EXPECT_EQ(marks.bookmarks()[1].note, "the window");
    // The label counts from one, so chunk 3 is "Paragraph 4".
    EXPECT_EQ(marks.data(marks.index(1), BookmarkListModel::PlaceRole).toString(), "Paragraph 4");

    // Bookmarks are addressed by their row in reading order: row 1 is the one in chunk 3, although
    // it was made first.
    await(reader.goToBookmark(1));
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().currentChunkIndex == 3; }));
    await(reader.renameBookmark(0, "start"));
    EXPECT_EQ(marks.bookmarks()[0].note, "start");
    await(reader.deleteBookmark(1));
    ASSERT_EQ(marks.count(), 1);

    // Kept across a restart, removed with the document.
    EXPECT_EQ(await(repository.bookmarksOf(id)).size(), 1);
    // Reading is stopped first, so that the document is not being played while it is deleted.
    await(reader.stop());
    await(repository.deleteDocument(id));
    EXPECT_TRUE(await(repository.bookmarksOf(id)).isEmpty());
}

TEST_F(ReaderNavigationTest, AnOlderDocumentGetsItsChaptersFromItsChunksOnce)
{
    const qint64 id = seedDocument(
        repository, { .texts = { "PREFACE", "Why.", "CHAPTER 1", "Words.", "CHAPTER 2", "More words." } });
    // Nothing has searched this document yet, which is what lets opening it start the search.
    EXPECT_FALSE(await(repository.chaptersLookedFor(id)));
    TextExtractorFactory factory;
    TextChunker chunker;
    ChapterFinder finder(repository, factory, chunker);
    // The finder has to be in place before openDocument, which is the call that leads to the
    // search here.
    reader.setChapterFinder(&finder);
    await(reader.openDocument(id));
    ASSERT_TRUE(waitUntil([&] { return reader.chapters()->count() == 3; }));
    EXPECT_EQ(titlesOf(*reader.chapters()), QStringList({ "PREFACE", "CHAPTER 1", "CHAPTER 2" }));
    // The search is recorded as done, apart from the chapters it found.
    EXPECT_TRUE(await(repository.chaptersLookedFor(id)));
    const QList<Chapter> stored = await(repository.chaptersOf(id));
    ASSERT_EQ(stored.size(), 3);
    // "CHAPTER 2" is the fifth text, so its index is 4, and it opens its chunk, so its offset is
    // 0.
    EXPECT_EQ(stored[2].chunkIndex, 4);
    EXPECT_EQ(stored[2].charOffset, 0);
}

TEST_F(ReaderNavigationTest, AnOlderDocumentGetsItsChaptersFromItsKeptCopy)
{
    // Headings only the file's styles tell: the chunks alone would give none.
    const QString path = QDir(folders.root()).filePath("kept.docx");
    // Builds one paragraph with a named style. The text goes into the XML unescaped, so it must
    // not contain characters such as & or <.
    const auto styled = [](const QString &style, const QString &text) {
        return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/></w:pPr><w:r><w:t>%2</w:t></w:r></w:p>")
            .arg(style, text);
    };
    fixtures::writeDocx(path,
                        { styled("Heading1", "Getting Started"), fixtures::docxParagraph({ "Read this first." }),
                          styled("Heading2", "Installing"), fixtures::docxParagraph({ "Unpack it." }) });
    // Stored as an import made before chapters were kept would have stored it.
    TextChunker chunker;
    TextExtractorFactory factory;
    // The text is extracted, sanitized and then chunked, in that order, so that the seeded chunks
    // match what the finder later locates the headings in.
    const QString text = TextSanitizer::sanitize(await(factory.extractInBackground(path, FileType::docx, 1)));
    QStringList texts;
    for (const TextChunk &chunk : chunker.chunk(text))
        texts << chunk.text;
    // The stored path leads to the file written above, where the finder can still read the heading
    // styles.
    const qint64 id = seedDocument(repository, { .fileType = FileType::docx, .localFilePath = path, .texts = texts });

    ChapterFinder finder(repository, factory, chunker);
    const QList<Chapter> chapters = await(finder.chaptersOf(*await(repository.getDocument(id))));
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].title, "Installing");
    // The level comes from the Heading2 style.
    EXPECT_EQ(chapters[1].level, 2);
    // Looks up the text at the place found, so the test does not depend on where the chunker cuts.
    // An index out of range gives an empty string and a plain failure.
    EXPECT_TRUE(texts.value(chapters[1].chunkIndex).mid(chapters[1].charOffset).startsWith("Installing"));
    // chaptersOf also stores what it finds, and the stored list has to equal the returned one.
    EXPECT_EQ(await(repository.chaptersOf(id)), chapters);
}

TEST_F(ReaderNavigationTest, ThePlaceIsKeptToTheCharacterAndTheProgressCountsCharacters)
{
    // Lengths 4, 12 and 4 make 20 characters. Counted in chunks, the place stored next would be a
    // third of the way; counted in characters it is half.
    const qint64 id = seedDocument(repository, { .texts = { "aaaa", "bbbbbbbbbbbb", "cccc" } });
    PositionKeeper keeper(repository);
    await(keeper.store(id, 1, 6));
    Document document = *await(repository.getDocument(id));
    EXPECT_EQ(document.currentChunkIndex, 1);
    EXPECT_EQ(document.currentCharOffset, 6);
    EXPECT_DOUBLE_EQ(document.progressPercent, 50.0); // 4 + 6 of 20 characters

    // A new repository on the same file, as after a restart, and opening does not lose the word.
    {
        DatabaseRepository again(folders.databasesFolder());
        EXPECT_EQ(await(again.getDocument(id))->currentCharOffset, 6);
    }
    // Opening to continue goes to the saved chunk, and must not write the start of that chunk over
    // the saved offset.
    await(reader.openDocument(id, ReaderProvider::OpenMode::continueReading));
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(await(repository.getDocument(id))->currentCharOffset, 6);

    // Index 3 is one past the last chunk and stands for a finished document.
    await(keeper.store(id, 3, 0));
    EXPECT_DOUBLE_EQ(await(repository.getDocument(id))->progressPercent, 100.0);
}

TEST_F(ReaderNavigationTest, ReadingFromAWordAChapterInsideAChunkABookmarkAndAResumeStartAtTheSentence)
{
    // "Second" starts at 16, "Third" at 41.
    const qint64 id = seedDocument(
        repository, { .texts = { "Intro.", "First one here. Second sentence is this. Third one.", "The end." } });
    await(repository.replaceChapters(id, { { .title = "Inside", .chunkIndex = 1, .charOffset = 41 } }));
    // Waits for the state and the exact place together. Playback is often already running from the
    // step before, so the state alone would prove nothing.
    const auto startedAt = [&](qsizetype offset) {
        return waitUntil([&] {
            return controller.currentState().status == PlaybackStatus::playing
                && controller.position() == ReadingPosition { 1, offset };
        });
    };
    await(reader.openDocument(id));
    ASSERT_TRUE(waitUntil([&] { return reader.chapters()->count() == 1; }));

    // A chapter that starts inside a chunk is read from its first word, made from there.
    await(reader.goToChapter(0));
    ASSERT_TRUE(startedAt(41));
    // Audio that starts inside a chunk is requested under the voice id with the offset appended,
    // which sets it apart from audio of the whole chunk.
    EXPECT_EQ(engine.requests.last().voiceId, reader.currentVoiceId() + "~from41");

    // Clicking a word of the chunk shown reads from its sentence.
    ASSERT_EQ(currentIndex(), 1);
    // "sentence" covers 23 to 30, so 25 falls inside the word, and reading goes back to 16, where
    // its sentence starts.
    reader.requestReadFrom(25); // "sentence"
    ASSERT_TRUE(startedAt(16));
    EXPECT_EQ(engine.requests.last().voiceId, reader.currentVoiceId() + "~from16");

    // A bookmark at a word brings reading back to its sentence.
    await(reader.addBookmark("here"));
    // Reading is moved away first, so that the return to 16 has to come from the bookmark.
    await(reader.goToChapter(0));
    ASSERT_TRUE(startedAt(41));
    await(reader.goToBookmark(0));
    ASSERT_TRUE(startedAt(16));

    // Stopped there, the book resumes at that sentence after it is opened again.
    await(reader.stop());
    EXPECT_EQ(await(repository.getDocument(id))->currentCharOffset, 16);
    await(reader.openDocument(id, ReaderProvider::OpenMode::continueReading));
    // Opening to continue only restores the place; playback needs its own call.
    await(reader.play());
    ASSERT_TRUE(startedAt(16));
}

} // namespace
