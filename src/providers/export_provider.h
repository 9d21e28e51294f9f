// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/audiobook_export.h"
#include "models/voice_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class CacheManager;
class DatabaseRepository;
class KnownFolders;

// The audiobook export as the library shows it: one export at a time in the background, its
// progress line for the strip (chapter n of N, percent, time left), Cancel, the outcome shown once,
// and an export that a crash or a quit interrupted offered once at the next start. UI thread.
class ExportProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")

    Q_PROPERTY(bool isExporting READ isExporting NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY changed)
    Q_PROPERTY(QVariantList voices READ voices CONSTANT)

public:
    ExportProvider(DatabaseRepository &repository, CacheManager &cache, const KnownFolders &folders,
                   QList<VoiceModel> voices, QString workerProgram, QObject *parent = nullptr);
    ~ExportProvider() override;

    bool isExporting() const { return _job != nullptr; }
    QString title() const { return _title; }
    QString progressText() const;
    double fraction() const { return _job ? _job->fraction() : 0.0; }
    QString message() const { return _message; }
    QString resumeText() const;
    // {id, name} of each voice.
    QVariantList voices() const;

    // Where a book of this title goes by default: the Music folder, else the Documents folder.
    Q_INVOKABLE QString defaultOutputPath(const QString &title, const QString &format) const;
    // Starts exporting; a second export while one runs is refused with a message.
    Q_INVOKABLE void start(qint64 documentId, const QString &title, const QString &format, const QString &voiceId,
                           double speed, const QString &outputPath);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismissMessage();
    // Looks for an interrupted export (once, at start); then continues it or gives it up.
    Q_INVOKABLE void lookForUnfinished();
    Q_INVOKABLE void resumeUnfinished();
    Q_INVOKABLE void discardUnfinished();

signals:
    void changed();

private:
    QCoro::Task<> _run(ExportRequest request);
    QString _exportsFolder() const;

    DatabaseRepository &_repository;
    CacheManager &_cache;
    const KnownFolders &_folders;
    QList<VoiceModel> _voices;
    QString _workerProgram;

    std::unique_ptr<AudiobookExport> _job;
    std::optional<QCoro::Task<>> _running;
    QString _title;
    QString _message;
    std::optional<ExportRequest> _unfinished;
    bool _lookedForUnfinished = false;
};
