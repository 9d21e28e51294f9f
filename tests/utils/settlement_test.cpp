// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/coro_helpers.h"
#include "utils/settlement.h"
#include "utils/with_timeout.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Checks one-time results, time limits and repeated wake-ups, all driven by the Qt event loop.
// waitInto is a coroutine that notes the value once its wait reports a settle; the tests start it
// without awaiting it and then run the loop until the effect shows. Tests that need a result
// directly use await, which hands back what the task returned.
QCoro::Task<> waitInto(Settlement<QString> &settlement, QStringList &heard)
{
    if (co_await settlement.wait())
        heard << settlement.value();
}

} // namespace

TEST(Settlement, EveryWaiterHearsTheFirstSettleAndLaterOnesAreIgnored)
{
    Settlement<QString> answer;
    QStringList heard;
    // A QCoro task starts running at the call, so both waiters are already suspended in wait when
    // the settle comes.
    waitInto(answer, heard);
    waitInto(answer, heard);
    EXPECT_TRUE(heard.isEmpty());

    // The return value tells whether this call was the one that decided the value.
    EXPECT_TRUE(answer.settle(QStringLiteral("first")));
    EXPECT_FALSE(answer.settle(QStringLiteral("second")));

    EXPECT_TRUE(waitUntil([&heard] { return heard.size() == 2; }));
    EXPECT_EQ(heard, QStringList({ QStringLiteral("first"), QStringLiteral("first") }));
    EXPECT_EQ(answer.value(), QStringLiteral("first"));
}

TEST(Settlement, AWaitAfterTheSettleReturnsAtOnce)
{
    Settlement<> done;
    done.settle();
    EXPECT_TRUE(await(done.wait(1ms)));
}

TEST(Settlement, ATimedWaitEndsUnsettledAndALaterSettleStillCounts)
{
    Settlement<int> answer;
    // The limit passing gives false but does not use up the object: the settle below still reaches
    // a new wait.
    EXPECT_FALSE(await(answer.wait(20ms)));
    QTimer::singleShot(10, [&answer] { answer.settle(7); });
    EXPECT_TRUE(await(answer.wait(10s)));
    EXPECT_EQ(answer.value(), 7);
}

TEST(Settlement, WithTimeoutGivesTheResultOrFailsWhenTheLimitPasses)
{
    const auto slow = [](std::chrono::milliseconds delay) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(delay);
        co_return 42;
    };
    EXPECT_EQ(await(withTimeout(slow(1ms), 10s, QStringLiteral("too slow"))), 42);
    // The task would need 5 s, so the 20 ms limit decides, and the given text ends up in the
    // exception's message.
    EXPECT_EQ(awaitFailure(withTimeout(slow(5s), 20ms, QStringLiteral("too slow"))),
              QStringLiteral("TimeoutException: too slow"));
}

// A wait ends exactly once, whether two wake-ups come before the waiter runs again or a wake-up
// and its time limit fall due together; what is posted for a waiter that went on finds it gone.
TEST(Wakeup, EachWaitEndsOnceHoweverWakeUpsAndLimitsFallTogether)
{
    Wakeup wakeup;
    int rounds = 0;
    bool finished = false;
    // State comes in as reference parameters, not captures: a coroutine's captures live in the
    // lambda object, not in its own frame.
    const auto loop = [](Wakeup &wakeup, int &rounds, bool &finished) -> QCoro::Task<> {
        for (int i = 0; i < 300; ++i) {
            // Odd rounds use a zero limit, so the time-out and a wake-up can fall due together;
            // even rounds can end only by a wake-up.
            if (i % 2)
                co_await wakeup.next(0ms);
            else
                co_await wakeup.next();
            ++rounds;
        }
        finished = true;
    };
    QTimer bursts;
    bursts.setInterval(0);
    QObject::connect(&bursts, &QTimer::timeout, [&wakeup] {
        // The second wake comes before the waiter has had a chance to run, and must not end its
        // next wait twice.
        wakeup.wake();
        wakeup.wake();
    });
    bursts.start();
    loop(wakeup, rounds, finished);
    EXPECT_TRUE(waitUntil([&finished] { return finished; }));
    EXPECT_EQ(rounds, 300);
    // What was still posted for the ended loop arrives now and must resume nothing.
    bursts.stop();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(rounds, 300);
}
