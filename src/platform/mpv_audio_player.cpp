// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpv_audio_player.h"

#include "utils/logging.h"
#include "worker_protocol/wav_reader.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <clocale>
#include <cmath>
#include <mpv/client.h>

using namespace std::chrono_literals;

// Every request to mpv is asynchronous: a synchronous call waits for mpv's core, which can be busy
// for as long as a whole file while it starts the audio output, and the UI thread must not wait.
// Answers come back as events tagged with the number of the load they belong to.

namespace {

enum ReplyKind : quint64
{
    Plain = 0,
    LoadReply = 1,
    DurationReply = 2,
    AppendReply = 3 // the number is the append's, not the load's
};

quint64 tagOf(quint64 serial, ReplyKind kind)
{
    return serial * 4 + kind;
}

// mpv refuses to start unless numbers are formatted the C way; Qt sets the user's locale when the
// application object is created, so this has to follow that.
void useCNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

QString errorText(int code)
{
    return QString::fromUtf8(mpv_error_string(code));
}

std::chrono::milliseconds fromSeconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// The length of a PCM WAV file from its header, for when mpv cannot say: a file shorter than the
// output's buffer is decoded whole at once, and mpv has dropped it before it answers.
std::optional<std::chrono::milliseconds> wavDuration(const QString &path)
{
    return WavReader::duration(QFile::encodeName(path).toStdString());
}

QByteArray secondsText(std::chrono::milliseconds position)
{
    return QByteArray::number(double(position.count()) / 1000.0, 'f', 3);
}

} // namespace

MpvAudioPlayer::MpvAudioPlayer(const QString &audioOutput, QObject *parent)
    : AudioPlayer(parent)
{
    useCNumericLocale();
    _mpv = mpv_create();
    if (!_mpv)
        throw AudioPlayerException(QStringLiteral("mpv could not be created"));

    const QByteArray output = audioOutput.toUtf8();
    const std::pair<const char *, const char *> options[] = {
        { "ao", output.constData() },
        { "vid", "no" },
        { "idle", "yes" },
        { "keep-open", "no" },
        { "pause", "yes" },
        { "terminal", "no" },
        { "input-default-bindings", "no" },
        { "input-vo-keyboard", "no" },
        { "audio-display", "no" },
        { "osc", "no" },
        { "ytdl", "no" },
        { "load-scripts", "no" },
        // The audio output keeps running from one file to the next, so queued files join seamlessly.
        { "gapless-audio", "yes" },
    };
    for (const auto &[name, value] : options) {
        const int rc = mpv_set_option_string(_mpv, name, value);
        if (rc < 0)
            qCWarning(lcPlayback) << "mpv option" << name << "=" << value << "rejected:" << errorText(rc);
    }
    if (const int rc = mpv_initialize(_mpv); rc < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        throw AudioPlayerException(QStringLiteral("mpv could not be initialised: %1").arg(errorText(rc)));
    }

    mpv_observe_property(_mpv, 0, "idle-active", MPV_FORMAT_FLAG);
    mpv_observe_property(_mpv, 0, "duration", MPV_FORMAT_DOUBLE);
    // Where the listener is: unlike the decoder's position, it allows for the audio still waiting
    // in the output, and it has no stray zero when a queued file opens.
    mpv_observe_property(_mpv, 0, "audio-pts", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    // Its warnings and errors; the rest is chatter.
    mpv_request_log_messages(_mpv, "warn");

    _positionTimer.setInterval(100ms);
    connect(&_positionTimer, &QTimer::timeout, this, &MpvAudioPlayer::_publishPosition);

    mpv_set_wakeup_callback(_mpv, &MpvAudioPlayer::_wakeup, this);
}

MpvAudioPlayer::~MpvAudioPlayer()
{
    if (!_mpv)
        return;
    // No wake-up may reach an object that is going; queued ones die with it.
    mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
    mpv_terminate_destroy(_mpv);
}

std::optional<QString> MpvAudioPlayer::probe()
{
    useCNumericLocale();
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return QStringLiteral("mpv could not be created");
    mpv_set_option_string(mpv, "ao", "null");
    mpv_set_option_string(mpv, "vid", "no");
    const int rc = mpv_initialize(mpv);
    mpv_terminate_destroy(mpv);
    if (rc < 0)
        return QStringLiteral("mpv could not be initialised: %1").arg(errorText(rc));
    return std::nullopt;
}

void MpvAudioPlayer::_wakeup(void *context)
{
    // Called on one of mpv's threads: never touch mpv or the object here.
    QMetaObject::invokeMethod(static_cast<MpvAudioPlayer *>(context), &MpvAudioPlayer::_drainEvents,
                              Qt::QueuedConnection);
}

void MpvAudioPlayer::_drainEvents()
{
    while (_mpv) {
        mpv_event *event = mpv_wait_event(_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        _handleEvent(*event);
    }
}

void MpvAudioPlayer::_handleEvent(const mpv_event &event)
{
    const quint64 serial = event.reply_userdata / 4;
    const auto kind = ReplyKind(event.reply_userdata % 4);

    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        std::optional<qint64> entry;
        if (event.error >= 0) {
            const auto *result = static_cast<const mpv_event_command *>(event.data);
            if (result->result.format == MPV_FORMAT_NODE_MAP) {
                const mpv_node_list *map = result->result.u.list;
                for (int i = 0; i < map->num; ++i) {
                    if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
                        entry = map->values[i].u.int64;
                }
            }
        }
        if (kind == AppendReply) {
            const int place = _appendReplies.take(serial) - 1;
            if (place < 0 || place >= _queue.size())
                break; // appended to a source list since replaced
            if (event.error < 0)
                qCWarning(lcPlayback) << "mpv could not queue" << _queue[place].path << ":" << errorText(event.error);
            else if (entry && !_queue[place].entry)
                _queue[place].entry = entry;
            break;
        }
        if (kind != LoadReply || serial != _loadSerial)
            break;
        if (event.error < 0) {
            _stage = SourceStage::none;
            _updateState();
            _settleLoad(serial, QStringLiteral("Cannot open %1: %2").arg(_currentPath(), errorText(event.error)));
            break;
        }
        if (entry && !_queue.isEmpty())
            _queue.first().entry = entry;
        break;
    }
    case MPV_EVENT_START_FILE:
        _onStartFile(static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id);
        break;
    case MPV_EVENT_FILE_LOADED:
        // Carries no entry: it belongs to the last started one, which may be a source already replaced.
        if (_stage != SourceStage::opening || _queue.isEmpty() || _queue[_queueIndex].entry != _startedEntry)
            break;
        _stage = SourceStage::open;
        if (_pendingSeek) {
            if (*_pendingSeek > 0ms) {
                const QByteArray seconds = secondsText(*_pendingSeek);
                _command({ "seek", seconds.constData(), "absolute+exact" });
            }
            _pendingSeek.reset();
        }
        // A short file is read to its end at once, and mpv then answers nothing until the output
        // has drained: the chunk would be over before its duration is known. Our WAV header has
        // it now; mpv's answer below confirms it.
        if (!_queue[_queueIndex].length)
            _setLength(_queueIndex, wavDuration(_currentPath()));
        // The observed duration may come later than this event; ask for it, and the answer settles the load.
        _durationAsks.insert(++_durationAskSerial, _queueIndex);
        mpv_get_property_async(_mpv, tagOf(_durationAskSerial, DurationReply), "duration", MPV_FORMAT_DOUBLE);
        _updateState();
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        // Asked for by a source since replaced or stopped: not ours any more.
        if (kind != DurationReply || !_durationAsks.contains(serial))
            break;
        // mpv answers for the file it plays when it answers: if it has moved on to a queued one
        // since (a short file), the answer is that one's, and the header's length stands.
        if (_durationAsks.take(serial) == _queueIndex) {
            const auto *property = static_cast<const mpv_event_property *>(event.data);
            if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE)
                _setLength(_queueIndex, fromSeconds(*static_cast<double *>(property->data)));
            else if (!_queue[_queueIndex].length)
                _setLength(_queueIndex, wavDuration(_currentPath()));
        }
        _settleLoad(_loadSerial, QString());
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (_stage == SourceStage::none || _queue.isEmpty() || end->playlist_entry_id != _queue[_queueIndex].entry)
            break; // the source we replaced or stopped
        if (end->reason == MPV_END_FILE_REASON_EOF) {
            // The output still holds about 0.4 s of audio; the real end is when mpv goes idle, or
            // when it starts the next queued file.
            _stage = SourceStage::draining;
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            const QString message = QStringLiteral("Cannot play %1: %2").arg(_currentPath(), errorText(end->error));
            qCWarning(lcPlayback) << message;
            _stage = SourceStage::none;
            _updateState();
            _settleLoad(_loadSerial, message);
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const QByteArray name(property->name);
        const bool hasDouble = property->format == MPV_FORMAT_DOUBLE;
        const bool flag = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
        if (name == "idle-active") {
            // With a file queued after this one, mpv starts it next (it may pass through idle when
            // the file came just too late): that start ends this source, not the idle.
            const bool nextQueued = _queueIndex + 1 < _queue.size();
            if (flag && _stage == SourceStage::draining && !nextQueued) {
                _stage = SourceStage::finished;
                _hearUpTo(_queueIndex); // all that was queued has been played
                if (_duration)
                    _emitPosition(*_duration);
                _updateState();
            }
        } else if (name == "duration") {
            // Only once mpv has started the current source: before, the value is the replaced one's.
            if (hasDouble && _stage != SourceStage::none && !_queue.isEmpty() && _queue[_queueIndex].entry
                && *_queue[_queueIndex].entry == _startedEntry)
                _setLength(_queueIndex, fromSeconds(*static_cast<double *>(property->data)));
        } else if (name == "audio-pts") {
            _audioPts = hasDouble ? std::optional(*static_cast<double *>(property->data)) : std::nullopt;
            // The move to a queued source is told the moment it is heard, not at the next tick.
            if (_heardIndex < _queueIndex)
                _publishPosition();
        } else if (name == "paused-for-cache") {
            if (flag && _stage == SourceStage::open)
                _stage = SourceStage::buffering;
            else if (!flag && _stage == SourceStage::buffering)
                _stage = SourceStage::open;
            _updateState();
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE:
        _logMessage(*static_cast<const mpv_event_log_message *>(event.data));
        break;
    case MPV_EVENT_SHUTDOWN:
        _onShutdown();
        break;
    default:
        break;
    }
}

void MpvAudioPlayer::_onStartFile(qint64 entry)
{
    _startedEntry = entry;
    if (_stage == SourceStage::none || _queueIndex + 1 >= _queue.size())
        return;
    // The next queued source begins. Its entry may not be known yet when mpv starts it the moment
    // it was queued (after the last source had finished); then it can only be that one, provided
    // the current source has ended (before that, the start is the current source's own).
    QueuedSource &next = _queue[_queueIndex + 1];
    if (next.entry ? *next.entry != entry : _stage != SourceStage::draining && _stage != SourceStage::finished)
        return;
    next.entry = entry;
    if (!next.length)
        next.length = wavDuration(next.path);
    ++_queueIndex;
    _stage = SourceStage::opening;
    _audioPts.reset();
    // The output still plays the end of the source before: the move is told once the new one is
    // heard (_publishPosition), so that the index, the position and the highlight follow the ear.
    // Queued after the end, it is heard at once: the output is silent.
    if (std::exchange(_queuedAfterTheEnd, false))
        _hearUpTo(_queueIndex);
    _updateState();
    emit playbackEvent();
}

void MpvAudioPlayer::_hearUpTo(int index)
{
    while (_heardIndex < index) {
        // The source before has been heard to its end.
        if (_duration)
            _emitPosition(*_duration);
        ++_heardIndex;
        // The index first: a listener reads the position and duration that follow as the new source's.
        emit currentIndexChanged(_heardIndex);
        _setDuration(_queue[_heardIndex].length);
        _emitPosition(0ms);
        emit playbackEvent();
    }
}

void MpvAudioPlayer::_publishPosition()
{
    if (!_audioPts || !std::isfinite(*_audioPts) || !_isOpen())
        return;
    // Before a queued source is heard its position is negative: minus what the output still holds
    // of those before it. Walk back to the source that sounds now.
    std::chrono::milliseconds position = fromSeconds(*_audioPts);
    int heard = _queueIndex;
    while (position < 0ms && heard > _heardIndex) {
        --heard;
        position += _queue[heard].length.value_or(0ms);
    }
    _hearUpTo(heard);
    _emitPosition(std::max(position, 0ms));
    _updateState();
}

void MpvAudioPlayer::_logMessage(const mpv_event_log_message &message)
{
    const QString text = QString::fromUtf8(message.text).trimmed();
    if (text.isEmpty())
        return;
    const QString line = QStringLiteral("mpv/%1: %2").arg(QString::fromUtf8(message.prefix), text);
    switch (message.log_level) {
    case MPV_LOG_LEVEL_FATAL:
        qCCritical(lcPlayback).noquote() << line;
        break;
    case MPV_LOG_LEVEL_ERROR:
    case MPV_LOG_LEVEL_WARN:
        qCWarning(lcPlayback).noquote() << line;
        break;
    case MPV_LOG_LEVEL_INFO:
        qCInfo(lcPlayback).noquote() << line;
        break;
    default:
        qCDebug(lcPlayback).noquote() << line;
        break;
    }
}

void MpvAudioPlayer::_onShutdown()
{
    // mpv's core is going away (a fatal error, or something asked it to quit): the handle is of no
    // further use. Let go of it, end the waiting loads with a failure, and refuse later requests
    // instead of using a dead handle.
    qCWarning(lcPlayback) << "mpv shut down; audio playback is no longer available";
    mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
    mpv_terminate_destroy(_mpv);
    _mpv = nullptr;
    _stage = SourceStage::none;
    _queue.clear();
    _queueIndex = 0;
    _heardIndex = 0;
    _queuedAfterTheEnd = false;
    _playRequested = false;
    _pendingSeek.reset();
    _audioPts.reset();
    _updateState();
    _settleLoad(_loadSerial, QStringLiteral("Cannot play %1: the audio player has shut down").arg(_currentPath()));
}

const QString &MpvAudioPlayer::_currentPath() const
{
    static const QString none;
    return _queue.isEmpty() ? none : _queue[_queueIndex].path;
}

bool MpvAudioPlayer::_isOpen() const
{
    return _stage == SourceStage::open || _stage == SourceStage::buffering || _stage == SourceStage::draining;
}

void MpvAudioPlayer::_settleLoad(quint64 serial, const QString &error)
{
    if (serial == _loadSerial && _load)
        _load->settle(LoadOutcome { error });
}

void MpvAudioPlayer::_command(std::initializer_list<const char *> args, quint64 tag)
{
    std::vector<const char *> list(args);
    list.push_back(nullptr);
    if (!_mpv)
        throw AudioPlayerException(
            QStringLiteral("Cannot %1: the audio player has shut down").arg(QString::fromUtf8(list[0])));
    if (const int rc = mpv_command_async(_mpv, tag, list.data()); rc < 0)
        throw AudioPlayerException(QStringLiteral("mpv refused %1: %2").arg(QString::fromUtf8(list[0]), errorText(rc)));
}

std::shared_ptr<Settlement<MpvAudioPlayer::LoadOutcome>> MpvAudioPlayer::_loadFile(const QString &path,
                                                                                   std::chrono::milliseconds start)
{
    const quint64 serial = ++_loadSerial;
    const auto load = std::make_shared<Settlement<LoadOutcome>>();
    const auto replaced = std::exchange(_load, load);
    // "replace" empties mpv's list too, so nothing queued after the old source plays.
    _queue = { QueuedSource { path, std::nullopt, std::nullopt } };
    _queueIndex = 0;
    _heardIndex = 0;
    _queuedAfterTheEnd = false;
    _appendReplies.clear();
    _durationAsks.clear();
    _stage = SourceStage::opening;
    _audioPts.reset();
    _pendingSeek = start;
    _setDuration(std::nullopt);
    _emitPosition(start);
    _updateState();

    // The replaced load's waiter hears of it once this one is under way.
    const auto interrupt = qScopeGuard([&replaced] {
        if (replaced)
            replaced->settle(LoadOutcome { {}, true });
    });
    const QByteArray file = QFile::encodeName(path);
    _command({ "loadfile", file.constData(), "replace" }, tagOf(serial, LoadReply));
    return load;
}

QCoro::Task<std::optional<std::chrono::milliseconds>> MpvAudioPlayer::setFilePath(QString path, bool preload)
{
    if (!QFileInfo(path).isFile())
        throw AudioPlayerException(QStringLiteral("Cannot open %1: no such file").arg(path));
    const std::shared_ptr<Settlement<LoadOutcome>> load = _loadFile(path, 0ms);
    if (!preload)
        co_return std::nullopt;
    co_await load->wait();
    if (load->value().interrupted)
        throw AudioPlayerException(QStringLiteral("Loading %1 was interrupted by another source").arg(path));
    if (!load->value().error.isEmpty())
        throw AudioPlayerException(load->value().error);
    co_return _duration;
}

void MpvAudioPlayer::appendFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw AudioPlayerException(QStringLiteral("Cannot open %1: no such file").arg(path));
    if (_queue.isEmpty() || _stage == SourceStage::none)
        throw AudioPlayerException(QStringLiteral("Cannot queue %1: nothing is loaded").arg(path));
    _queue.append(QueuedSource { path, std::nullopt, std::nullopt });
    // After the end, mpv starts the file at once: from now on the source is not finished, or a
    // listener would take the end of what came before for the end of everything.
    if (_stage == SourceStage::finished) {
        _stage = SourceStage::draining;
        _queuedAfterTheEnd = true;
        _updateState();
    }
    const quint64 number = ++_appendSerial;
    _appendReplies.insert(number, int(_queue.size()));
    const QByteArray file = QFile::encodeName(path);
    // "append-play" also starts it when mpv has already finished everything before it.
    _command({ "loadfile", file.constData(), "append-play" }, tagOf(number, AppendReply));
}

void MpvAudioPlayer::setVolume(double volume)
{
    if (!_mpv)
        return;
    double percent = std::clamp(volume, 0.0, 1.0) * 100.0;
    if (const int rc = mpv_set_property_async(_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &percent); rc < 0)
        qCWarning(lcPlayback) << "mpv refused the volume" << percent << ":" << errorText(rc);
}

void MpvAudioPlayer::play()
{
    // On a finished source this only sets the playing flag, so a listener sees (playing, completed)
    // and can move on; seeking is what starts a finished source again.
    _setPause(false);
}

void MpvAudioPlayer::pause()
{
    _setPause(true);
}

void MpvAudioPlayer::stop()
{
    ++_loadSerial; // a load still waiting for mpv is over
    _setPause(true);
    _command({ "stop" });
    _queue.clear();
    _queueIndex = 0;
    _heardIndex = 0;
    _queuedAfterTheEnd = false;
    _appendReplies.clear();
    _durationAsks.clear();
    _stage = SourceStage::none;
    _pendingSeek.reset();
    _audioPts.reset();
    _emitPosition(0ms);
    _updateState();
    if (const auto interrupted = std::exchange(_load, nullptr))
        interrupted->settle(LoadOutcome { {}, true });
}

void MpvAudioPlayer::seek(std::chrono::milliseconds position)
{
    // In the last moment of a source, mpv has already moved to the next queued one: the seek lands
    // there, so the listener is told of the move first.
    _hearUpTo(_queueIndex);
    if (_stage == SourceStage::finished && !_currentPath().isEmpty()) {
        // mpv has let go of a finished file: open it again at the position.
        _loadFile(QString(_currentPath()), position);
        return;
    }
    if (!_isOpen()) {
        if (_stage != SourceStage::none)
            _pendingSeek = position; // applied once the file is open
        return;
    }
    const QByteArray seconds = secondsText(position);
    _command({ "seek", seconds.constData(), "absolute+exact" });
    _audioPts = double(position.count()) / 1000.0;
    _emitPosition(position);
    emit playbackEvent();
}

std::chrono::milliseconds MpvAudioPlayer::position() const
{
    return std::max(_lastPosition, 0ms);
}

std::chrono::milliseconds MpvAudioPlayer::bufferedPosition() const
{
    // Local files are read whole: everything that is known is buffered.
    if (!_isOpen() && _stage != SourceStage::finished)
        return 0ms;
    return _duration.value_or(position());
}

std::optional<int> MpvAudioPlayer::currentIndex() const
{
    if (_stage == SourceStage::none)
        return std::nullopt;
    return _heardIndex;
}

void MpvAudioPlayer::_setPause(bool pause)
{
    _playRequested = !pause;
    if (!_mpv)
        throw AudioPlayerException(
            QStringLiteral("Cannot %1: the audio player has shut down").arg(pause ? "pause" : "play"));
    int flag = pause ? 1 : 0;
    if (const int rc = mpv_set_property_async(_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag); rc < 0)
        throw AudioPlayerException(QStringLiteral("Cannot %1: %2").arg(pause ? "pause" : "play", errorText(rc)));
    _updateState();
}

void MpvAudioPlayer::_updateState()
{
    PlayerState next;
    switch (_stage) {
    case SourceStage::none:
        next.processingState = ProcessingState::idle;
        break;
    case SourceStage::opening:
        next.processingState = ProcessingState::loading;
        break;
    case SourceStage::buffering:
        next.processingState = ProcessingState::buffering;
        break;
    case SourceStage::open:
    case SourceStage::draining:
        next.processingState = ProcessingState::ready;
        break;
    case SourceStage::finished:
        next.processingState = ProcessingState::completed;
        break;
    }
    // While mpv opens a queued source, the one before it still sounds.
    const bool overlapping = _heardIndex < _queueIndex && _stage != SourceStage::none;
    if (overlapping)
        next.processingState = ProcessingState::ready;
    // Playing only once mpv has the file open, so that a listener waiting for "playing" waits for
    // the audio; a finished source stays "playing" until paused or stopped.
    next.playing = _playRequested && (_isOpen() || overlapping || _stage == SourceStage::finished);

    const bool ticking = next.playing && next.processingState == ProcessingState::ready;
    if (ticking && !_positionTimer.isActive())
        _positionTimer.start();
    else if (!ticking)
        _positionTimer.stop();

    if (next == _state)
        return;
    _state = next;
    emit stateChanged(_state);
    emit playbackEvent();
}

void MpvAudioPlayer::_setDuration(std::optional<std::chrono::milliseconds> duration)
{
    if (duration == _duration)
        return;
    _duration = duration;
    emit durationChanged(_duration);
    emit playbackEvent();
}

void MpvAudioPlayer::_setLength(int index, std::optional<std::chrono::milliseconds> length)
{
    if (index < 0 || index >= _queue.size())
        return;
    _queue[index].length = length;
    if (index == _heardIndex)
        _setDuration(length);
}

void MpvAudioPlayer::_emitPosition(std::chrono::milliseconds position)
{
    if (position == _lastPosition)
        return;
    _lastPosition = position;
    emit positionChanged(position);
}
