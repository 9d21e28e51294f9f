// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// Wakes the coroutines waiting for something to change. A waiter looks again at what it waits for,
// so a wake-up that finds nothing new costs only a loop. Waiters resume from the event loop, each at
// most once: a wake-up and a time limit that fall due together resume it once, and a wake-up posted
// for a waiter that has already gone on finds it gone. (Awaiting a signal with a time limit resumes
// a coroutine from a queued call that may arrive after the limit has already resumed it.) A waiter
// left when the wake-up goes is never resumed: it goes down with its owner. UI thread.
class Wakeup : public QObject
{
    Q_OBJECT

public:
    ~Wakeup() override
    {
        for (const auto &waiter : std::exchange(_waiters, {}))
            delete waiter->timer;
    }

    void wake()
    {
        for (const auto &waiter : std::exchange(_waiters, {})) {
            QMetaObject::invokeMethod(
                this, [this, waiter] { _resume(waiter); }, Qt::QueuedConnection);
        }
        emit woken();
    }

    // Until the next wake-up, or at most `limit`.
    QCoro::Task<> next(std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        co_await Awaiter { *this, limit };
    }

signals:
    void woken();

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
        QTimer *timer = nullptr; // owned by the wake-up, gone once the waiter resumed
        bool resumed = false;
    };

    struct Awaiter
    {
        Wakeup &wakeup;
        std::optional<std::chrono::milliseconds> limit;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { wakeup._add(handle, limit); }
        void await_resume() const noexcept { }
    };

    void _add(std::coroutine_handle<> handle, std::optional<std::chrono::milliseconds> limit)
    {
        auto waiter = std::make_shared<Waiter>();
        waiter->handle = handle;
        if (limit) {
            waiter->timer = new QTimer(this);
            waiter->timer->setSingleShot(true);
            connect(waiter->timer, &QTimer::timeout, this, [this, waiter] {
                _waiters.erase(std::remove(_waiters.begin(), _waiters.end(), waiter), _waiters.end());
                _resume(waiter);
            });
            waiter->timer->start(*limit);
        }
        _waiters.push_back(std::move(waiter));
    }

    void _resume(const std::shared_ptr<Waiter> &waiter)
    {
        if (std::exchange(waiter->resumed, true))
            return;
        if (waiter->timer) {
            waiter->timer->stop();
            waiter->timer->deleteLater();
            waiter->timer = nullptr;
        }
        waiter->handle.resume();
    }

    std::vector<std::shared_ptr<Waiter>> _waiters;
};

// Something that happens once (an answer, a confirmation, the end of a task), awaited by any number
// of coroutines, each with a time limit of its own if it likes. The first settle wins; later ones
// are ignored, so racing sources (the answer, a time-out, the end of a process) need no bookkeeping.
// Waiters resume from the event loop, not from inside settle().
// The settlement must outlive its waiters (keep it in the waiting frame, or share it). UI thread.
template<typename T = std::monostate> class Settlement
{
public:
    bool isSettled() const { return _value.has_value(); }
    const T &value() const { return *_value; }

    bool settle(T value = T {})
    {
        if (_value)
            return false;
        _value.emplace(std::move(value));
        _wakeup.wake();
        return true;
    }

    // True once settled; false when `limit` passed first.
    QCoro::Task<bool> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        if (!_value)
            co_await _wakeup.next(limit);
        co_return _value.has_value();
    }

private:
    std::optional<T> _value;
    Wakeup _wakeup;
};
