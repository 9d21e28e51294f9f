// SPDX-License-Identifier: GPL-3.0-or-later
#include "asset_store.h"

#include "models/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Reads packaged files by joining the asset key to a root folder worked out from the executable's
// folder on each call. The known folders are held by reference and must outlive the store.
FileAssetStore::FileAssetStore(const KnownFolders &knownFolders)
    : _knownFolders(knownFolders)
{
}

QString FileAssetStore::rootFolder() const
{
    return QDir(QDir(_knownFolders.executableFolder()).filePath(QStringLiteral("data")))
        .filePath(QStringLiteral("app_assets"));
}

QCoro::Task<QByteArray> FileAssetStore::read(QString assetKey)
{
    QFile file(QDir(rootFolder()).filePath(assetKey));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Unable to load asset: ") + assetKey);
    // The file is read in one go without suspending, despite the task type.
    co_return file.readAll();
}

std::optional<qint64> FileAssetStore::size(const QString &assetKey) const
{
    const QFileInfo info(QDir(rootFolder()).filePath(assetKey));
    // A folder counts as missing too.
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}
