// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/tts_text_preprocessor.h"
#include "support/coro_helpers.h"
#include "utils/ecma_whitespace.h"

#include <gtest/gtest.h>

TEST(TtsTextPreprocessor, Rules)
{
    struct Case
    {
        QString input;
        QString expected;
    };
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
    };
    for (const Case &c : cases)
        EXPECT_EQ(TtsTextPreprocessor::process(c.input), c.expected) << c.input.toStdString();
}

TEST(EcmaWhitespace, ClassAndTrim)
{
    for (char16_t c : { u'\t', u'\n', u'\v', u'\f', u'\r', u' ', u'\u00A0', u'\u1680', u'\u2000', u'\u200A', u'\u2028',
                        u'\u2029', u'\u202F', u'\u205F', u'\u3000', u'\uFEFF' })
        EXPECT_TRUE(isEcmaSpace(c)) << int(c);
    for (char16_t c : { u'a', u'\u0085', u'\u200B', u'\u180E', u'\u00AD' })
        EXPECT_FALSE(isEcmaSpace(c)) << int(c);
    EXPECT_EQ(ecmaTrim(u"\uFEFF x y \u3000"_qs), "x y");
}
