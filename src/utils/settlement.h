// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

// Wakes the coroutines waiting for something to change. A waiter looks again at what it waits for,
// so a wake-up that finds nothing new costs only a loop. UI thread.
class Wakeup : public QObject
{
    Q_OBJECT

public:
    void wake() { emit woken(); }

    // Until the next wake-up, or at most `limit`.
    QCoro::Task<> next(std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        if (limit)
            co_await qCoro(this, &Wakeup::woken, *limit);
        else
            co_await qCoro(this, &Wakeup::woken);
    }

signals:
    void woken();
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
