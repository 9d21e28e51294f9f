// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_decoding.h"

#include "models/app_exception.h"
#include "models/import_error.h"
#include "utils/logging.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>
#include <memory>
#include <optional>
#include <uchardet.h>

namespace {

// Enough text for the detector to be sure, and a bound on its time for a 100 MB file.
constexpr qsizetype DetectionSampleBytes = 4 * 1024 * 1024;
// Bytes above 0x7F the detector needs before its answer is trusted.
constexpr qsizetype MinimumDetectionEvidence = 16;

struct DetectorDeleter
{
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (const unsigned char b : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    return true;
}

std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, QByteArrayView bytes,
                                      QStringConverter::Flags flags = QStringConverter::Flag::Stateless)
{
    QStringDecoder decoder(encoding, flags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString detectedEncoding(const QByteArray &bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter> detector(uchardet_new());
    if (!detector)
        return {};
    const qsizetype sample = std::min(bytes.size(), DetectionSampleBytes);
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(sample)) != 0)
        return {};
    uchardet_data_end(detector.get());
    return QString::fromLatin1(uchardet_get_charset(detector.get())).toUpper();
}

// Text a single-byte encoding can hold: hardly any control characters other than the line and
// page ends (the caller has ruled NUL bytes out).
bool looksLikeSingleByteText(const QByteArray &bytes)
{
    qsizetype controls = 0;
    for (const char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f')
            ++controls;
    }
    return controls * 100 <= bytes.size();
}

// UTF-16 without a byte-order mark, told by where its NUL bytes fall: text in the Latin, Greek or
// Cyrillic scripts has the high byte of nearly every unit zero, the low byte hardly ever.
std::optional<QStringConverter::Encoding> markLessUtf16(const QByteArray &bytes)
{
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    const qsizetype sample = std::min(bytes.size(), DetectionSampleBytes);
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i + 1 < sample; i += 2) {
        evenZeros += bytes[i] == '\0';
        oddZeros += bytes[i + 1] == '\0';
    }
    const qsizetype units = sample / 2;
    if (oddZeros * 10 >= units * 4 && evenZeros * 20 <= units)
        return QStringConverter::Utf16LE;
    if (evenZeros * 10 >= units * 4 && oddZeros * 20 <= units)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

qsizetype highBytes(const QByteArray &bytes)
{
    qsizetype count = 0;
    const qsizetype sample = std::min(bytes.size(), DetectionSampleBytes);
    for (qsizetype i = 0; i < sample && count < MinimumDetectionEvidence; ++i)
        count += static_cast<unsigned char>(bytes[i]) >= 0x80;
    return count;
}

// Read at a time when a UTF-8 file is decoded as it is read.
constexpr qsizetype Utf8BlockBytes = 1024 * 1024;

// How many bytes at the end of a block begin a UTF-8 sequence that the block does not hold whole:
// they wait for the next block, so that no character is decoded in two halves.
qsizetype incompleteTail(QByteArrayView block)
{
    for (qsizetype back = 1; back <= 4 && back <= block.size(); ++back) {
        const unsigned char b = static_cast<unsigned char>(block[block.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: its lead byte is further back
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0; // not UTF-8 in any case: the decoder says so
}

ImportError undecidable()
{
    return ImportError(QStringLiteral("The character encoding of this text file could not be recognised. "
                                      "Save it as UTF-8 and import it again."),
                       ImportStage::extracting);
}

} // namespace

QString TextDecoding::decodePlainText(const QByteArray &bytes)
{
    using E = QStringConverter::Encoding;
    struct Mark
    {
        std::initializer_list<unsigned char> bytes;
        E encoding;
    };
    // UTF-32 LE first: its mark begins with UTF-16 LE's.
    static const Mark marks[] = {
        { { 0xFF, 0xFE, 0x00, 0x00 }, E::Utf32LE },
        { { 0x00, 0x00, 0xFE, 0xFF }, E::Utf32BE },
        { { 0xFF, 0xFE }, E::Utf16LE },
        { { 0xFE, 0xFF }, E::Utf16BE },
    };
    for (const Mark &mark : marks) {
        if (startsWith(bytes, mark.bytes)) {
            // A broken unit inside is replaced, not a reason to drop the whole file.
            QStringDecoder decoder(mark.encoding, QStringConverter::Flag::Stateless);
            return decoder.decode(QByteArrayView(bytes).sliced(qsizetype(mark.bytes.size())));
        }
    }

    if (std::optional<QString> utf8
        = decodeStrictly(E::Utf8, bytes, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom))
        return std::move(*utf8);

    // NUL bytes are no part of single- or multi-byte text: UTF-16 saved without its mark, or no
    // text at all.
    if (bytes.contains('\0')) {
        if (const std::optional<QStringConverter::Encoding> wide = markLessUtf16(bytes)) {
            QStringDecoder decoder(*wide, QStringConverter::Flag::Stateless);
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
        throw undecidable();
    }

    // The detector needs evidence: on a handful of accented letters it guesses wildly (IBM866 for
    // a few no-break spaces), and Western text with a few accents is by far the likeliest then.
    if (highBytes(bytes) >= MinimumDetectionEvidence) {
        const QString name = detectedEncoding(bytes);
        qCDebug(lcImport) << "text encoding detected:" << (name.isEmpty() ? QStringLiteral("none") : name);
        if (name == QLatin1String("ISO-8859-1") || name == QLatin1String("WINDOWS-1252"))
            return decodeWindows1252(bytes);
        if (!name.isEmpty() && name != QLatin1String("ASCII")) {
            const QByteArray encodingName = name.toLatin1();
            QStringDecoder decoder(encodingName.constData(), QStringConverter::Flag::Stateless);
            if (decoder.isValid()) {
                QString text = decoder.decode(bytes);
                if (!decoder.hasError())
                    return text;
            }
            qCInfo(lcImport) << "the detected text encoding" << name << "does not decode the file";
        }
    }
    if (looksLikeSingleByteText(bytes))
        return decodeWindows1252(bytes);
    throw undecidable();
}

std::optional<QString> TextDecoding::readUtf8File(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open the file %1: %2").arg(filePath, file.errorString()));
    // UTF-8 never makes more UTF-16 units than it has bytes. The pages of the buffer that the text
    // does not reach are never touched, so they take no memory.
    const qint64 fileSize = file.size();
    QString text(qsizetype(fileSize), Qt::Uninitialized);
    QChar *const begin = text.data();
    QChar *out = begin;
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QByteArray block(Utf8BlockBytes, Qt::Uninitialized);
    qsizetype carried = 0; // bytes of a character cut by the previous read, at the block's start
    for (;;) {
        const qint64 read = file.read(block.data() + carried, block.size() - carried);
        if (read < 0)
            throw Exception(QStringLiteral("Cannot read the file %1: %2").arg(filePath, file.errorString()));
        const qsizetype filled = carried + qsizetype(read);
        const bool atEnd = read == 0;
        const QByteArrayView bytes(block.constData(), filled);
        const qsizetype tail = atEnd ? 0 : incompleteTail(bytes);
        // A file that grew since its size was taken is read whole by the caller's other way.
        if (out - begin + filled - tail > fileSize)
            return std::nullopt;
        out = decoder.appendToBuffer(out, bytes.first(filled - tail));
        if (decoder.hasError())
            return std::nullopt;
        if (atEnd)
            break;
        std::memmove(block.data(), block.constData() + filled - tail, size_t(tail));
        carried = tail;
    }
    text.truncate(out - begin);
    return text;
}

QString TextDecoding::decodeWindows1252(const QByteArray &bytes)
{
    // 0x80 to 0x9F; zero marks the five undefined codes.
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        *out++ = (b >= 0x80 && b <= 0x9F && high[b - 0x80] != 0) ? high[b - 0x80] : char16_t(b);
    }
    return text;
}
