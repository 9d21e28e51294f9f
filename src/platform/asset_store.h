// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Files packaged with the program, served by asset key ("assets/models/{id}/tokens.txt"). UI thread.
class AssetStore
{
public:
    virtual ~AssetStore() = default;

    // The whole file; fails with an Exception when the asset cannot be read.
    virtual QCoro::Task<QByteArray> read(QString assetKey) = 0;
    // The asset's size without reading it; nothing when the asset is missing.
    virtual std::optional<qint64> size(const QString &assetKey) const = 0;
    // The folder the keys are relative to, for assets (folders) that cannot be served by key.
    virtual QString rootFolder() const = 0;
};

// Assets laid out by the build under {executable folder}/data/app_assets.
class FileAssetStore : public AssetStore
{
public:
    explicit FileAssetStore(const KnownFolders &knownFolders);

    QCoro::Task<QByteArray> read(QString assetKey) override;
    std::optional<qint64> size(const QString &assetKey) const override;
    QString rootFolder() const override;

private:
    const KnownFolders &_knownFolders;
};
