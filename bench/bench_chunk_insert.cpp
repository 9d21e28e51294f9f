// SPDX-License-Identifier: GPL-3.0-or-later
// How long one batch of 50,000 chunks takes to store: the size of a long book cut into paragraphs.
#include "bench_document.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Every iteration builds its own database in a new temporary folder, so each batch goes into an
// empty table.
static void BM_InsertChunks(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the repository, so the repository is destroyed first and its folder is
        // removed after it.
        QTemporaryDir dir;
        DatabaseRepository repository(dir.path());
        const qint64 id = blocking::wait(repository.insertDocument(benchDocument(count)));
        QList<TextChunk> chunks;
        chunks.reserve(count);
        for (int i = 0; i < count; ++i)
            chunks.append(TextChunk { .documentId = id, .chunkIndex = i, .text = QString(400, QLatin1Char('a')) });
        state.ResumeTiming();
        blocking::wait(repository.insertChunks(std::move(chunks)));
    }
    // Turns the time into a rate: 3 iterations of 50,000 chunks count as 150,000 items.
    state.SetItemsProcessed(state.iterations() * count);
}
// Wall time is reported because CPU time would leave out whatever the insert spends waiting.
BENCHMARK(BM_InsertChunks)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
