// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "import/text_decoding.h"
#include "models/import_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text;
    try {
        text = TextDecoding::decodePlainText(bytes);
    } catch (const ImportError &) {
        return 0; // an encoding that cannot be told is refused with a message of its own
    }
    // Text that is UTF-8 comes back unchanged; nothing comes back longer than one character a byte.
    if (const QString utf8 = QString::fromUtf8(bytes); utf8.toUtf8() == bytes && !bytes.startsWith("\xFF\xFE")
        && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        FUZZ_CHECK(text == utf8, "UTF-8 text changed in decoding", text);
    FUZZ_CHECK(text.size() <= bytes.size(), "decoding made more characters than bytes", text);
    fuzzcheck::checkImportOf(text);
    return 0;
}
