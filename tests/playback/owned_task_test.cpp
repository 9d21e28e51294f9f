// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/owned_task.h"
#include "support/coro_helpers.h"
#include "utils/settlement.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A loop that does one step of work per wake-up, for as long as nobody asked it to stop.
struct Loop
{
    std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();
    std::shared_ptr<int> steps = std::make_shared<int>(0);
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);

    static QCoro::Task<> run(OwnedTask::Stop stop, std::shared_ptr<Wakeup> wakeup, std::shared_ptr<int> steps,
                             std::shared_ptr<bool> ended)
    {
        for (;;) {
            co_await wakeup->next();
            if (stop->raised)
                break;
            ++*steps;
        }
        *ended = true;
    }

    auto starter()
    {
        return [this](OwnedTask::Stop stop) { return run(std::move(stop), wakeup, steps, ended); };
    }

    // Wakes the loop and lets it run.
    void wake()
    {
        wakeup->wake();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(OwnedTaskTest, ALoopWorksUntilItIsStoppedThenEndsAtItsNextWakeUp)
{
    OwnedTask task;
    Loop loop;
    task.start(loop.starter());
    EXPECT_TRUE(task.isRunning());
    loop.wake();
    loop.wake();
    EXPECT_EQ(*loop.steps, 2);

    task.stop();
    EXPECT_FALSE(task.isRunning());
    loop.wake();
    EXPECT_EQ(*loop.steps, 2);
    EXPECT_TRUE(*loop.ended);
}

TEST(OwnedTaskTest, ANewStartStopsTheOneBeforeAndTheOwnersEndStopsTheLast)
{
    Loop first, second;
    {
        OwnedTask task;
        task.start(first.starter());
        task.start(second.starter());
        first.wake();
        second.wake();
        EXPECT_EQ(*first.steps, 0);
        EXPECT_TRUE(*first.ended);
        EXPECT_EQ(*second.steps, 1);
    }
    // The owner is gone: the loop ends at its next wake-up without doing any more work for it.
    second.wake();
    EXPECT_EQ(*second.steps, 1);
    EXPECT_TRUE(*second.ended);
}
