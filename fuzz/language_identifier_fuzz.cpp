// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "speech/language_identifier.h"

// Turns the input into text and checks that the guess is either empty or a listed language, is
// empty when the trimmed text is shorter than MinimumLength, and is the same when asked again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so identifier and list are built once, not for each input.
    static const LanguageIdentifier identifier;
    static const QStringList languages = identifier.languages();
    const QString text = fuzzcheck::textFromBytes(data, size);
    const QString language = identifier.identify(text);
    FUZZ_CHECK(language.isEmpty() || languages.contains(language), "a guess outside the known languages", text);
    FUZZ_CHECK(language.isEmpty() || text.trimmed().size() >= LanguageIdentifier::MinimumLength,
               "a guess for a short text", text);
    FUZZ_CHECK(identifier.identify(text) == language, "the same text guessed twice differently", text);
    return 0;
}
