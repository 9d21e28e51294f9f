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

// /([^.!?,;:\s])\s*$/ → "$1."
QString endWithPunctuation(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isEcmaSpace(text.at(end - 1)))
        --end;
    if (end == 0)
        return text;
    const QChar last = text.at(end - 1);
    static const QString closing = QStringLiteral(".!?,;:");
    if (closing.contains(last))
        return text;
    return text.left(end) + QLatin1Char('.');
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
    // sentence; such a chunk goes on in the next one and must not sound finished.
    const bool continues = !text.isEmpty() && isEcmaSpace(text.back());
    QString result = collapseWhitespace(text);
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
