// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One file the user picked: its full path, its name and its size in bytes.
struct PickedFile
{
    QString path;
    QString name;
    qint64 sizeBytes = 0;
};

// The file-open dialog. UI thread only.
class FilePicker
{
public:
    virtual ~FilePicker() = default;

    // Lets the user pick one file among those with the given extensions (without dots).
    // Absent when the dialog was closed without a choice.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QStringList extensions) = 0;
};

// The platform's own file-open dialog (native where the platform has one), without a title or a
// start folder.
class DialogFilePicker : public FilePicker
{
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QStringList extensions) override;
};
