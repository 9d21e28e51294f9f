// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "import/txt_extractor.h"

namespace {
// The decoding is protected: it is the extractor's own business, reached here for fuzzing.
struct Decoder : TxtExtractor
{
    using TxtExtractor::_decodeUtf8OrLatin1;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = Decoder::_decodeUtf8OrLatin1(bytes);
    // Either the bytes were UTF-8 and come back unchanged, or every byte became one character.
    const bool asUtf8 = text.toUtf8() == bytes;
    const bool asLatin1 = text.size() == bytes.size() && text.toLatin1() == bytes;
    FUZZ_CHECK(asUtf8 || asLatin1, "decoding lost bytes", text);
    fuzzcheck::checkImportOf(text);
    return 0;
}
