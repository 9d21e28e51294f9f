// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_sanitizer.h"

#include "utils/unicode_trim.h"

#include <cstring>

namespace {

constexpr bool isDropped(char16_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r';
    return c == 0x007F || c == 0x00AD || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF || c == 0xFFFC || c == 0xFFFD
        || (c >= 0xE000 && c <= 0xF8FF);
}

// Character filter, line-end normalisation and white-space folding in one pass. Each stage sees
// exactly what it would see had the previous stage run over the whole text first:
//  - a carriage return becomes a line feed and swallows the line feed right after it (dropped
//    characters in between do not count: they are gone before line ends are looked at);
//  - a run of white space other than line feeds becomes one space;
//  - a run of one line feed joins its lines with a space, a run of two or more is a paragraph break,
//    white space between the line feeds of a run included (a line of spaces is an empty line);
//  - a space never follows a space.
// Written over the text itself: the output never runs ahead of the input (every character makes
// at most one, a paragraph break two out of two or more line feeds), so a big book needs no second
// buffer. Returns the length of the output.
qsizetype filterAndFold(char16_t *const begin, qsizetype size)
{
    char16_t *dst = begin;
    qsizetype newlines = 0; // pending run of line feeds
    bool pendingSpace = false; // pending run of other white space
    bool lastWasCarriageReturn = false;

    auto appendSpace = [&] {
        if (dst == begin || dst[-1] != u' ')
            *dst++ = u' ';
    };
    auto flushRuns = [&] {
        if (newlines == 1) {
            appendSpace();
        } else if (newlines > 1) {
            *dst++ = u'\n';
            *dst++ = u'\n';
        }
        newlines = 0;
        if (pendingSpace)
            appendSpace();
        pendingSpace = false;
    };

    const char16_t *src = begin;
    const char16_t *const end = begin + size;
    for (; src != end; ++src) {
        char16_t c = *src;
        // Fast path: ordinary printable characters.
        if ((c > u' ' && c < 0x7F) || (c > 0xAD && c < 0x1680)) {
            if (newlines > 0 || pendingSpace)
                flushRuns();
            *dst++ = c;
            lastWasCarriageReturn = false;
            continue;
        }
        if (isDropped(c))
            continue;
        if (c == u'\n' && lastWasCarriageReturn) {
            lastWasCarriageReturn = false;
            continue;
        }
        lastWasCarriageReturn = c == u'\r';
        if (c == u'\r')
            c = u'\n';

        if (c == u'\n') {
            if (pendingSpace) {
                appendSpace();
                pendingSpace = false;
            }
            ++newlines;
        } else if (isEcmaSpace(c)) {
            // White space after a line feed waits: a line holding nothing else is an empty line,
            // and white space before a line end or a word folds into the space made there anyway.
            if (newlines == 0)
                pendingSpace = true;
        } else {
            flushRuns();
            *dst++ = c;
        }
    }
    flushRuns();
    return dst - begin;
}

// Paragraph clean-up, in place as well: the only line feeds left are the "\n\n" breaks; each
// paragraph is trimmed and an empty one dropped. Returns the length of the output.
qsizetype joinParagraphs(char16_t *const begin, qsizetype size)
{
    const QStringView all(begin, size);
    char16_t *dst = begin;
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = all.indexOf(u"\n\n", start);
        if (end < 0)
            end = size;
        const QStringView piece = unicodeTrimmed(all.sliced(start, end - start));
        if (!piece.isEmpty()) {
            if (dst != begin) {
                *dst++ = u'\n';
                *dst++ = u'\n';
            }
            // The piece lies at or after dst: the output never overtakes the input.
            std::memmove(dst, piece.utf16(), size_t(piece.size()) * sizeof(char16_t));
            dst += piece.size();
        }
        start = end + 2;
    }
    return dst - begin;
}

} // namespace

QString TextSanitizer::sanitize(QString text)
{
    if (text.isEmpty())
        return text;
    // Detaches only when the caller kept a reference of its own.
    char16_t *const buffer = reinterpret_cast<char16_t *>(text.data());
    const qsizetype folded = filterAndFold(buffer, text.size());
    text.truncate(joinParagraphs(buffer, folded));
    return text;
}
