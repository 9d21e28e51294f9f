// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_picker.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

QCoro::Task<std::optional<QList<PickedFile>>> DialogFilePicker::pickFiles(QStringList extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);

    // Opened without a nested event loop, so the rest of the program keeps running while it is up.
    QPointer<QFileDialog> dialog = new QFileDialog;
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(patterns.join(u' '));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList selected = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || selected.isEmpty())
        co_return std::nullopt;

    QList<PickedFile> files;
    for (const QString &path : selected) {
        const QFileInfo info(path);
        files.append(PickedFile { info.absoluteFilePath(), info.fileName(), info.size() });
    }
    co_return files;
}
