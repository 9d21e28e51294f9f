// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/text_sanitizer.h"
#include "support/coro_helpers.h"
#include "support/random_text.h"
#include "utils/unicode_trim.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Checks TextSanitizer::sanitize in three ways: a table of inputs with their results, a set of
// properties on one long mixed input, and a comparison with referenceSanitize on random text. The
// wanted form is paragraphs parted by exactly two line feeds, with no other line feed, no double
// space and no space at a paragraph's edge. A change of the rules has to reach both the table and
// referenceSanitize, or the tests contradict each other.
struct Case
{
    const char *name;
    QString input;
    QString expected;
};

// Takes the code units one by one, so U+0000 can be part of the string; a plain literal would end
// there.
QString units(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

} // namespace

TEST(TextSanitizer, NormalisesTextToParagraphsOfSingleLines)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair
    // Stored as the surrogates 0xDB80 and 0xDC01. Both lie below 0xE000, so a filter working on
    // single units does not mistake them for private use of the BMP.
    const QString privateSupplementary = QString::fromUcs4(U"\U000F0001", 1);
    // Several rows depend on the order of the rules. In "one\r", 0x01, "\ntwo" the control has to
    // go first: then CR and LF touch and count as one line end, giving "one two" and not a
    // paragraph break.
    const Case cases[] = {
        { "one line feed joins two lines", "first line\nsecond line", "first line second line" },
        { "four line feeds are one break", "one\n\n\n\ntwo", "one\n\ntwo" },
        { "CRLF pairs are one break", "one\r\n\r\ntwo", "one\n\ntwo" },
        { "a lone CR is a line end", "one\rtwo\r\rthree", "one two\n\nthree" },
        { "a dropped control between CR and LF keeps the pair one line end", "one\r" + units({ 0x01 }) + "\ntwo",
          "one two" },
        // A line that holds only white space looks empty on the page, so it separates paragraphs.
        { "a white-space-only line is a break", "one\n \ntwo", "one\n\ntwo" },
        { "a line of tabs and no-break spaces is a break", "one\n\t" + units({ 0xA0 }) + "\ntwo", "one\n\ntwo" },
        { "white space around one line end stays one space", "one \t\n  two", "one two" },
        { "tab becomes a space", "a\tb", "a b" },
        { "a run of no-break spaces becomes one space", "a" + units({ 0xA0, 0xA0, 0x2003 }) + "b", "a b" },
        { "line and paragraph separators are spaces", "a" + units({ 0x2028 }) + "b" + units({ 0x2029 }) + "c",
          "a b c" },
        { "next line (U+0085) is kept inside text", "a" + units({ 0x85 }) + "b", "a" + units({ 0x85 }) + "b" },
        { "next line is trimmed at paragraph ends", units({ 0x85 }) + "a" + units({ 0x85 }), "a" },
        { "soft hyphen disappears without a space", "hy" + units({ 0xAD }) + "phen", "hyphen" },
        { "leading BOM disappears", units({ 0xFEFF }) + "text", "text" },
        { "zero-width characters and replacement characters go",
          "a" + units({ 0x200B, 0x200D, 0x200F, 0xFFFC, 0xFFFD }) + "b", "ab" },
        { "private use of the BMP goes, supplementary planes stay",
          "a" + units({ 0xE000, 0xF8FF }) + "b" + privateSupplementary, "ab" + privateSupplementary },
        { "C0 controls, DEL, vertical tab and form feed go", "a" + units({ 0x00, 0x08, 0x0B, 0x0C, 0x1F, 0x7F }) + "b",
          "ab" },
        { "C1 controls stay", "a" + units({ 0x80, 0x9F }) + "b", "a" + units({ 0x80, 0x9F }) + "b" },
        { "an emoji survives whole", "smile " + emoji + " now", "smile " + emoji + " now" },
        { "spaces around a break are removed", "one  \n\n  two", "one\n\ntwo" },
        { "a paragraph of only spaces vanishes", "one\n\n   \n\ntwo", "one\n\ntwo" },
        { "a paragraph of only a form feed vanishes (PDF page end)", "one\n\f\n\ntwo", "one\n\ntwo" },
        { "leading and trailing white space go", " \n\n one \n ", "one" },
        { "space runs collapse", "a    b  \n  c", "a b c" },
        { "only white space and controls give empty", " \t\n\r" + units({ 0x01, 0xFEFF, 0xA0 }), "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextSanitizer::sanitize(c.input), c.expected) << c.name;
}

TEST(TextSanitizer, ReturnsEmptyInputUnchanged)
{
    // A null string and an empty one are both tried. Checking only the size leaves open which of
    // the two kinds comes back.
    EXPECT_EQ(TextSanitizer::sanitize(QString()).size(), 0);
    EXPECT_EQ(TextSanitizer::sanitize(QStringLiteral("")).size(), 0);
}

TEST(TextSanitizer, ResultHasTheFormTheChunkerReliesOn)
{
    // Every kind of separator in every combination, many times over.
    const QString parts[] = {
        "word", " ", "\t", "\n", "\r\n", "\r", QString(QChar(0xA0)), QString(QChar(0xAD)), ".", QString(QChar(0x2029))
    };
    QString input;
    quint32 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the fixed seed gives the same
        // input in each run. The index comes from the upper half because the low bits of such a
        // generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        input += parts[(seed >> 16) % std::size(parts)];
    }
    const QString out = TextSanitizer::sanitize(input);
    EXPECT_FALSE(out.contains(u'\r'));
    EXPECT_FALSE(out.contains(u'\t'));
    EXPECT_FALSE(out.contains(QStringLiteral("  ")));
    EXPECT_FALSE(out.contains(QStringLiteral("\n\n\n")));
    EXPECT_FALSE(out.startsWith(u' ') || out.endsWith(u' ') || out.startsWith(u'\n') || out.endsWith(u'\n'));
    // Three line feeds in a row are ruled out above, so this split finds the paragraphs exactly,
    // and a line feed left inside a piece is a line end that was not joined.
    for (const QString &paragraph : out.split(QStringLiteral("\n\n"))) {
        EXPECT_FALSE(paragraph.isEmpty());
        EXPECT_FALSE(paragraph.contains(u'\n'));
        EXPECT_FALSE(paragraph.startsWith(u' ') || paragraph.endsWith(u' '));
    }
}

namespace {

// The sanitizer written the slow, obvious way: each step a whole-text replacement, the white-space
// class ECMAScript's spelled out.
QString referenceSanitize(QString text)
{
    if (text.isEmpty())
        return text;
    QString filtered;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // Tab, LF and CR are spared here because the later steps turn them into spaces and breaks.
        // 0x80 to 0x9F are not listed and stay.
        const bool dropped = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F || c == 0xAD
            || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF || c == 0xFFFC || c == 0xFFFD
            || (c >= 0xE000 && c <= 0xF8FF);
        if (!dropped)
            filtered += qc;
    }
    text = filtered;
    // CRLF goes first; replacing the lone CR before it would make two line feeds, and so a
    // paragraph break, out of one line end.
    text.replace("\r\n", "\n").replace("\r", "\n");
    // The class leaves out the line feed, which the next steps still need to tell a line end from
    // a break.
    text.replace(QRegularExpression(QStringLiteral("[\\t\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
                                                   "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+")),
                 " ");
    // The lookahead does not consume the second line feed, so it can start the next match: "\n \n
    // \n" becomes "\n\n\n" in one pass.
    text.replace(QRegularExpression("\n +(?=\n)"), "\n"); // a line of white space is an empty line
    text.replace(QRegularExpression("\n{3,}"), "\n\n");
    // U+0000 holds the place of a break while the single line feeds become spaces. It is free for
    // this because the filter above has removed it from the text: "a\nb\n\nc" ends as "a b\n\nc".
    text.replace("\n\n", QString(QChar(0))).replace("\n", " ").replace(QString(QChar(0)), "\n\n");
    // Joining lines can make new runs: "one \n two" has three spaces by now.
    text.replace(QRegularExpression(" {2,}"), " ");
    QStringList kept;
    for (const QString &piece : text.split("\n\n")) {
        const QString trimmed = unicodeTrimmed(piece).toString();
        // A piece that trims to nothing, such as a lone U+0085, is left out, or the join would put
        // two breaks side by side.
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return unicodeTrimmed(kept.join("\n\n")).toString();
}

} // namespace

TEST(TextSanitizer, AgreesWithTheStepByStepFormOnRandomText)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        const QString input = randomTroublesomeText(random, 1 + round % 40);
        ASSERT_EQ(TextSanitizer::sanitize(input), referenceSanitize(input)) << "round " << round;
    }
}
