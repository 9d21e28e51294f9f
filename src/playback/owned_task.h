// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <utility>

// A long-running coroutine kept by the object it works for. It is started with a stop request it
// looks at after every wait and ends at the first one it sees; a new start, stop() or the end of
// the owner raise that request, so a loop never goes on working for a chunk, a setting or an
// object that is gone. The request is shared with the coroutine, which may outlive its owner by
// one wake-up: it must look at the request before it touches the owner. UI thread.
class OwnedTask
{
public:
    struct StopRequest
    {
        bool raised = false;
    };
    using Stop = std::shared_ptr<const StopRequest>;

    OwnedTask() = default;
    OwnedTask(const OwnedTask &) = delete;
    OwnedTask &operator=(const OwnedTask &) = delete;
    ~OwnedTask() { stop(); }

    // Stops the running one, then starts work(stop) and keeps it.
    template<typename Work> void start(Work &&work)
    {
        stop();
        _stop = std::make_shared<StopRequest>();
        _task.emplace(std::forward<Work>(work)(Stop(_stop)));
    }

    // Asks the running coroutine to end at its next wake-up; it does nothing more for its owner.
    void stop()
    {
        if (_stop)
            _stop->raised = true;
        _stop.reset();
    }

    bool isRunning() const { return _stop && _task && !_task->isReady(); }

private:
    std::shared_ptr<StopRequest> _stop;
    std::optional<QCoro::Task<>> _task;
};
