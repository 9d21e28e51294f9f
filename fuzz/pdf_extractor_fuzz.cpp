// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_checks.h"
#include "import/pdf_extractor.h"

#include <QFile>
#include <QTemporaryDir>

// PDF bytes through a file, as the import hands them over, into poppler.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.pdf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzzcheck::fail("cannot write the input file", path);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    PdfExtractor extractor;
    if (const std::optional<QString> text = fuzzcheck::runNow([&] { return extractor.extract(path).text; }))
        fuzzcheck::checkImportOf(*text);
    return 0;
}
