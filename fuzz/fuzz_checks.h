// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "import/text_chunker.h"
#include "import/text_sanitizer.h"
#include "models/app_exception.h"
#include "models/text_chunk.h"
#include "platform/zip_reader.h"
#include "utils/unicode_trim.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <zip.h>

// Invariant checks shared by the fuzz targets. A broken invariant aborts, so libFuzzer keeps the
// input that showed it as a crash artefact.
namespace fuzzcheck {

[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "broken invariant: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(detail.left(400)));
    std::abort();
}

#define FUZZ_CHECK(condition, what, detail)                                                                            \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzzcheck::fail(what, detail);                                                                           \
    } while (false)

// Fuzz input as text. The first byte picks the reading: even takes the rest as UTF-8 (what the
// seeds are), odd as raw UTF-16 code units, so lone surrogates and any control can appear.
inline QString textFromBytes(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const qsizetype restSize = qsizetype(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(rest, restSize);
    QString text(restSize / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < restSize / 2; ++i)
        text[i] = QChar(char16_t(uint8_t(rest[2 * i]) | (uint8_t(rest[2 * i + 1]) << 8)));
    return text;
}

// A quadratic step hides in inputs of a few kilobytes, the size libFuzzer works with. One input in
// sixteen (chosen by its first byte, so a finding replays) is repeated to book length, where such a
// step runs past the fuzzer's time-out.
inline QString bookLength(const uint8_t *data, size_t size, QString text)
{
    if (size == 0 || (data[0] >> 4) != 4 || text.isEmpty())
        return text;
    const QString unit = text;
    text.reserve(200'000 + unit.size());
    while (text.size() < 200'000)
        text += unit;
    return text;
}

// The form the chunker relies on: no carriage return, tab or double space, line feeds only as
// paragraph pairs, no white space at either end of the text or of a paragraph, and a fixed point.
inline void checkSanitized(const QString &sanitized)
{
    FUZZ_CHECK(!sanitized.contains(u'\r'), "sanitized text holds a carriage return", sanitized);
    FUZZ_CHECK(!sanitized.contains(u'\t'), "sanitized text holds a tab", sanitized);
    FUZZ_CHECK(!sanitized.contains(QStringLiteral("  ")), "sanitized text holds a double space", sanitized);
    const qsizetype n = sanitized.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (sanitized[i] != u'\n')
            continue;
        FUZZ_CHECK(i + 1 < n && sanitized[i + 1] == u'\n', "a line feed outside a paragraph pair", sanitized);
        FUZZ_CHECK(i + 2 < n && sanitized[i + 2] != u'\n', "three line feeds in a row, or a break at the end",
                   sanitized);
        FUZZ_CHECK(i > 0 && !isUnicodeTrimSpace(sanitized[i - 1].unicode()), "a paragraph ends with white space",
                   sanitized);
        FUZZ_CHECK(!isUnicodeTrimSpace(sanitized[i + 2].unicode()), "a paragraph begins with white space", sanitized);
        ++i;
    }
    if (n > 0) {
        FUZZ_CHECK(!isUnicodeTrimSpace(sanitized[0].unicode()), "leading white space", sanitized);
        FUZZ_CHECK(!isUnicodeTrimSpace(sanitized[n - 1].unicode()), "trailing white space", sanitized);
    }
    FUZZ_CHECK(TextSanitizer::sanitize(sanitized) == sanitized, "sanitizing twice changes the text", sanitized);
}

inline QString withoutWhiteSpace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isUnicodeTrimSpace(c.unicode()))
            out.append(c);
    return out;
}

// Chunks of at most 2000 code units, indexed 0…n−1, none blank, and together every visible
// character of the text in order: splitting may only drop white space.
inline void checkChunks(const QString &text, const QList<TextChunk> &chunks)
{
    QString visible;
    visible.reserve(text.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const TextChunk &chunk = chunks[i];
        FUZZ_CHECK(chunk.chunkIndex == i, "chunk indexes have a gap", chunk.text);
        FUZZ_CHECK(chunk.documentId == 0, "chunk carries a document id", chunk.text);
        FUZZ_CHECK(chunk.text.size() <= TextChunker::MaximumChunkLength, "chunk longer than 2000", chunk.text);
        FUZZ_CHECK(!unicodeTrimmed(chunk.text).isEmpty(), "blank chunk", chunk.text);
        visible += withoutWhiteSpace(chunk.text);
    }
    FUZZ_CHECK(visible == withoutWhiteSpace(text), "chunks lose or reorder text", text);
}

// Sanitizes and chunks extracted text the way an import does, checking both steps.
inline void checkImportOf(const QString &raw)
{
    const QString sanitized = TextSanitizer::sanitize(raw);
    checkSanitized(sanitized);
    checkChunks(sanitized, TextChunker().chunk(sanitized));
}

// Archive bytes for the EPUB and DOCX targets. Input that starts like a ZIP file is taken as it is;
// anything else describes the entries ("name\ncontent", entries separated by a NUL byte) and is
// packed, uncompressed, into a real archive. Mutating the bytes of a packed archive mostly breaks
// its checksums, so without this the markup parsers behind the reader would hardly be reached.
inline QByteArray archiveFrom(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (input.startsWith("PK"))
        return input;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        fail("cannot pack an archive");
    const QList<QByteArray> entries = input.split('\0');
    for (const QByteArray &entry : entries) {
        const qsizetype newline = entry.indexOf('\n');
        const QByteArray name = newline < 0 ? entry : entry.left(newline);
        const QByteArray content = newline < 0 ? QByteArray() : entry.mid(newline + 1);
        if (name.isEmpty())
            continue;
        // libzip reads the content at zip_close; the list of entries outlives that.
        zip_source_t *source = zip_source_buffer(
            archive, entry.constData() + (newline < 0 ? entry.size() : newline + 1), zip_uint64_t(content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE);
        if (index < 0)
            zip_source_free(source);
        else
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        zip_discard(archive);
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        bytes.resize(zip_source_tell(buffer));
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(qsizetype(std::max<zip_int64_t>(0, zip_source_read(buffer, bytes.data(), bytes.size()))));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// One input of the EPUB or DOCX target: archive bytes (or entries packed into one, see archiveFrom)
// through the real ZIP reader, with a lower inflation limit than the program's so a deflated run of
// zeros cannot outgrow the fuzzer's memory limit before it is refused. The program's own failures
// are answers; any other failure, or text that breaks the import's promises, is a finding.
template<typename Extractor> int runArchiveExtractor(const uint8_t *data, size_t size)
{
    const QByteArray archive = archiveFrom(data, size);
    const Extractor extractor(std::make_unique<LibZipReader>(64 << 20));
    QString text;
    try {
        text = extractor.extractFromArchive(archive).text;
    } catch (const AppException &) {
        return 0;
    } catch (const std::exception &e) {
        fail("extraction failed with a foreign exception", QString::fromUtf8(e.what()));
    }
    checkImportOf(text);
    return 0;
}

// The text, or nothing when the extraction failed with one of the program's own failures (the
// import shows its message). Any other failure type would reach the user as a bare
// "Exception: ..." of some library, so it counts as a finding.
template<typename Step> std::optional<QString> runNow(Step step)
{
    try {
        return step();
    } catch (const AppException &) {
        return std::nullopt;
    } catch (const std::exception &e) {
        fail("extraction failed with a foreign exception", QString::fromUtf8(e.what()));
    }
}

} // namespace fuzzcheck
