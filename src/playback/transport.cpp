// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport.h"

#include "models/app_exception.h"
#include "platform/audio_player.h"
#include "utils/logging.h"
#include "utils/settlement.h"
#include "utils/with_timeout.h"
#include "worker_protocol/wav_reader.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Whether a player state shows that the requested start happened (or the source already ended).
bool confirmsStart(const PlayerState &state)
{
    return state.playing || state.processingState == ProcessingState::completed;
}

// Watches the player from its latest state on, so that nothing is missed between the play request
// and the wait for its confirmation.
class StartConfirmation
{
public:
    explicit StartConfirmation(AudioPlayer &player)
    {
        if (confirmsStart(player.state()))
            _confirmed.settle();
        _connection = QObject::connect(&player, &AudioPlayer::stateChanged, [this](PlayerState state) {
            if (confirmsStart(state))
                _confirmed.settle();
        });
    }
    ~StartConfirmation() { QObject::disconnect(_connection); }

    // True when confirmed within the limit.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) { return _confirmed.wait(limit); }

private:
    Settlement<> _confirmed;
    QMetaObject::Connection _connection;
};

} // namespace

Transport::Transport(AudioPlayer &player, PlaybackTimings timings, std::function<bool()> moreToCome, QObject *parent)
    : QObject(parent)
    , _player(player)
    , _timings(timings)
    , _moreToCome(std::move(moreToCome))
{
    connect(&_player, &AudioPlayer::stateChanged, this, &Transport::_onPlayerState);
}

void Transport::stop()
{
    _phase = Phase::idle;
    _player.stop();
}

void Transport::pause()
{
    _player.pause();
    _phase = Phase::paused;
}

void Transport::resume()
{
    _phase = Phase::sounding;
    _player.play();
}

void Transport::_onPlayerState(const PlayerState &state)
{
    if (state.playing && _phase == Phase::starting)
        _phase = Phase::sounding;
    if (state.processingState == ProcessingState::completed)
        checkEnded();
}

void Transport::checkEnded()
{
    // Parts still to come: the player ran out early and plays on when the next one is queued.
    if (_phase != Phase::sounding || _player.processingState() != ProcessingState::completed || _moreToCome())
        return;
    _phase = Phase::ended;
    emit ended();
}

QCoro::Task<std::optional<std::chrono::milliseconds>> Transport::load(QString path)
{
    co_await _waitForReadableFile(path);
    std::exception_ptr firstFailure;
    try {
        co_return co_await _loadFrom(path, _timings.loadLimit);
    } catch (...) {
        firstFailure = std::current_exception();
    }
    qCWarning(lcPlayback) << "loading" << path << "failed, trying a copy:" << textOf(firstFailure);
    const std::optional<QString> copy = _copyForReload(path);
    if (!copy)
        std::rethrow_exception(firstFailure);
    co_await _waitForReadableFile(*copy);
    co_return co_await _loadFrom(*copy, _timings.reloadLoadLimit);
}

QCoro::Task<> Transport::_waitForReadableFile(QString path)
{
    // A file just written by the worker may not be complete yet; a header with some samples after it will do.
    for (int attempt = 0; attempt < _timings.readableFilePolls; ++attempt) {
        const auto format = WavReader::readFormat(QFile::encodeName(path).toStdString());
        if (format && format->dataBytes > 0)
            co_return;
        co_await QCoro::sleepFor(_timings.readableFilePollInterval);
    }
}

QCoro::Task<std::optional<std::chrono::milliseconds>> Transport::_loadFrom(QString path,
                                                                           std::chrono::milliseconds limit)
{
    _player.stop();
    co_return co_await withTimeout(_player.setFilePath(path, false), limit,
                                   QStringLiteral("Timed out while loading synthesized audio from %1.").arg(path));
}

std::optional<QString> Transport::_copyForReload(const QString &path)
{
    const QFileInfo source(path);
    if (!source.exists())
        return std::nullopt;
    const QString folder = QDir(source.path()).filePath(QStringLiteral("reload_tmp"));
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    const QString copy = QDir(folder).filePath(QStringLiteral("reload_%1.wav").arg(micros));
    if (!QFile::copy(path, copy))
        return std::nullopt;
    return copy;
}

void Transport::_requestPlay(const std::function<void(QString)> &refused, const QString &prefix)
{
    // The request proves nothing; the player's state does.
    try {
        _player.play();
    } catch (const std::exception &e) {
        refused(prefix + textOf(e));
    }
}

QCoro::Task<> Transport::startAndConfirm(QString path, OwnedTask::Stop stop, std::function<void(QString)> refused)
{
    _phase = Phase::starting;
    {
        StartConfirmation confirmation(_player);
        _requestPlay(refused, QStringLiteral("Playback failed to start: "));
        if (co_await confirmation.wait(_timings.startConfirmation))
            co_return;
    }
    // A newer chunk, a stop or a pause came while we waited: reloading now would play over it.
    if (stop->raised || _phase != Phase::starting)
        co_return;

    qCWarning(lcPlayback) << "the chunk did not start within" << _timings.startConfirmation.count() << "ms; reloading";
    _player.stop();
    co_await withTimeout(_player.setFilePath(path, true), _timings.fallbackReloadLimit,
                         QStringLiteral("Timed out while reloading audio for Windows fallback."));
    if (stop->raised || _phase != Phase::starting)
        co_return;
    StartConfirmation confirmation(_player);
    _requestPlay(refused, QStringLiteral("Playback failed to start after fallback: "));
    if (!co_await confirmation.wait(_timings.startConfirmation))
        throw TimeoutException(
            QStringLiteral("Playback did not start within %1 ms.").arg(_timings.startConfirmation.count()));
}
