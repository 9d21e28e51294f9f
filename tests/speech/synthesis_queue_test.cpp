// SPDX-License-Identifier: GPL-3.0-or-later
// The queue in front of the real synthesis worker: who goes next while the worker is busy, and a
// part nobody wants any more never reaching the worker.
#include "speech/synthesis_queue.h"
#include "speech/tts_worker_client.h"
#include "support/coro_helpers.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A part asked for now and looked at later.
struct Asked
{
    // The coroutine starts inside the initializer and keeps the address of this object, so an
    // Asked has to stay where it was built until done is true. The queue and the order list are
    // held by reference and must outlive it too.
    Asked(SynthesisQueue &queue, QPointer<ChunkSynthesisJob> job, QString path, QString text, QStringList &order,
          QString name)
        : driver(run(queue, std::move(job), std::move(path), std::move(text), order, std::move(name), this))
    {
    }
    // It takes the job, path, text and name by value because they must survive in the coroutine
    // frame across the suspension. Being static, it reaches the object through self.
    static QCoro::Task<> run(SynthesisQueue &queue, QPointer<ChunkSynthesisJob> job, QString path, QString text,
                             QStringList &order, QString name, Asked *self)
    {
        // A name enters the order list when its synthesis succeeds. A failure is kept as text
        // instead of escaping, so a test can look at it after waiting for done.
        try {
            co_await queue.synthesize(job, path, text, 1.0);
            order << name;
        } catch (const std::exception &e) {
            self->failure = textOf(e);
        }
        self->done = true;
    }
    bool done = false;
    QString failure;
    // Declared last on purpose: the task runs as soon as it is created and may write done and
    // failure, which must already be initialized or their default values would overwrite the
    // outcome.
    QCoro::Task<> driver;
};

class SynthesisQueueTest : public ::testing::Test
{
protected:
    QPointer<ChunkSynthesisJob> job(SynthesisPriority priority)
    {
        // The fixture's owner object is the parent and frees the job at the end of the test. The
        // returned QPointer owns nothing and turns null if a test deletes the job earlier.
        auto *made = new ChunkSynthesisJob(&owner);
        made->priority = priority;
        return made;
    }
    QString path(const QString &name) const { return folders.root() + "/" + name + ".wav"; }

    TempKnownFolders folders;
    QObject owner;
    TtsWorkerClient worker { SpeechBuild::workerProgram() };
    // The queue is built on the worker, so it is declared after it and is destroyed before it.
    SynthesisQueue queue { worker };
};

TEST_F(SynthesisQueueTest, TheMostUrgentWaitingPartGoesNextAndAnUnwantedOneNeverReachesTheWorker)
{
    await(worker.initialize(SpeechBuild::unpackedVoice(folders)));
    const QString sentence = QStringLiteral("The keeper climbed the stairs every evening.");
    QStringList order;

    // The worker is busy with a look-ahead part; the others queue behind it in the worst order.
    Asked busy(queue, job(SynthesisPriority::lookAhead), path("busy"), sentence, order, "busy");
    Asked exporting(queue, job(SynthesisPriority::exporting), path("export"), sentence, order, "export");
    // The job is kept in a variable so that the test can cancel it while its part is waiting.
    const QPointer<ChunkSynthesisJob> unwantedJob = job(SynthesisPriority::lookAhead);
    Asked unwanted(queue, unwantedJob, path("unwanted"), sentence, order, "unwanted");
    Asked ahead(queue, job(SynthesisPriority::lookAhead), path("ahead"), sentence, order, "ahead");
    Asked listener(queue, job(SynthesisPriority::listener), path("listener"), sentence, order, "listener");
    // Five parts were asked for, and the busy one went straight to the worker, which leaves four
    // waiting.
    EXPECT_EQ(queue.waitingCount(), 4);

    // Dropped while it waits: it leaves the queue at once, without waiting for its turn.
    unwantedJob->cancelled = true;
    queue.dropUnwanted();
    // The count falls from four to three within the call itself. The coroutine that waited for the
    // part may need the event loop before it reports its failure, hence the wait that follows.
    EXPECT_EQ(queue.waitingCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return unwanted.done; }));
    EXPECT_EQ(unwanted.failure, "TtsSynthesisException: Look-ahead synthesis was dropped.");

    // The export has the lowest priority and finishes last, so waiting for it covers the other
    // parts as well.
    ASSERT_TRUE(waitUntil([&] { return exporting.done; }, 60000));
    // Asked for as busy, export, ahead, listener, they finish by urgency. The busy part stays
    // first because a waiting part does not interrupt one already being made.
    EXPECT_EQ(order, QStringList({ "busy", "listener", "ahead", "export" }));
    for (const Asked *asked : { &busy, &exporting, &ahead, &listener })
        EXPECT_TRUE(asked->failure.isEmpty()) << asked->failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("unwanted")));
    EXPECT_EQ(queue.waitingCount(), 0);
}

TEST_F(SynthesisQueueTest, AJobThatGoesAwayWhileItWaitsIsDroppedAtItsTurn)
{
    await(worker.initialize(SpeechBuild::unpackedVoice(folders)));
    const QString sentence = QStringLiteral("Beyond the harbour, boats rocked on the water.");
    QStringList order;
    Asked busy(queue, job(SynthesisPriority::lookAhead), path("busy"), sentence, order, "busy");
    QPointer<ChunkSynthesisJob> gone = job(SynthesisPriority::listener);
    Asked orphan(queue, gone, path("orphan"), sentence, order, "orphan");
    Asked next(queue, job(SynthesisPriority::lookAhead), path("next"), sentence, order, "next");
    // Deleting the job empties the QPointer held by the waiting part. dropUnwanted is not called
    // here, so the loss has to be noticed when the part's turn comes.
    delete gone.data();

    ASSERT_TRUE(waitUntil([&] { return next.done && orphan.done; }, 60000));
    EXPECT_EQ(order, QStringList({ "busy", "next" }));
    EXPECT_EQ(orphan.failure, "TtsSynthesisException: Look-ahead synthesis was dropped.");
    EXPECT_FALSE(QFileInfo::exists(path("orphan")));
}

TEST_F(SynthesisQueueTest, AJobAListenerTakesUpJustAfterItWasDroppedStillGetsItsTurn)
{
    await(worker.initialize(SpeechBuild::unpackedVoice(folders)));
    const QString sentence = QStringLiteral("The ferry left the pier before the sun was up.");
    QStringList order;
    Asked busy(queue, job(SynthesisPriority::lookAhead), path("busy"), sentence, order, "busy");
    const QPointer<ChunkSynthesisJob> revived = job(SynthesisPriority::lookAhead);
    Asked taken(queue, revived, path("taken"), sentence, order, "taken");

    // Dropped, then wanted again before its waiting part saw the drop.
    revived->cancelled = true;
    queue.dropUnwanted();
    // The event loop has not run since the drop, so the waiting coroutine has had no chance to act
    // on it. It must go by the state of the job when it resumes, not by the earlier drop.
    revived->cancelled = false;
    revived->priority = SynthesisPriority::listener;

    ASSERT_TRUE(waitUntil([&] { return taken.done; }, 60000));
    EXPECT_TRUE(taken.failure.isEmpty()) << taken.failure.toStdString();
    EXPECT_EQ(order, QStringList({ "busy", "taken" }));
    EXPECT_TRUE(QFileInfo::exists(path("taken")));
}

TEST_F(SynthesisQueueTest, AWorkerBusyOnlyWithUnwantedPartsIsStartedAfresh)
{
    const VoiceModel voice = SpeechBuild::unpackedVoice(folders);
    await(worker.initialize(voice));
    // Twenty sentences, about 1,260 characters, keep the worker occupied long enough to be
    // abandoned in the middle of its work.
    QString longText;
    for (int i = 0; i < 20; ++i)
        longText += QStringLiteral("The keeper climbed the stairs every evening to light the lamp. ");
    QStringList order;
    const QPointer<ChunkSynthesisJob> old = job(SynthesisPriority::listener);
    Asked making(queue, old, path("old"), longText, order, "old");
    // The part has to be in the worker's hands first, since abandoning concerns work being made
    // and not parts that wait.
    ASSERT_TRUE(waitUntil([&] { return queue.speakingCount() == 1; }));

    // Wanted still: the worker goes on.
    EXPECT_FALSE(queue.abandonUnwantedWork());
    old->cancelled = true;
    EXPECT_TRUE(queue.abandonUnwantedWork());
    ASSERT_TRUE(waitUntil([&] { return making.done; }, 60000));
    EXPECT_FALSE(making.failure.isEmpty());
    EXPECT_EQ(queue.speakingCount(), 0);
    EXPECT_FALSE(queue.abandonUnwantedWork()) << "nothing in hand, nothing to end";

    // The next request starts the worker again.
    await(worker.initialize(voice));
    // This part gets a new job because the old one stays cancelled.
    Asked next(queue, job(SynthesisPriority::listener), path("next"), QStringLiteral("A short one."), order, "next");
    ASSERT_TRUE(waitUntil([&] { return next.done; }, 60000));
    EXPECT_TRUE(next.failure.isEmpty()) << next.failure.toStdString();
    EXPECT_EQ(order, QStringList { "next" });
    EXPECT_TRUE(QFileInfo::exists(path("next")));
}

TEST_F(SynthesisQueueTest, AListenersNextPartIsSentWhileTheOneBeforeIsMadeAndOthersWaitForTheWorker)
{
    await(worker.initialize(SpeechBuild::unpackedVoice(folders)));
    const QString sentence = QStringLiteral("She read the letter three times.");
    QStringList order;
    const QPointer<ChunkSynthesisJob> listening = job(SynthesisPriority::listener);
    Asked first(queue, listening, path("first"), sentence, order, "first");
    // The listener's next part goes to the worker at once; a third waits, as does look-ahead.
    Asked second(queue, listening, path("second"), sentence, order, "second");
    // Both parts are with the worker, one being made and one sent ahead, so nothing waits although
    // two were asked for.
    EXPECT_EQ(queue.waitingCount(), 0);
    Asked ahead(queue, job(SynthesisPriority::lookAhead), path("ahead"), sentence, order, "ahead");
    // Asked for after the look-ahead part but more urgent, so it must overtake it: the finishing
    // order is first, second, third, ahead.
    Asked third(queue, listening, path("third"), sentence, order, "third");
    EXPECT_EQ(queue.waitingCount(), 2);

    ASSERT_TRUE(waitUntil([&] { return ahead.done; }, 60000));
    EXPECT_EQ(order, QStringList({ "first", "second", "third", "ahead" }));
    for (const Asked *asked : { &first, &second, &third, &ahead })
        EXPECT_TRUE(asked->failure.isEmpty()) << asked->failure.toStdString();
}

} // namespace
