// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "import/docx_extractor.h"

// Feeds each input, as a DOCX archive, through extraction, sanitizing and chunking.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzcheck::runArchiveExtractor<DocxExtractor>(data, size);
}
