// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "services/docx_extractor.h"

// Archive bytes (or entries packed into one, see archiveFrom) through the real ZIP reader, with a lower inflation limit
// than the program's so a deflated run of zeros cannot outgrow the fuzzer's memory limit before it is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray archive = fuzzcheck::archiveFrom(data, size);
    const DocxExtractor extractor(std::make_unique<LibZipReader>(64 << 20));
    QString text;
    try {
        text = extractor.extractFromArchive(archive);
    } catch (const AppException &) {
        return 0;
    } catch (const std::exception &e) {
        fuzzcheck::fail("extraction failed with a foreign exception", QString::fromUtf8(e.what()));
    }
    fuzzcheck::checkImportOf(text);
    return 0;
}
