// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"

// Sanitizes text made from the input bytes, chunks it, and checks the chunks against it, expecting
// none exactly when the sanitized text is empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sanitized
        = TextSanitizer::sanitize(fuzzcheck::bookLength(data, size, fuzzcheck::textFromBytes(data, size)));
    const QList<TextChunk> chunks = TextChunker().chunk(sanitized);
    fuzzcheck::checkChunks(sanitized, chunks);
    FUZZ_CHECK(sanitized.isEmpty() == chunks.isEmpty(), "readable text without chunks", sanitized);
    return 0;
}
