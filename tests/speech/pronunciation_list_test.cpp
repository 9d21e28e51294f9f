// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/phoneme_notation.h"
#include "speech/pronunciation_list.h"

#include <gtest/gtest.h>

using Rule = PronunciationRule;
using Format = PronunciationList::Format;

namespace {

// Checks how pronunciation lists are written, recognised and parsed, and how phonemes are
// converted between notations. Expected rules are built in memory with this helper and compared
// whole with what the parser returns, so a wrong match kind, action, replacement or case flag
// fails the test. One test goes from rules to text and back, two start from text in the list's own
// format or in two foreign ones, and the last calls the phoneme conversion directly. Rules ignore
// case unless the last argument is set.
Rule rule(Rule::Match match, const QString &find, Rule::Action action, const QString &replacement,
          bool caseSensitive = false)
{
    Rule r;
    r.match = match;
    r.find = find;
    r.action = action;
    r.replacement = replacement;
    r.caseSensitive = caseSensitive;
    return r;
}

} // namespace

TEST(PronunciationList, OwnFormatRoundTripsExactly)
{
    // The fifth rule is the hard one for quoting: its search text holds quotation marks, a real
    // tab, and a backslash followed by the letter t. The last two must stay distinct after reading
    // back, or the backslash and t would turn into a second tab.
    const PronunciationRules rules {
        rule(Rule::Match::word, "Hermione", Rule::Action::say, "her my oh nee"),
        rule(Rule::Match::word, "LV", Rule::Action::say, "level", true),
        rule(Rule::Match::text, "e.g.", Rule::Action::say, "for example"),
        rule(Rule::Match::regex, "\\bSTR\\b", Rule::Action::say, "strength", true),
        rule(Rule::Match::text, "say \"hi\"\\there\tnow", Rule::Action::say, "quote \" and \\ and\ttab"),
        rule(Rule::Match::word, "Tolkien", Rule::Action::ipa, "ˈtɒlkiːn"),
        rule(Rule::Match::word, "Cthulhu", Rule::Action::cmu, "k ax0 th uw1 l uw0"),
        rule(Rule::Match::text, "[citation needed]", Rule::Action::skip, ""),
        rule(Rule::Match::word, "Ærwyn", Rule::Action::say, "air win"),
    };
    const QString written = PronunciationList::write(rules);
    EXPECT_EQ(PronunciationList::detect(written), Format::own);
    const auto parsed = PronunciationList::parse(written);
    EXPECT_TRUE(parsed.problems.isEmpty()) << parsed.problems.join('\n').toStdString();
    EXPECT_EQ(parsed.rules, rules);
    // Writing the parsed rules again must give the same text, so loading and saving a list
    // repeatedly does not alter it.
    EXPECT_EQ(PronunciationList::write(parsed.rules), written);
}

// A bad line costs only itself: the good lines around it still become rules, and each bad one is
// reported by its number.
TEST(PronunciationList, RefusesMalformedLinesNamingThem)
{
    struct Case
    {
        Format format;
        QString text;
        // How many rules survive from the text, counting good lines after bad ones too.
        qsizetype goodRules;
        // Only the beginnings of the messages, in line order, so the wording after them may change
        // freely.
        QStringList problemsStartWith;
    };
    const Case cases[] = {
        { Format::own,
          "# a comment\n"
          "word \"fine\" say \"fyne\"\n"
          "regex \"(unclosed\" say \"x\"\n"
          "word \"\" say \"nothing\"\n"
          "regex \"a*\" say \"empty matches\"\n"
          "word \"Tolkien\" ipa \"tɒl☃kin\"\n"
          "word \"Zed\" cmu \"z eh\"\n"
          "word \"Zed\" say \"\"\n"
          "bogus \"x\" say \"y\"\n"
          "word \"open say \"y\"\n"
          "word \"x\" say \"y\" extra\n"
          "text \"ok\" skip\n",
          2,
          { "Line 3: the regular expression is not valid", "Line 4: there is nothing to find",
            "Line 5: the regular expression matches empty text", "Line 6: the phoneme symbol \"☃\"",
            "Line 7: the vowel \"eh\" needs its stress digit", "Line 8: the respelling is empty",
            "Line 9: an entry begins with word, text or regex", "Line 10: a quotation mark is not closed",
            "Line 11: there is more on the line" } },
        { Format::commaSeparated,
          "\"Hermione\",0,1,\"her my oh nee\",0\n"
          "\"e.g.\",1,0,\"for example\",0\n"
          "\"\\bSTR\\b\",2,1,\"strength\",0\n"
          "\"Tolkien\",0,1,\"ˈtɒlkiːn\",1\n"
          "\"um\",0,1,\"\",0\n"
          "\"say \"\"hi\"\"\",1,1,\"hello\",0\n"
          "\"bad\",7,1,\"x\",0\n"
          "\"few\",0,1\n"
          "\"bad case\",0,maybe,\"x\",0\n"
          "\"([\",2,1,\"x\",0\n",
          6,
          { "Line 7: the mode \"7\"", "Line 8: an entry has five fields", "Line 9: ignore-case \"maybe\"",
            "Line 10: the regular expression is not valid" } },
        { Format::substitution,
          "# comment\n"
          "\"Dr.\" \"Doctor\"\n"
          "\"*\\bSTR\\b\" \"strength\"\n"
          "St.\tSaint\n"
          "Mr = Mister\n"
          "\"[sic]\" \"\"\n"
          "no separator here\n"
          "\"*(\" \"x\"\n",
          5,
          { "Line 7: a search and its replacement are separated", "Line 8: the regular expression is not valid" } },
    };
    // The format must be recognised even though the text contains malformed lines.
    for (const Case &c : cases) {
        EXPECT_EQ(PronunciationList::detect(c.text), c.format) << c.text.toStdString();
        const auto parsed = PronunciationList::parse(c.text, c.format);
        EXPECT_EQ(parsed.rules.size(), c.goodRules) << c.text.toStdString();
        // Fatal, because the loop below indexes the parsed problems by the expected count.
        ASSERT_EQ(parsed.problems.size(), c.problemsStartWith.size()) << parsed.problems.join('\n').toStdString();
        for (qsizetype i = 0; i < c.problemsStartWith.size(); ++i)
            EXPECT_TRUE(parsed.problems[i].startsWith(c.problemsStartWith[i])) << parsed.problems[i].toStdString();
    }
}

TEST(PronunciationList, ReadsOtherProgramsEntriesAsTheyMeanThem)
{
    // The fields are the search text, the mode, ignore-case, the replacement and a phoneme flag.
    // Modes 0, 1 and 2 become word, text and regex, and a last field of 1 makes the replacement
    // IPA.
    const auto comma = PronunciationList::parse("\"Hermione\",0,1,\"her my oh nee\",0\n"
                                                "\"e.g.\",1,0,\"for example\",0\n"
                                                "\"\\bSTR\\b\",2,1,\"strength\",0\n"
                                                "\"Tolkien\",0,1,\"ˈtɒlkiːn\",1\n"
                                                "\"um\",0,1,\"\",0\n",
                                                Format::commaSeparated);
    ASSERT_EQ(comma.rules.size(), 5);
    EXPECT_EQ(comma.rules[0], rule(Rule::Match::word, "Hermione", Rule::Action::say, "her my oh nee"));
    // The file says whether to ignore case while the rule says whether to respect it, so the value
    // is inverted: 0 here becomes true.
    EXPECT_EQ(comma.rules[1], rule(Rule::Match::text, "e.g.", Rule::Action::say, "for example", true));
    EXPECT_EQ(comma.rules[2], rule(Rule::Match::regex, "\\bSTR\\b", Rule::Action::say, "strength"));
    EXPECT_EQ(comma.rules[3], rule(Rule::Match::word, "Tolkien", Rule::Action::ipa, "ˈtɒlkiːn"));
    // An empty replacement becomes a skip, not a say with nothing to speak.
    EXPECT_EQ(comma.rules[4], rule(Rule::Match::word, "um", Rule::Action::skip, ""));

    const auto substitution = PronunciationList::parse("\"Dr.\" \"Doctor\"\n\"*\\bSTR\\b\" \"strength\"\n"
                                                       "St.\tSaint\n\"[sic]\" \"\"\n",
                                                       Format::substitution);
    ASSERT_EQ(substitution.rules.size(), 4);
    EXPECT_EQ(substitution.rules[0], rule(Rule::Match::text, "Dr.", Rule::Action::say, "Doctor"));
    // A leading asterisk marks a regular expression and is not part of the pattern. Such entries
    // respect case, while the plain ones around it match as text in any case.
    EXPECT_EQ(substitution.rules[1], rule(Rule::Match::regex, "\\bSTR\\b", Rule::Action::say, "strength", true));
    EXPECT_EQ(substitution.rules[2], rule(Rule::Match::text, "St.", Rule::Action::say, "Saint"));
    EXPECT_EQ(substitution.rules[3], rule(Rule::Match::text, "[sic]", Rule::Action::skip, ""));
}

TEST(PhonemeNotation, EnglishIpaBecomesCmuPhones)
{
    struct Case
    {
        QString ipa;
        QString cmu;
    };
    // Vowels carry a stress digit and consonants none. In the second case the slashes are dropped
    // and the stress mark applies to the next vowel, so the diphthong becomes the single phone ay1
    // and the other vowels get 0. The last case shows that a secondary stress mark also gives 1,
    // and that the syllabic mark under the l adds no phone.
    const Case cases[] = {
        { "ˈtɒlkiːn", "t aa1 l k iy0 n" },
        { "/həˈmaɪəni/", "hh ax0 m ay1 ax0 n iy0" },
        { "tʃɜːtʃ", "ch er1 ch" }, // no stress mark: the first vowel takes it
        { "ˈdʒɔɪ", "jh oy1" },
        { "ˌʌnˈðɪŋkəbl̩", "ah1 n dh ih1 ng k ax0 b l" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PhonemeNotation::ipaProblem(c.ipa), std::nullopt) << c.ipa.toStdString();
        EXPECT_EQ(PhonemeNotation::cmuFromIpa(c.ipa).join(' '), c.cmu) << c.ipa.toStdString();
    }
    EXPECT_TRUE(PhonemeNotation::ipaProblem("ʘ").has_value());
    // A stress mark alone is refused, as it has no sound to stress.
    EXPECT_TRUE(PhonemeNotation::ipaProblem("ˈ").has_value());
    // CMU input is lowered in case but keeps its own digits, so the secondary stress 2 survives
    // here, unlike in the conversion from IPA.
    EXPECT_EQ(PhonemeNotation::cmuPhones("T OW1 L K IY2 N").join(' '), "t ow1 l k iy0 n");
    // The vowel has no stress digit; in the next line the digit is present but q is not an
    // accepted phone.
    EXPECT_TRUE(PhonemeNotation::cmuProblem("t ow l").has_value());
    EXPECT_TRUE(PhonemeNotation::cmuProblem("q ow1").has_value());
}
