// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/word_highlighter.h"
#include "speech/pronunciation_applier.h"
#include "speech/pronunciation_list.h"
#include "speech/tts_text_preprocessor.h"
#include "worker_protocol/word_times.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

PronunciationRules rulesFrom(const QString &lines)
{
    const auto parsed = PronunciationList::parse(lines);
    EXPECT_TRUE(parsed.problems.isEmpty()) << parsed.problems.join('\n').toStdString();
    return parsed.rules;
}

// What an engine that reads the text word by word reports: one token per white-space separated
// word of what it was given, punctuation stripped, each ending 100 ms after the one before.
std::vector<WordTimes::Word> engineTimes(const QString &spoken)
{
    std::vector<WordTimes::Word> out;
    int64_t end = 0;
    for (const auto &range : WordHighlighter::words(spoken)) {
        QString token = spoken.mid(range.start, range.length);
        token.remove(QRegularExpression("[^\\p{L}\\p{N}]"));
        out.push_back({ token.toStdString(), end += 100 });
    }
    return out;
}

// The word ends the reader highlights with, for the original text, once the engine's times are
// mapped back and written beside the audio as the service does.
QList<qint64> highlightEnds(const SpeechText &speech, const QString &original)
{
    const auto mapped = speech.wordTimesForOriginal(engineTimes(speech.text));
    EXPECT_TRUE(mapped.has_value()) << speech.text.toStdString();
    if (!mapped)
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath("chunk.words");
    EXPECT_TRUE(WordTimes::write(QFile::encodeName(path).toStdString(), *mapped));
    return WordHighlighter::wordEnds(original, path);
}

} // namespace

TEST(PronunciationApplier, EachKindOfEntryChangesOnlyWhatIsSaid)
{
    struct Case
    {
        QString rules;
        QString text;
        QString spoken; // what the voice is given
        QList<qint64> ends; // of each original word, with one 100 ms token per spoken word
    };
    const Case cases[] = {
        { R"(word "Hermione" say "her my oh nee")", "Hermione smiled.", "her my oh nee smiled.", { 400, 500 } },
        // Whole words only, in any case unless asked; the text itself is never touched.
        { R"(word "cat" say "kitty")", "Cat, cats and CAT.", "kitty, cats and kitty.", { 100, 200, 300, 400 } },
        { R"(word case "LV" say "level")", "LV 3 and lv 4.", "level 3 and lv 4.", { 100, 200, 300, 400, 500 } },
        // Text anywhere, inside words too; a respelling inside a word is kept apart from it.
        { R"(text "e.g." say "for example")", "Fruit, e.g. apples.", "Fruit, for example apples.", { 100, 300, 400 } },
        { R"(text "ph" say "f")", "Graphs.", "Gra f s.", { 300 } },
        { R"(regex case "\bSTR\b" say "strength")", "STR 18, STRONG.", "strength 18, STRONG.", { 100, 200, 300 } },
        // Skipped words join the highlight of the word after them.
        { R"(text " [sic]" skip)", "Their [sic] car.", "Their car.", { 100, 200, 200 } },
        // Entries in their order: the first one takes the text, the later ones never see it.
        { "word \"Anne\" say \"Ann-ee\"\nword \"Anne\" say \"Ahn\"", "Anne left.", "Ann-ee left.", { 100, 200 } },
        { "text \"New York\" say \"Noo Yawk\"\nword \"York\" say \"Yoark\"",
          "New York and York.",
          "Noo Yawk and Yoark.",
          { 200, 200, 300, 400 } },
    };
    for (const Case &c : cases) {
        const QString original = TtsTextPreprocessor::process(c.text);
        const SpeechText speech = PronunciationApplier::apply(original, rulesFrom(c.rules));
        EXPECT_EQ(speech.text, c.spoken) << c.rules.toStdString();
        EXPECT_EQ(speech.original, original);
        EXPECT_FALSE(speech.signature.isEmpty());
        EXPECT_EQ(highlightEnds(speech, c.text), c.ends) << c.rules.toStdString();
    }

    const SpeechText untouched = PronunciationApplier::apply("Nothing here.", rulesFrom(R"(word "cat" say "kitty")"));
    EXPECT_EQ(untouched.text, "Nothing here.");
    EXPECT_TRUE(untouched.signature.isEmpty()) << "audio made before the entry stays valid";
}

TEST(PronunciationApplier, PhonemeEntriesBecomeLexiconWords)
{
    const SpeechText speech = PronunciationApplier::apply(
        "Tolkien wrote; tolkien read. Cthulhu slept.",
        rulesFrom("word \"Tolkien\" ipa \"ˈtɒlkiːn\"\nword \"Cthulhu\" cmu \"K AX0 TH UW1 L UW0\""));
    ASSERT_EQ(speech.lexicon.size(), 2u);
    const auto &tolkien = speech.lexicon[0];
    EXPECT_EQ(tolkien.cmu, "t aa1 l k iy0 n");
    EXPECT_EQ(tolkien.ipa, "ˈtɒlkiːn");
    EXPECT_EQ(tolkien.original, "Tolkien");
    EXPECT_EQ(speech.lexicon[1].cmu, "k ax0 th uw1 l uw0");
    EXPECT_TRUE(speech.lexicon[1].ipa.empty());
    const QString word = QString::fromStdString(tolkien.word);
    EXPECT_EQ(word, PronunciationApplier::placeholderFor({ "t", "aa1", "l", "k", "iy0", "n" }));
    EXPECT_EQ(speech.text,
              word + " wrote; " + word + " read. " + QString::fromStdString(speech.lexicon[1].word) + " slept.");
    EXPECT_TRUE(QRegularExpression("^[a-z]{10}$").match(word).hasMatch());
    EXPECT_EQ(highlightEnds(speech, speech.original), (QList<qint64> { 100, 200, 300, 400, 500, 600 }));
}

// Many random lists over many random texts: the map always covers both texts, unchanged pieces are
// the same in both, and every word the lists leave alone is highlighted exactly when it is said.
TEST(PronunciationApplier, HighlightLandsOnTheOriginalWordForRandomRules)
{
    std::mt19937 random(20261215);
    const QStringList vocabulary { "Anne", "anne", "York", "New", "STR", "e.g.", "graph", "cat", "cats",  "the",
                                   "a",    "1990", "LV",   "lv",  "—",   "Dr.",  "Who?",  "um,", "[sic]", "Ærwyn" };
    const QStringList finds { "Anne",     "York", "New York", "STR",   "e.g.",
                              "ph",       "cat",  "a",        "1990",  "LV",
                              "Dr.",      "um",   "[sic]",    "Ærwyn", "\\b[A-Z]{2,3}\\b",
                              "c[a-z]+s", "\\d+" };
    const QStringList says { "Ann-ee", "why oh ark",      "strength", "for example", "f",       "kitty",
                             "ay",     "nineteen ninety", "level",    "doctor",      "air win", "X" };
    const auto pick = [&](const QStringList &from) { return from.at(qsizetype(random() % from.size())); };

    int unchangedWordsChecked = 0;
    for (int round = 0; round < 400; ++round) {
        PronunciationRules rules;
        const int count = int(random() % 6) + 1;
        for (int r = 0; r < count; ++r) {
            PronunciationRule rule;
            rule.find = pick(finds);
            const bool looksLikeRegex = rule.find.contains(u'\\') || rule.find.contains(u'[');
            rule.match = looksLikeRegex && rule.find != "[sic]" ? PronunciationRule::Match::regex
                                                                : PronunciationRule::Match(random() % 2);
            rule.caseSensitive = random() % 2;
            const int action = int(random() % 4);
            rule.action = action == 3 ? PronunciationRule::Action::skip
                : action == 2         ? PronunciationRule::Action::ipa
                                      : PronunciationRule::Action::say;
            rule.replacement = rule.action == PronunciationRule::Action::skip ? QString()
                : rule.action == PronunciationRule::Action::ipa               ? QStringLiteral("ˈæbə")
                                                                              : pick(says);
            ASSERT_FALSE(rule.problem()) << PronunciationList::line(rule).toStdString();
            rules << rule;
        }
        QStringList words;
        const int length = int(random() % 25) + 1;
        for (int w = 0; w < length; ++w)
            words << pick(vocabulary);
        const QString original = TtsTextPreprocessor::process(words.join(' '));
        const SpeechText speech = PronunciationApplier::apply(original, rules);

        qsizetype spokenAt = 0;
        qsizetype originalAt = 0;
        for (const auto &piece : speech.pieces) {
            ASSERT_EQ(piece.spokenStart, spokenAt);
            ASSERT_EQ(piece.originalStart, originalAt);
            if (!piece.replaced)
                ASSERT_EQ(speech.text.mid(piece.spokenStart, piece.spokenLength),
                          original.mid(piece.originalStart, piece.originalLength));
            spokenAt += piece.spokenLength;
            originalAt += piece.originalLength;
        }
        ASSERT_EQ(spokenAt, speech.text.size());
        ASSERT_EQ(originalAt, original.size());

        const auto mapped = speech.wordTimesForOriginal(engineTimes(speech.text));
        ASSERT_TRUE(mapped.has_value()) << speech.text.toStdString();
        QTemporaryDir dir;
        const QString path = dir.filePath("chunk.words");
        ASSERT_TRUE(WordTimes::write(QFile::encodeName(path).toStdString(), *mapped));
        const QList<qint64> ends = WordHighlighter::wordEnds(original, path);
        const auto originalWords = WordHighlighter::words(original);
        ASSERT_EQ(ends.size(), originalWords.size()) << original.toStdString() << " / " << speech.text.toStdString();
        ASSERT_TRUE(std::is_sorted(ends.begin(), ends.end()));

        // A word left alone, said as the same token: its highlight ends when that token does.
        const auto spokenWords = WordHighlighter::words(speech.text);
        for (qsizetype w = 0; w < originalWords.size(); ++w) {
            const auto word = originalWords[w];
            const auto [from, to] = std::pair { word.start, word.start + word.length };
            for (const auto &piece : speech.pieces) {
                if (piece.replaced || from < piece.originalStart || to > piece.originalStart + piece.originalLength)
                    continue;
                const qsizetype spokenFrom = piece.spokenStart + (from - piece.originalStart);
                for (qsizetype s = 0; s < spokenWords.size(); ++s) {
                    if (spokenWords[s].start == spokenFrom && spokenWords[s].length == word.length
                        && original.mid(from, word.length).contains(QRegularExpression("[\\p{L}\\p{N}]"))) {
                        EXPECT_EQ(ends[w], (s + 1) * 100)
                            << original.toStdString() << " / " << speech.text.toStdString();
                        ++unchangedWordsChecked;
                    }
                }
            }
        }
        // Where the spoken range of a replaced piece lies, its original range is the whole match.
        for (const auto &piece : speech.pieces) {
            if (!piece.replaced || piece.spokenLength == 0)
                continue;
            const auto [from, to] = speech.originalRange(piece.spokenStart, piece.spokenStart + piece.spokenLength);
            EXPECT_EQ(from, piece.originalStart);
            EXPECT_EQ(to, piece.originalStart + piece.originalLength);
        }
    }
    EXPECT_GT(unchangedWordsChecked, 1000);
}
