// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/tts_text_preprocessor.h"
#include "support/coro_helpers.h"
#include "utils/ecma_whitespace.h"

#include <gtest/gtest.h>

// Runs the text preprocessor over a table of inputs with their exact expected outputs, then checks
// the white space class that the table's spacing rows touch on. The rows run independently of one
// another, so a new rule can be pinned by adding a row.
TEST(TtsTextPreprocessor, Rules)
{
    struct Case
    {
        QString input;
        QString expected;
    };
    // The ending decides the full stop. Text that stops on a word gets one, text cut at a space or
    // a single line break gets none, and a blank line counts as a sentence end even when it holds
    // a space. Repeated stops are expected to shrink in pairs, not to one: three leave two, and
    // four also leave two.
    const Case cases[] = {
        { "", "" },
        { "   ", "" },
        { "Hello   world", "Hello world." },
        { "Hello world.  ", "Hello world." },
        // A chunk cut inside a sentence ends in the cut's white space and gets no full stop.
        { "she tried to bow as ", "she tried to bow as" },
        { "first, second, ", "first, second," },
        { u"a pause \u2014 then more\n"_qs, u"a pause , \u2014 then more"_qs },
        { "Line one\nLine two", "Line one Line two." },
        { "Wait;what", "Wait; what." },
        { "Time: 10:30", "Time: 10: 30." },
        { u"A\u2014B"_qs, u"A, \u2014 B."_qs },
        { u"A \u2013 B"_qs, u"A , \u2013 B."_qs },
        { u"He said \u201CStop! \u201D  then left"_qs, u"He said \u201CStop!\u201D then left."_qs },
        { u"\u201CStop!\u201Dhe said"_qs, u"\u201CStop!\u201Dhe said."_qs },
        { u"He said \u201CStop!\u201D"_qs, u"He said \u201CStop!\u201D."_qs },
        { "Ellipsis...", "Ellipsis.." },
        { "Four....", "Four.." },
        { "End. .", "End." },
        { "One,, two", "One, two." },
        { "Already clean, and done!", "Already clean, and done!" },
        { "He went (quietly)", "He went (quietly)." },
        // ECMAScript white space: the byte order mark and no-break space count, U+0085 does not.
        { u"a\uFEFF\u00A0b"_qs, u"a b."_qs },
        { u"a\u0085b"_qs, u"a\u0085b."_qs },
        // A paragraph break inside a chunk (after a heading, a list item, a table row) is a pause.
        { "Using Mini-XML\n\nMini-XML provides it", "Using Mini-XML. Mini-XML provides it." },
        { "Chapter 3\n\nA Long Tale\n\nThey were", "Chapter 3. A Long Tale. They were." },
        { "Targets:\n\nbuild, install\n \n2. Support", "Targets: build, install. 2. Support." },
        { u"He said \u201CStop!\u201D\n\nThen left"_qs, u"He said \u201CStop!\u201D Then left."_qs },
        { "Name, Role\n\nAda, Author.\n\n", "Name, Role. Ada, Author." },
        { "a heading at the end\n\n", "a heading at the end." },
        { u"\u6587\u3067\u3059\u3002\n\n\u6B21"_qs, u"\u6587\u3067\u3059\u3002 \u6B21."_qs },
        { u"\u6587\u3067\u3059\u3002"_qs, u"\u6587\u3067\u3059\u3002"_qs },
    };
    // A mismatch doesn't end the loop, so one run reports every failing row, each with its input.
    for (const Case &c : cases)
        EXPECT_EQ(TtsTextPreprocessor::process(c.input), c.expected) << c.input.toStdString();
}

TEST(EcmaWhitespace, ClassAndTrim)
{
    // U+2000 and U+200A are the two ends of a run of typographic spaces.
    for (char16_t c : { u'\t', u'\n', u'\v', u'\f', u'\r', u' ', u'\u00A0', u'\u1680', u'\u2000', u'\u200A', u'\u2028',
                        u'\u2029', u'\u202F', u'\u205F', u'\u3000', u'\uFEFF' })
        EXPECT_TRUE(isEcmaSpace(c)) << int(c);
    // U+200B and U+180E are easily taken for spaces, but must stay outside the class.
    for (char16_t c : { u'a', u'\u0085', u'\u200B', u'\u180E', u'\u00AD' })
        EXPECT_FALSE(isEcmaSpace(c)) << int(c);
    // The leading run mixes a byte order mark with a plain space and must go entirely, while the
    // space between x and y stays.
    EXPECT_EQ(ecmaTrim(u"\uFEFF x y \u3000"_qs), "x y");
}
