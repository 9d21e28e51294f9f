// SPDX-License-Identifier: GPL-3.0-or-later
// Finding one's way in a book while listening, through the real reader model, the real session,
// the real worker and libmpv (null output), on a generated book of chapters (a heading chunk, then
// paragraphs of 250 to 900 characters):
// - chapter_jump_cached_ms: a contents click, while another chapter plays, to the first sound of
//   the chapter's first word, its chunk made beforehand (median of a few clicks);
// - chapter_jump_uncached_ms: the same with nothing of the chapter made, with the costly voice;
// - sentence_step_ms: a step to the next sentence inside a chunk already made, to the sound at the
//   new place (median of a few steps);
// - time_left_error_pct: the time left of a chapter predicted at its first word against the time
//   it took to play, at 1.0× and at 1.5× (the worse), after one chapter was heard to learn the pace;
// - reader_open_large_ms: the real program, a 100 MB document saved at its middle: from "continue"
//   in the library to the reader page drawn with the saved chunk shown (the reader shows the chunk
//   whole in a card, the saved word in it; nothing is highlighted before reading starts).
// Sounds are placed on mpv's audio clock as in bench_listening: a position published at wall time
// t says the audio at that position was heard at t.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_navigation [COSTLY_VOICE.onnx TOKENS.txt]
#include "app/quillwave_app.h"
#include "bench_document.h"
#include "bench_frames.h"
#include "bench_listening_clock.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "playback/sentence_finder.h"
#include "playback/word_highlighter.h"
#include "providers/reader_provider.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/running_app.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>

using namespace std::chrono_literals;

using namespace benchlisten;

namespace {

constexpr int Chapters = 12;
constexpr int Clicks = 3;
constexpr int Steps = 5;

class BenchClock
{
public:
    BenchClock() { _wall.start(); }
    double now() const { return double(_wall.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer _wall;
};

struct Book
{
    qint64 id = 0;
    QList<qint64> chapterStarts; // chunk index of each chapter's heading
};

// The build's speech data as the executable folder, as the running program would see it.
struct BuildFolders : TempKnownFolders
{
    BuildFolders() { setExecutableFolder(SpeechBuild::executableFolder()); }
};

// Listening: the session and the reader model over one database, as the program wires them, with
// the costly voice.
struct Listening
{
    Listening(const QString &model, const QString &tokens)
        : folders()
        , store(folders)
        , voice(costlyVoice(folders, store, model, tokens))
        , repository(folders.databasesFolder() + "/bench")
        , cache(repository, folders)
        , engine(cache, folders)
        , player(QStringLiteral("null"))
        , handler(player)
        , session(handler, player, repository, voice, engine, &audioSession)
        , reader(repository, session)
    {
        session.setVoiceModel(voice);
        blocking::wait(engine.initialize(voice));
        QObject::connect(&session, &ReadingSession::stateChanged, &session, [this](const PlaybackState &state) {
            origins.record(state, clock.now());
            if (onState)
                onState(state);
        });
    }

    Book addBook()
    {
        QStringList texts;
        Book book;
        const int lengths[] = { 500, 900, 250, 600 };
        for (int c = 0; c < Chapters; ++c) {
            book.chapterStarts << texts.size();
            texts << QStringLiteral("Chapter %1").arg(c + 1);
            for (int p = 0; p < int(std::size(lengths)); ++p)
                texts << paragraph(lengths[(p + c) % std::size(lengths)], c * 5 + p);
        }
        book.id = blocking::wait(storeBenchDocument(repository, texts));
        QList<Chapter> chapters;
        for (int c = 0; c < Chapters; ++c)
            chapters << Chapter { .level = 1,
                                  .title = QStringLiteral("Chapter %1").arg(c + 1),
                                  .chunkIndex = book.chapterStarts[c] };
        blocking::wait(repository.replaceChapters(book.id, chapters));
        blocking::wait(reader.openDocument(book.id, ReaderProvider::OpenMode::continueReading));
        spinUntil([&] { return reader.chapters()->rowCount() == Chapters && reader.timeLeft().has_value(); }, 30000);
        return book;
    }

    static VoiceModel costlyVoice(BuildFolders &folders, FileAssetStore &store, const QString &model,
                                  const QString &tokens)
    {
        VoiceModel costly = VoiceModelAssetService(folders, store).defaultVoice();
        costly.id = QStringLiteral("bench-costly");
        costly.modelPath = model;
        costly.tokensPath = tokens;
        return costly;
    }

    bool cached(qint64 document, qint64 chunk)
    {
        return blocking::wait(cache.getAudioPath(chunk, document, session.voiceId(), 1.0)).has_value();
    }

    // Plays until the chunk has been heard for a while, for enough positions to place its start.
    void hear(qint64 chunk, double forMs = 600)
    {
        // A heading's audio may be shorter than that: reading went on past it then.
        spinUntil(
            [&] {
                return origins.origin.count(chunk)
                    && (clock.now() - origins.origin[chunk] > forMs
                        || session.currentState().currentChunkIndex > chunk);
            },
            300000);
    }

    BuildFolders folders;
    FileAssetStore store;
    VoiceModel voice;
    DatabaseRepository repository;
    CacheManager cache;
    SherpaOnnxTtsEngineService engine;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    AudioSession audioSession;
    ReadingSession session;
    ReaderProvider reader;
    BenchClock clock;
    AudioClock origins;
    std::function<void(const PlaybackState &)> onState;
};

// A contents click on each chapter in turn while the one before plays: click to first sound.
std::vector<double> chapterJumps(Listening &listening, const Book &book, int firstChapter, bool makeFirst)
{
    std::vector<double> jumps;
    for (int click = 0; click < Clicks; ++click) {
        const int from = firstChapter + 2 * click;
        const int to = from + 1;
        const qint64 target = book.chapterStarts[to];
        if (makeFirst) {
            // Made beforehand the way a listener makes it: heard once.
            listening.origins.origin.erase(target);
            blocking::wait(listening.reader.goToChapter(to));
            listening.hear(target, 200);
            blocking::wait(listening.session.stop());
            spinUntil([&] { return listening.cached(book.id, target); }, 300000);
        } else if (listening.cached(book.id, target)) {
            std::fprintf(stderr, "chapter %d was made already\n", to);
        }
        listening.origins.origin.erase(book.chapterStarts[from] + 1);
        blocking::wait(listening.reader.goToChapter(from));
        listening.hear(book.chapterStarts[from] + 1, 300);
        listening.origins.origin.erase(target);
        const double clickedAt = listening.clock.now();
        listening.reader.requestChapter(to);
        listening.hear(target);
        if (listening.origins.origin.count(target))
            jumps.push_back(listening.origins.origin[target] - clickedAt);
        std::fprintf(stderr, "chapter jump to %d (%s): %.0f ms\n", to, makeFirst ? "made" : "not made",
                     jumps.empty() ? -1.0 : jumps.back());
        blocking::wait(listening.session.stop());
    }
    return jumps;
}

// Steps to the next sentence inside a long paragraph already made: the step to the first sound of
// the new place.
std::vector<double> sentenceSteps(Listening &listening, const Book &book)
{
    const qint64 chunk = book.chapterStarts[1] + 3; // a paragraph of about 600 characters
    blocking::wait(listening.reader.goToChapter(1));
    spinUntil([&] { return listening.cached(book.id, chunk); }, 300000);
    blocking::wait(listening.session.stop());
    const QString text = blocking::wait(listening.repository.getChunk(book.id, chunk))->text;
    const QList<WordHighlighter::Range> words = WordHighlighter::words(text);
    const QList<qsizetype> starts = SentenceFinder::starts(text);
    std::vector<double> steps;
    for (int step = 0; step < Steps; ++step) {
        listening.origins.origin.erase(chunk);
        blocking::wait(listening.session.play(book.id, chunk, 0));
        listening.hear(chunk, 800 + 150 * step);
        // The new place in the audio, found as the session finds it: just after the end of the word
        // before the next sentence's first, by the word times (or their estimate). It was heard at
        // the earliest wall time minus its distance from a position published past it (the
        // position the seek publishes by hand is the place itself, and not counted).
        const PlaybackState before = listening.session.currentState();
        const qsizetype offset = listening.session.position().characterOffset;
        const qsizetype next = std::upper_bound(starts.cbegin(), starts.cend(), offset) - starts.cbegin();
        const QList<qint64> ends = before.wordEnds.size() == words.size()
            ? before.wordEnds
            : WordHighlighter::estimatedEnds(text, before.duration ? before.duration->count() : 0);
        const auto first = std::find_if(words.cbegin(), words.cend(), [&](const WordHighlighter::Range &w) {
            return next < starts.size() && w.start >= starts[next];
        });
        if (next >= starts.size() || first == words.cbegin() || first == words.cend()) {
            std::fprintf(stderr, "sentence step %d: no next sentence in the chunk\n", step);
            blocking::wait(listening.session.stop());
            continue;
        }
        const double target = double(ends.at(first - words.cbegin() - 1) + 1);
        std::optional<double> heard;
        listening.onState = [&](const PlaybackState &state) {
            if (state.status != PlaybackStatus::playing || state.currentChunkIndex != chunk)
                return;
            const double position = double(state.position.count());
            if (position <= target)
                return;
            const double at = listening.clock.now() - (position - target);
            heard = heard ? std::min(*heard, at) : at;
        };
        const double steppedAt = listening.clock.now();
        listening.reader.requestNextSentence();
        spinUntil([&] { return heard && listening.clock.now() - *heard > 500; }, 30000);
        listening.onState = nullptr;
        if (heard)
            steps.push_back(std::max(0.0, *heard - steppedAt));
        std::fprintf(stderr, "sentence step %d: %.0f ms\n", step, heard ? *heard - steppedAt : -1.0);
        blocking::wait(listening.session.stop());
    }
    return steps;
}

// The chapter's time left predicted at its first sound, against the time until the next
// chapter's first sound.
double timeLeftError(Listening &listening, const Book &book, int chapter, double speed)
{
    listening.reader.requestSpeed(speed);
    spinUntil([&] { return listening.session.speed() == speed; }, 10000);
    const qint64 first = book.chapterStarts[chapter];
    const qint64 next = book.chapterStarts[chapter + 1];
    std::optional<qint64> predicted;
    listening.onState = [&](const PlaybackState &state) {
        const std::optional<TextChunk> &shown = listening.reader.currentChunk();
        // The heading is short (half a second at 1.5×): the first state on it that the reader shows
        // too, its start included, gives the prediction.
        if (!predicted && state.status == PlaybackStatus::playing && state.currentChunkIndex == first && shown
            && shown->chunkIndex == first)
            if (const auto left = listening.reader.timeLeft())
                predicted = left->chapterMs + state.position.count();
    };
    listening.origins.origin.erase(first);
    listening.origins.origin.erase(next);
    blocking::wait(listening.reader.goToChapter(chapter));
    listening.hear(next, 300);
    listening.onState = nullptr;
    if (!predicted || !listening.origins.origin.count(first) || !listening.origins.origin.count(next)) {
        std::fprintf(stderr, "chapter %d at %.1fx: not measured (%s)\n", chapter, speed,
                     predicted ? "no audio clock" : "no prediction");
        blocking::wait(listening.session.stop());
        return -1;
    }
    const double measured = listening.origins.origin[next] - listening.origins.origin[first];
    const double error = std::abs(double(*predicted) - measured) / measured * 100.0;
    std::fprintf(stderr, "chapter %d at %.1fx: predicted %lld ms, played in %.0f ms (%.1f %%)\n", chapter, speed,
                 static_cast<long long>(*predicted), measured, error);
    blocking::wait(listening.session.stop());
    return error;
}

// The real program opening a 100 MB document at its saved middle.
constexpr qint64 LargeChunks = 100000;
constexpr int LargeChunkLength = 1000;

// As an import today leaves it: its chapters looked for and its language found.
bool fillLargeDocument(const QString &databasePath, qint64 *documentId)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(databasePath).constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray now = LocalDateTime::now().toIsoText().toUtf8();
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    const QByteArray insertDocument
        = "INSERT INTO documents (title, original_file_name, file_type, local_file_path, imported_at, updated_at, "
          "last_opened_at, total_chunks, current_chunk_index, current_char_offset, progress_percent, "
          "chapters_looked_for, language) VALUES ('Large', 'Large.txt', 'txt', '/nowhere', '"
        + now + "', '" + now + "', '" + now + "', " + QByteArray::number(LargeChunks) + ", "
        + QByteArray::number(LargeChunks / 2) + ", 412, 50.0, 1, 'en')";
    ok = ok && sqlite3_exec(db, insertDocument.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    *documentId = sqlite3_last_insert_rowid(db);
    sqlite3_stmt *chunk = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (?, ?, ?)", -1,
                              &chunk, nullptr)
            == SQLITE_OK;
    for (qint64 i = 0; ok && i < LargeChunks; ++i) {
        const QByteArray text = paragraph(LargeChunkLength, int(i % 6)).left(LargeChunkLength).toUtf8();
        sqlite3_bind_int64(chunk, 1, *documentId);
        sqlite3_bind_int64(chunk, 2, i);
        sqlite3_bind_text(chunk, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(chunk) == SQLITE_DONE;
        sqlite3_reset(chunk);
    }
    sqlite3_finalize(chunk);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

double readerOpenLarge()
{
    BuildFolders folders;
    const AppPlatform platform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                                 .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } };
    {
        RunningApp first(folders, platform);
        if (!first.waitUntilReady())
            return -1;
    }
    qint64 documentId = 0;
    if (!fillLargeDocument(QDir(folders.databasesFolder()).filePath(QStringLiteral("quillwave.db")), &documentId)) {
        std::fprintf(stderr, "filling the large document failed\n");
        return -1;
    }
    std::vector<double> opens;
    for (int run = 0; run < 3; ++run) {
        RunningApp app(folders, platform);
        if (!app.waitUntilReady() || !waitForFrame(app.window()))
            return -1;
        ReaderProvider *reader = app.root().readerProvider();
        QObject *ready = app.find(QStringLiteral("readyApp"));
        if (!ready)
            return -1;
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(ready, "continueReading", Q_ARG(QVariant, QVariant(documentId)));
        const bool shown = waitUntil(
            [&] {
                return app.find(QStringLiteral("readerScreen")) && !reader->isLoading() && reader->currentChunk()
                    && reader->currentChunk()->chunkIndex == LargeChunks / 2;
            },
            60000);
        if (!shown || !waitForFrame(app.window()))
            return -1;
        opens.push_back(double(clock.elapsed()));
        std::fprintf(stderr, "open of the large document, run %d: %.0f ms\n", run, opens.back());
    }
    return median(opens);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString model = arguments.size() >= 2 ? arguments.at(0) : QStringLiteral(QUILLWAVE_BENCH_COSTLY_VOICE);
    const QString tokens = arguments.size() >= 2 ? arguments.at(1) : QStringLiteral(QUILLWAVE_BENCH_COSTLY_TOKENS);

    double cachedJump = -1, uncachedJump = -1, sentenceStep = -1, timeLeft = -1;
    {
        Listening listening(model, tokens);
        // For the report: what one heading and one sentence cost the worker when it has nothing
        // else to do, the floor of a jump to a chapter not made.
        QDir().mkpath(listening.folders.temporaryFolder());
        for (const QString &text : { QStringLiteral("Chapter 12"), paragraph(80, 1) }) {
            QElapsedTimer made;
            made.start();
            blocking::wait(listening.engine.synthesize(listening.folders.temporaryFolder() + "/alone.wav", text, 1.0));
            std::fprintf(stderr, "made alone, %d characters: %lld ms\n", int(text.size()),
                         static_cast<long long>(made.elapsed()));
        }
        const Book book = listening.addBook();
        uncachedJump = median(chapterJumps(listening, book, 4, false));
        {
            // For the report: the same jump with an idle worker (nothing playing, nothing being
            // made ahead) tells the synthesis of the heading from the wait for the worker.
            const qint64 target = book.chapterStarts[11];
            const double clickedAt = listening.clock.now();
            listening.reader.requestChapter(11);
            listening.hear(target, 300);
            std::fprintf(stderr, "chapter jump to 11 from stopped (not made): %.0f ms\n",
                         listening.origins.origin.count(target) ? listening.origins.origin[target] - clickedAt : -1.0);
            blocking::wait(listening.session.stop());
        }
        cachedJump = median(chapterJumps(listening, book, 5, true));
        sentenceStep = median(sentenceSteps(listening, book));
        // The pace is learned from a chapter heard to its end first.
        listening.origins.origin.erase(book.chapterStarts[3]);
        blocking::wait(listening.reader.goToChapter(2));
        listening.hear(book.chapterStarts[3], 100);
        const double normal = timeLeftError(listening, book, 3, 1.0);
        const double faster = timeLeftError(listening, book, 10, 1.5);
        // A measurement that failed fails the figure.
        timeLeft = normal < 0 || faster < 0 ? -1 : std::max(normal, faster);
        blocking::wait(listening.session.stop());
    }
    const double openLarge = readerOpenLarge();

    std::printf("chapter_jump_cached_ms=%.0f\n", cachedJump);
    std::printf("chapter_jump_uncached_ms=%.0f\n", uncachedJump);
    std::printf("sentence_step_ms=%.0f\n", sentenceStep);
    std::printf("time_left_error_pct=%.1f\n", timeLeft);
    std::printf("reader_open_large_ms=%.0f\n", openLarge);
    return 0;
}
