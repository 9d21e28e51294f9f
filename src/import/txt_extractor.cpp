// SPDX-License-Identifier: GPL-3.0-or-later
#include "txt_extractor.h"

#include "text_decoding.h"

#include <QRegularExpression>

namespace {

// How far into a file its header may reach.
constexpr qsizetype HeaderLength = 20000;

} // namespace

ExtractedDocument TxtExtractor::extract(const QString &filePath) const
{
    QString text;
    if (std::optional<QString> utf8 = TextDecoding::readUtf8File(filePath))
        text = std::move(*utf8);
    else
        text = TextDecoding::decodePlainText(_readAllBytes(filePath));
    QString title = _titleFromHeader(text);
    return { std::move(text), std::move(title), {} };
}

QString TxtExtractor::_titleFromHeader(const QString &text)
{
    const QStringView header = QStringView(text).first(std::min(text.size(), HeaderLength));
    if (!header.contains(QLatin1String("Project Gutenberg"), Qt::CaseInsensitive))
        return {};
    // "Title: Alice's Adventures in Wonderland", a long one going on in indented lines.
    static thread_local const QRegularExpression title(
        QStringLiteral("^[ \\t]*Title:[ \\t]*(\\S[^\\r\\n]*(?:\\r?\\n[ \\t]+\\S[^\\r\\n]*)*)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = title.match(header.toString());
    if (!match.hasMatch())
        return {};
    return _cleanTitle(match.captured(1));
}
