// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "speech/pronunciation_applier.h"
#include "speech/pronunciation_list.h"

// Parses the input as a list in each of three formats, then puts the rules through two checks:
// written out and parsed again they must be equal, and applied to a sample they must give pieces
// that cover both the spoken and the original text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzcheck::textFromBytes(data, size);
    // Longer lists are passed over, as each input is parsed six times.
    if (text.size() > 20'000)
        return 0;
    const QString sample = QStringLiteral("Hermione met Dr. Who, e.g. in LV 3; STR rose — [sic] Tolkien's tale.");
    for (const auto format : { PronunciationList::Format::own, PronunciationList::Format::commaSeparated,
                               PronunciationList::Format::substitution }) {
        const auto parsed = PronunciationList::parse(text, format);
        for (const PronunciationRule &rule : parsed.rules)
            FUZZ_CHECK(!rule.problem(), "a refused entry was kept", PronunciationList::line(rule));
        // Whatever was read is written in our format and read back the same.
        const QString written = PronunciationList::write(parsed.rules);
        const auto again = PronunciationList::parse(written);
        FUZZ_CHECK(again.problems.isEmpty(), "our own output was refused", written);
        FUZZ_CHECK(again.rules == parsed.rules, "the round trip changed the list", written);

        // Applying them keeps the map whole: both texts are the pieces end to end.
        const SpeechText speech = PronunciationApplier::apply(sample + text.left(200), parsed.rules.mid(0, 20));
        // Where the next piece must start in each text. If "LV" is replaced by "level", original
        // moves on by 2 and spoken by 5.
        qsizetype spoken = 0;
        qsizetype original = 0;
        for (const SpeechText::Piece &piece : speech.pieces) {
            FUZZ_CHECK(piece.spokenStart == spoken && piece.originalStart == original, "the pieces leave a gap",
                       speech.text);
            // Only unreplaced pieces can be compared, as a replaced one may differ in text and
            // length.
            if (!piece.replaced)
                FUZZ_CHECK(speech.text.mid(piece.spokenStart, piece.spokenLength)
                               == speech.original.mid(piece.originalStart, piece.originalLength),
                           "an unchanged piece changed", speech.text);
            spoken += piece.spokenLength;
            original += piece.originalLength;
        }
        // Catches text left over after the last piece, which the loop cannot see.
        FUZZ_CHECK(spoken == speech.text.size() && original == speech.original.size(), "the pieces fall short",
                   speech.text);
    }
    return 0;
}
