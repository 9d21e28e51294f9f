// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzcheck::bookLength(data, size, fuzzcheck::textFromBytes(data, size));
    const QString sanitized = TextSanitizer::sanitize(text);
    fuzzcheck::checkSanitized(sanitized);
    // Sanitizing only removes and collapses, so the result can never grow.
    FUZZ_CHECK(sanitized.size() <= text.size(), "sanitizing made the text longer", text);
    return 0;
}
