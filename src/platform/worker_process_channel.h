// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/tts_worker_protocol.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

// A worker process that talks in framed messages on its stdin and stdout. Its stderr goes to ours,
// where the runtime's own diagnostics belong. UI thread.
class WorkerProcessChannel : public QObject
{
    Q_OBJECT

public:
    WorkerProcessChannel(QString program, QStringList arguments, QObject *parent = nullptr);
    ~WorkerProcessChannel() override;

    void start();
    // False when the process no longer takes input.
    bool send(const TtsWorkerProtocol::Message &message);
    // Ends the process at once; nothing it sends afterwards is delivered and stopped() is not emitted.
    void kill();
    qint64 processId() const;

signals:
    void messageReceived(const TtsWorkerProtocol::Message &message);
    // The process ended or could not be started without being asked to: "exit status 255",
    // "killed by signal 9", "could not be started: …".
    void stopped(const QString &description);

private:
    void _readMessages();
    void _onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void _onError(QProcess::ProcessError error);
    void _stop(const QString &description);

    QProcess _process;
    QString _program;
    QStringList _arguments;
    TtsWorkerProtocol::FrameDecoder _decoder;
    bool _ended = false;
};
