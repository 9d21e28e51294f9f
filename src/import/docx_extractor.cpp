// SPDX-License-Identifier: GPL-3.0-or-later
#include "docx_extractor.h"

#include "epub_extractor.h"
#include "utils/ecma_whitespace.h"

#include <QRegularExpression>

namespace {

// The contents of the w:t elements of one paragraph, in order and without separators. The start
// tag is "<w:t>" or "<w:t" followed by white space and attributes, so w:tab, w:tbl, w:tc and the
// like are not text, and a self-closing "<w:t/>" holds nothing.
void appendRunTexts(QStringView paragraph, QString &out)
{
    static const QString closing = QStringLiteral("</w:t>");
    qsizetype at = paragraph.indexOf(u"<w:t");
    while (at >= 0) {
        const qsizetype afterName = at + 4;
        if (afterName >= paragraph.size())
            break;
        const QChar next = paragraph[afterName];
        qsizetype contentStart = -1;
        qsizetype resumeAt = afterName;
        if (next == u'>') {
            contentStart = afterName + 1;
        } else if (isEcmaSpace(next)) {
            const qsizetype tagEnd = paragraph.indexOf(u'>', afterName);
            if (tagEnd < 0)
                break;
            if (paragraph[tagEnd - 1] != u'/')
                contentStart = tagEnd + 1;
            resumeAt = tagEnd + 1;
        }
        if (contentStart >= 0) {
            const qsizetype contentEnd = paragraph.indexOf(closing, contentStart);
            if (contentEnd < 0)
                break;
            out.append(EpubExtractor::_decodeHtmlEntities(
                paragraph.sliced(contentStart, contentEnd - contentStart).toString()));
            resumeAt = contentEnd + closing.size();
        }
        at = paragraph.indexOf(u"<w:t", resumeAt);
    }
}

} // namespace

DocxExtractor::DocxExtractor(std::unique_ptr<ZipReader> reader)
    : _reader(std::move(reader))
{
}

QCoro::Task<QString> DocxExtractor::extract(QString filePath)
{
    co_return extractFromArchive(_readAllBytes(filePath));
}

QString DocxExtractor::extractFromArchive(const QByteArray &archive) const
{
    const QList<ZipEntry> entries = _reader->readEntries(archive);
    for (const ZipEntry &entry : entries) {
        if (entry.name == QLatin1String("word/document.xml"))
            return entry.content.isEmpty() ? QString() : _extractTextFromXml(_decodeUtf8OrLatin1(entry.content));
    }
    return {};
}

QString DocxExtractor::_extractTextFromXml(const QString &xml)
{
    static thread_local const QRegularExpression paragraph(QStringLiteral("<w:p[^>]*>(.*?)</w:p>"),
                                                           QRegularExpression::DotMatchesEverythingOption);
    QString out;
    QString text;
    for (const QRegularExpressionMatch &match : paragraph.globalMatch(xml)) {
        text.clear();
        appendRunTexts(match.capturedView(1), text);
        if (text.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append(u'\n');
        out.append(text);
    }
    return out;
}
