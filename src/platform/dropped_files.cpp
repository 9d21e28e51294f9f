// SPDX-License-Identifier: GPL-3.0-or-later
#include "dropped_files.h"

#include "utils/local_file_name.h"

#include <QDir>
#include <QQmlEngine>

namespace {

QStringList localFilesOf(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // The URL keeps a name that is no UTF-8 percent-encoded; the path and the check go by its
        // bytes, so that such a file is taken like any other.
        const QString path = QDir::cleanPath(LocalFileName::fromUrl(url));
        if (LocalFileName::kindOf(path) == LocalFileName::Kind::file)
            files << path;
    }
    return files;
}

} // namespace

DroppedFiles *DroppedFiles::instance()
{
    static DroppedFiles *files = new DroppedFiles;
    return files;
}

DroppedFiles *DroppedFiles::create(QQmlEngine *, QJSEngine *)
{
    DroppedFiles *files = instance();
    // The engine must not delete the program-wide instance.
    QQmlEngine::setObjectOwnership(files, QQmlEngine::CppOwnership);
    return files;
}

QList<QUrl> DroppedFiles::urlsOf(const QVariantList &values)
{
    QList<QUrl> urls;
    for (const QVariant &value : values)
        urls << (value.metaType() == QMetaType::fromType<QUrl>() ? value.toUrl() : QUrl(value.toString()));
    return urls;
}

bool DroppedFiles::accepts(const QList<QUrl> &urls) const
{
    return !localFilesOf(urls).isEmpty();
}

int DroppedFiles::hand(const QList<QUrl> &urls)
{
    const QStringList files = localFilesOf(urls);
    if (!files.isEmpty())
        emit handed(files);
    return int(files.size());
}
