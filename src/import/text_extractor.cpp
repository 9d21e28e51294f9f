// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_extractor.h"

#include "models/app_exception.h"

#include <QFile>
#include <QStringDecoder>

QByteArray TextExtractor::_readAllBytes(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open the file %1: %2").arg(filePath, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll gives no failure of its own, just the bytes it got so far, so without this check a
    // truncated file would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot read the file %1: %2").arg(filePath, file.errorString()));
    return bytes;
}

QString TextExtractor::_decodeUtf8OrLatin1(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // One bad sequence sends all the bytes to Latin-1: a valid C3 A9 elsewhere then becomes two
    // characters, U+00C3 U+00A9.
    if (!decoder.hasError())
        return text;
    text.clear(); // the UTF-8 attempt is dropped before the second copy is made
    return QString::fromLatin1(bytes);
}

QString TextExtractor::_cleanTitle(const QString &title)
{
    // A title of nothing but white space comes out empty, just like a missing one.
    return title.simplified();
}
