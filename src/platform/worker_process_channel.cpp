// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_process_channel.h"

#include "utils/logging.h"

// Runs a child process and turns the bytes of its standard output into messages, emitted one by
// one as the decoder completes them. The process must be started before anything is sent, since
// sending is refused while it is not running. A requested kill, undecodable output, a failed start
// and the process's own end all meet in one flag, _ended: whichever sets it first disconnects the
// process signals, so later ones go unheard.
WorkerProcessChannel::WorkerProcessChannel(QString program, QStringList arguments, QObject *parent)
    : QObject(parent)
    , _program(std::move(program))
    , _arguments(std::move(arguments))
{
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&_process, &QProcess::readyReadStandardOutput, this, &WorkerProcessChannel::_readMessages);
    connect(&_process, &QProcess::finished, this, &WorkerProcessChannel::_onFinished);
    connect(&_process, &QProcess::errorOccurred, this, &WorkerProcessChannel::_onError);
}

WorkerProcessChannel::~WorkerProcessChannel()
{
    kill();
}

void WorkerProcessChannel::start()
{
    _process.start(_program, _arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

bool WorkerProcessChannel::send(const TtsWorkerProtocol::Message &message)
{
    // A process that is still starting passes this check, so a message may follow start()
    // directly.
    if (_ended || _process.state() == QProcess::NotRunning)
        return false;
    const std::string frame = TtsWorkerProtocol::encode(message);
    return _process.write(frame.data(), static_cast<qint64>(frame.size())) == static_cast<qint64>(frame.size());
}

void WorkerProcessChannel::kill()
{
    if (_ended)
        return;
    _ended = true;
    // Waiting below can emit finished() from inside the call; disconnecting first keeps a
    // requested kill from being reported as a stop.
    _process.disconnect(this);
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        // SIGKILL ends it at once; waiting reaps it so no zombie is left behind.
        _process.waitForFinished(2000);
    }
}

qint64 WorkerProcessChannel::processId() const
{
    return _process.processId();
}

void WorkerProcessChannel::_readMessages()
{
    const QByteArray bytes = _process.readAllStandardOutput();
    _decoder.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
    try {
        // A receiver may call kill() while handling a message, so the flag is tested again before
        // each further one.
        while (!_ended) {
            auto message = _decoder.next();
            if (!message)
                break;
            emit messageReceived(*message);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSpeech) << "worker sent bytes that are not a message:" << e.what();
        // kill() emits nothing, so the reason is given here. When _onFinished() made this call,
        // its own _stop() then finds _ended set and adds no second report.
        kill();
        emit stopped(QStringLiteral("garbled output"));
    }
}

void WorkerProcessChannel::_onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Answers written just before the end are still delivered.
    _readMessages();
    _stop(exitStatus == QProcess::CrashExit ? QStringLiteral("killed by signal %1").arg(exitCode)
                                            : QStringLiteral("exit status %1").arg(exitCode));
}

void WorkerProcessChannel::_onError(QProcess::ProcessError error)
{
    // A process that fails to start never emits finished(), so this is its only report; a crash is
    // left to _onFinished().
    if (error == QProcess::FailedToStart)
        _stop(QStringLiteral("could not be started: ") + _process.errorString());
}

void WorkerProcessChannel::_stop(const QString &description)
{
    if (_ended)
        return;
    _ended = true;
    _process.disconnect(this);
    qCWarning(lcSpeech) << "synthesis worker stopped:" << description;
    emit stopped(description);
}
