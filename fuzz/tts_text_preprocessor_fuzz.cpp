// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "speech/tts_text_preprocessor.h"
#include "utils/ecma_whitespace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzcheck::bookLength(data, size, fuzzcheck::textFromBytes(data, size));
    const QString spoken = TtsTextPreprocessor::process(text);
    if (ecmaTrim(text).isEmpty()) {
        FUZZ_CHECK(spoken.isEmpty(), "blank text becomes speech", text);
        return 0;
    }
    // The voice needs a final mark to close the sentence's intonation, except in a chunk the
    // chunker cut inside a sentence (it ends in the cut's white space and goes on in the next).
    FUZZ_CHECK(!spoken.isEmpty(), "text vanished", text);
    if (!isEcmaSpace(text.back()))
        FUZZ_CHECK(QStringLiteral(".!?,;:").contains(spoken.back()), "no punctuation at the end", text);
    else
        FUZZ_CHECK(!isEcmaSpace(spoken.back()), "trailing white space", text);
    FUZZ_CHECK(!isEcmaSpace(spoken.front()), "leading white space", text);
    for (qsizetype i = 0; i + 1 < spoken.size(); ++i)
        FUZZ_CHECK(!(isEcmaSpace(spoken[i]) && isEcmaSpace(spoken[i + 1])), "a white-space run", text);
    return 0;
}
