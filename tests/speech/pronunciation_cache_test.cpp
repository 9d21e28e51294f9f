// SPDX-License-Identifier: GPL-3.0-or-later
// Pronunciation entries through the real worker and audio cache: editing one entry makes exactly the
// chunks it matches be made again, and the highlight still lands on the words of the text.
#include "playback/word_highlighter.h"
#include "speech/pronunciation_applier.h"
#include "speech/pronunciation_book.h"
#include "speech/pronunciation_list.h"
#include "speech/tts_engine_service.h"
#include "speech/tts_text_preprocessor.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/seed_document.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QStringList Chunks {
    "Hermione opened the book.", "The rain kept falling all day.", "Ron and Hermione argued.",
    "Nobody came to the door.",  "Ron laughed at the owl.",        "At last, Hermione smiled.",
};

// Which file a chunk's audio is, down to the file system's own identity: a chunk made again gets a
// new file even where it keeps its name.
struct Made
{
    QString path;
    ino_t inode = 0;
    friend bool operator==(const Made &, const Made &) = default;
};

Made identity(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return { path, 0 };
    return { path, info.st_ino };
}

PronunciationRules rules(const QString &lines)
{
    const auto parsed = PronunciationList::parse(lines);
    EXPECT_TRUE(parsed.problems.isEmpty()) << parsed.problems.join('\n').toStdString();
    return parsed.rules;
}

class PronunciationCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DocumentId = seedDocument(repository, { .texts = Chunks });
        service.setPronunciations(&book);
        voice = VoiceModelAssetService::builtInVoices().first();
        await(service.initialize(voice));
    }

    QList<Made> makeAll()
    {
        QList<Made> out;
        for (qsizetype i = 0; i < Chunks.size(); ++i) {
            const auto result
                = await(service.synthesizeChunk(i, DocumentId, TtsTextPreprocessor::process(Chunks[i]), voice.id, 1.0));
            out << identity(result.audioPath);
        }
        return out;
    }

    static int madeAgain(const QList<Made> &before, const QList<Made> &after)
    {
        int count = 0;
        for (qsizetype i = 0; i < before.size(); ++i)
            count += before[i] == after[i] ? 0 : 1;
        return count;
    }

    qint64 DocumentId = 0;
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
    PronunciationBook book { repository };
    SherpaOnnxTtsEngineService service { cache, SpeechBuild::workerProgram() };
    VoiceModel voice;
};

} // namespace

TEST_F(PronunciationCacheTest, EditingOneEntryRemakesExactlyTheChunksItMatches)
{
    const QList<Made> plain = makeAll();
    EXPECT_EQ(madeAgain(plain, makeAll()), 0) << "all from the cache";

    // A new entry: the three chunks that name her are made again, the others are kept.
    await(book.save(std::nullopt, rules("word \"Hermione\" say \"her my oh nee\"\nword \"owl\" say \"owel\"")));
    const QList<Made> first = makeAll();
    EXPECT_EQ(madeAgain(plain, first), 4);
    EXPECT_EQ(madeAgain(first, makeAll()), 0);

    // One entry edited: only its chunks.
    await(book.save(std::nullopt, rules("word \"Hermione\" say \"her my oh knee\"\nword \"owl\" say \"owel\"")));
    const QList<Made> edited = makeAll();
    EXPECT_EQ(madeAgain(first, edited), 3);
    for (qsizetype i : { 1, 3, 4 })
        EXPECT_EQ(first[i], edited[i]) << Chunks[i].toStdString();

    // The document's list wins over the global one, in its document only.
    await(book.save(DocumentId, rules("word \"Ron\" say \"Ronald\"\nword \"Hermione\" say \"Hermy\"")));
    const QList<Made> own = makeAll();
    EXPECT_EQ(madeAgain(edited, own), 4) << "chunks 0, 2, 4 and 5";
    EXPECT_EQ(own[1], plain[1]);
    EXPECT_EQ(own[3], plain[3]);

    // Audio nothing says any more is gone; what the chunks say now is ready without its text.
    for (qsizetype i = 0; i < Chunks.size(); ++i) {
        if (first[i] != own[i])
            EXPECT_FALSE(QFileInfo::exists(first[i].path)) << first[i].path.toStdString();
        EXPECT_EQ(await(service.readyAudio(i, DocumentId, voice.id, 1.0)), std::optional(own[i].path));
    }

    // Taking the entries out brings back the audio's first name, and it is made once more.
    await(book.save(DocumentId, {}));
    await(book.save(std::nullopt, {}));
    const QList<Made> back = makeAll();
    for (qsizetype i = 0; i < Chunks.size(); ++i)
        EXPECT_EQ(back[i].path, plain[i].path);
    EXPECT_EQ(madeAgain(own, back), 4);
}

TEST_F(PronunciationCacheTest, HighlightFollowsTheOriginalWordsOfARespelledChunk)
{
    await(book.save(std::nullopt, rules("word \"Hermione\" say \"her my oh nee\"\ntext \"rain \" skip")));
    for (qsizetype i : { 1, 2, 5 }) {
        const QString text = TtsTextPreprocessor::process(Chunks[i]);
        const auto result = await(service.synthesizeChunk(i, DocumentId, text, voice.id, 1.0));
        ASSERT_FALSE(result.wordTimesPath.isEmpty());
        const QList<qint64> ends = WordHighlighter::wordEnds(Chunks[i], result.wordTimesPath);
        EXPECT_EQ(ends.size(), WordHighlighter::words(Chunks[i]).size()) << Chunks[i].toStdString();
        EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
        if (!ends.isEmpty())
            EXPECT_GT(ends.first(), 0);
    }
}

namespace {

QByteArray samplesOf(const QString &wavPath)
{
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().mid(44);
}

} // namespace

// What the voice is given is what is heard: a respelling takes as long as the respelled text, and a
// phoneme entry for the built-in voices as long as a word with those phones in their lexicon. (The
// voices' excitation is not the same twice to the sample, so lengths are compared.)
TEST_F(PronunciationCacheTest, RespellingsAndPhonemesChangeWhatTheBuiltInVoiceSays)
{
    const auto direct = [&](const QString &text) {
        const QString path = folders.root() + "/direct.wav";
        return samplesOf(await(service.synthesize(path, text, 1.0)));
    };
    const auto chunk = [&](qint64 index, const QString &text) {
        return samplesOf(await(service.synthesizeChunk(index, DocumentId, text, voice.id, 1.0)).audioPath);
    };
    const QByteArray plain = chunk(0, "Tolkien smiled.");
    ASSERT_FALSE(plain.isEmpty());

    await(book.save(std::nullopt, rules("word \"Tolkien\" say \"toll keen\"")));
    const QByteArray respelled = chunk(0, "Tolkien smiled.");
    EXPECT_NE(respelled, plain);
    EXPECT_NE(respelled.size(), plain.size());
    EXPECT_EQ(respelled.size(), direct("toll keen smiled.").size());

    // The lexicon says "banana" as b ax0 n ae1 n ax0; the same phones, in IPA and in CMU, give the
    // made-up word its sounds (the phones and their durations: its melody may differ from the real
    // word's). Untaught, the made-up word is read by the voice's letter-to-sound rules.
    const QByteArray banana = direct("banana smiled.");
    const QString madeUp = PronunciationApplier::placeholderFor({ "b", "ax0", "n", "ae1", "n", "ax0" });
    EXPECT_NE(direct(madeUp + " smiled.").size(), banana.size());
    for (const QString &entry : { "word \"Tolkien\" ipa \"bəˈnænə\"", "word \"Tolkien\" cmu \"B AX0 N AE1 N AX0\"" }) {
        await(book.save(std::nullopt, rules(entry)));
        const QByteArray said = chunk(0, "Tolkien smiled.");
        EXPECT_NE(said.size(), plain.size()) << entry.toStdString();
        EXPECT_EQ(said.size(), banana.size()) << entry.toStdString();
    }
}

// The Piper-form test voice speaks a tone per phoneme, so what it was given shows in its length: a
// respelling is heard; a phoneme entry, which these voices cannot be taught through the text, says
// the matched word as it is written.
TEST_F(PronunciationCacheTest, ThePiperVoiceHearsRespellingsAndSaysPhonemeEntriesAsWritten)
{
    const VoiceModel piper = SpeechBuild::unpackedVoice(folders);
    await(service.initialize(piper));
    const auto length = [&](qint64 index, const QString &text) {
        return samplesOf(await(service.synthesizeChunk(index, DocumentId, text, piper.id, 1.0)).audioPath).size();
    };
    const qsizetype plain = length(0, "Tolkien smiled.");
    await(book.save(std::nullopt, rules("word \"Tolkien\" say \"toll keen a long respelling indeed\"")));
    EXPECT_GT(length(0, "Tolkien smiled."), plain);
    await(book.save(std::nullopt, rules("word \"Tolkien\" ipa \"bəˈnænə\"")));
    EXPECT_EQ(length(0, "Tolkien smiled."), plain);
}

// A chunk whose every word is skipped is a moment of silence, not a failure that stops reading.
TEST_F(PronunciationCacheTest, AChunkSkippedWholeIsSilence)
{
    await(book.save(std::nullopt, rules("regex \"^Nobody.*$\" skip")));
    const auto result = await(service.synthesizeChunk(3, DocumentId, Chunks[3], voice.id, 1.0));
    const QByteArray samples = samplesOf(result.audioPath);
    EXPECT_GT(samples.size(), 0);
    EXPECT_EQ(samples.count('\0'), samples.size());
    EXPECT_FALSE(result.storageFull);
}
