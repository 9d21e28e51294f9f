// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_text_preprocessor.h"

#include "utils/ecma_whitespace.h"

// Each step is one left-to-right pass over the text, equivalent to the regular expression it
// stands for (ECMAScript \s), so the whole is linear in the text length.
namespace {

// /\s+/g → " "
QString collapseWhitespace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (isEcmaSpace(c)) {
            if (!inRun)
                out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

bool isClosingQuote(QChar c)
{
    return c == u'"' || c == QChar(0x201D) || c == QChar(0x2019);
}

bool isClosingMark(QChar c)
{
    return isClosingQuote(c) || c == u'\'' || c == u')' || c == u']' || c == QChar(0x00BB) || c == QChar(0x300D)
        || c == QChar(0x300F) || c == QChar(0xFF09);
}

// /([.!?])\s*(["\u201D\u2019])\s+/g → "$1$2 "
QString tightenClosingQuotes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (isSentenceEnd(c)) {
            qsizetype j = i + 1;
            while (j < n && isEcmaSpace(text.at(j)))
                ++j;
            if (j < n && isClosingQuote(text.at(j))) {
                qsizetype k = j + 1;
                while (k < n && isEcmaSpace(text.at(k)))
                    ++k;
                if (k > j + 1) {
                    out += c;
                    out += text.at(j);
                    out += QLatin1Char(' ');
                    i = k;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// A mark after which a voice already pauses: sentence and clause ends, in Latin and in CJK script
// (whose full stop, marks and commas are wide forms of their own), and an ellipsis.
bool endsWithPause(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u',':
    case u';':
    case u':':
    case 0x2026: // …
    case 0x3001: // 、
    case 0x3002: // 。
    case 0xFF01: // ！
    case 0xFF0C: // ，
    case 0xFF0E: // ．
    case 0xFF1A: // ：
    case 0xFF1B: // ；
    case 0xFF1F: // ？
        return true;
    default:
        return false;
    }
}

// /([^.!?,;:\s])\s*$/ → "$1."
QString endWithPunctuation(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isEcmaSpace(text.at(end - 1)))
        --end;
    if (end == 0)
        return text;
    if (endsWithPause(text.at(end - 1)))
        return text;
    return text.left(end) + QLatin1Char('.');
}

// Whether the white-space run [from, to) holds a paragraph break: two line feeds or more. The
// stored text separates its paragraphs (and the headings, list items and table rows that are
// paragraphs of their own) with "\n\n" and holds no other line feeds.
bool isParagraphBreak(const QString &text, qsizetype from, qsizetype to)
{
    int lineFeeds = 0;
    for (qsizetype i = from; i < to; ++i)
        if (text.at(i) == u'\n' && ++lineFeeds == 2)
            return true;
    return false;
}

// Every paragraph that a paragraph break ends is closed with a full stop unless it ends in a mark
// the voice pauses at, so a heading, a list item or a table row never runs into what follows it in
// the same chunk. The full stop joins the last word: the words stay the words of the chunk.
QString closeParagraphs(const QString &text)
{
    if (!text.contains(QLatin1String("\n")))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (!isEcmaSpace(c)) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isEcmaSpace(text.at(end)))
            ++end;
        if (i > 0 && end < n && isParagraphBreak(text, i, end)) {
            // "Stop!" ends with its quote; the mark inside it is the one the voice hears.
            qsizetype mark = i - 1;
            while (mark > 0 && isClosingMark(text.at(mark)))
                --mark;
            if (!endsWithPause(text.at(mark)))
                out += QLatin1Char('.');
        }
        out += QStringView(text).sliced(i, end - i);
        i = end;
    }
    return out;
}

// /<mark>\s*/g → "<mark> "
QString oneSpaceAfter(const QString &text, QChar mark)
{
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i++);
        out += c;
        if (c == mark) {
            while (i < n && isEcmaSpace(text.at(i)))
                ++i;
            out += QLatin1Char(' ');
        }
    }
    return out;
}

} // namespace

QString TtsTextPreprocessor::process(const QString &text)
{
    // The chunker leaves the white space of a cut at the end of a chunk that was cut inside a
    // sentence; such a chunk goes on in the next one and must not sound finished. A paragraph
    // break there is no such cut: the paragraph is over.
    qsizetype contentEnd = text.size();
    while (contentEnd > 0 && isEcmaSpace(text.at(contentEnd - 1)))
        --contentEnd;
    const bool continues = contentEnd < text.size() && !isParagraphBreak(text, contentEnd, text.size());
    QString result = collapseWhitespace(closeParagraphs(text));
    result.replace(QChar(0x2014), QStringLiteral(", \u2014 "));
    result.replace(QChar(0x2013), QStringLiteral(", \u2013 "));
    result = tightenClosingQuotes(result);
    if (!continues)
        result = endWithPunctuation(result);
    result = oneSpaceAfter(result, QLatin1Char(';'));
    result = oneSpaceAfter(result, QLatin1Char(':'));
    result.replace(QStringLiteral(",,"), QStringLiteral(","));
    result.replace(QStringLiteral(".."), QStringLiteral("."));
    result.replace(QStringLiteral(". ."), QStringLiteral("."));
    result = collapseWhitespace(result);
    return ecmaTrim(result);
}
