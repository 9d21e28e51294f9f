// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesis worker: owns the speech engines (sherpa-onnx for Piper voices, Flite for the
// built-in English ones, espeak-ng for the built-in voices of other languages) and serves one request at a time over
// framed messages on stdin and stdout (see worker_protocol/tts_worker_protocol.h). It runs as a process of its own
// because the runtime ends the process on many bad inputs instead of returning an error; the engine
// service sees the process end and reports it.
#include "espeak_engine.h"
#include "flite_engine.h"
#include "sherpa_onnx_engine.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/wav_writer.h"
#include "worker_protocol/word_times.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace Protocol = TtsWorkerProtocol;
using Protocol::Message;

int protocolOut = -1;
// The answers and the alive messages come from two threads; a frame is written whole by one of them.
std::mutex sendLock;

void send(const Message &message)
{
    const std::string frame = TtsWorkerProtocol::encode(message);
    const std::lock_guard lock(sendLock);
    size_t written = 0;
    while (written < frame.size()) {
        const ssize_t n = ::write(protocolOut, frame.data() + written, frame.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(3); // the service is gone
        written += static_cast<size_t>(n);
    }
}

void fail(uint64_t id, const std::string &error)
{
    send(Message { id, Protocol::FailedMessage { error } });
}

// Says the worker is alive at a steady pace from a thread of its own, however long the engine's
// native call on the main thread takes: only a process that is stopped or frozen as a whole
// falls silent.
class AliveSignal
{
public:
    AliveSignal()
        : _thread([this] { _run(); })
    {
    }
    ~AliveSignal()
    {
        {
            const std::lock_guard lock(_lock);
            _ending = true;
        }
        _wake.notify_one();
        _thread.join();
    }

private:
    void _run()
    {
        std::unique_lock lock(_lock);
        while (!_wake.wait_for(lock, std::chrono::milliseconds(Protocol::AliveIntervalMs), [this] { return _ending; }))
            send(Message { 0, Protocol::AliveMessage {} });
    }

    std::mutex _lock;
    std::condition_variable _wake;
    bool _ending = false;
    std::thread _thread;
};

// The text with each made-up word of the lexicon put back to the text its entry matched, for an
// engine that cannot be taught the word's phonemes.
std::string sayOriginals(std::string text, const Protocol::Lexicon &lexicon)
{
    for (const auto &word : lexicon) {
        if (word.word.empty())
            continue;
        for (size_t at = text.find(word.word); at != std::string::npos; at = text.find(word.word, at)) {
            text.replace(at, word.word.size(), word.original);
            at += word.original.size();
        }
    }
    return text;
}

WholeFile::Lifetime lifetimeOf(const Protocol::SynthesizeMessage &request)
{
    return request.transient ? WholeFile::Lifetime::transient : WholeFile::Lifetime::kept;
}

[[noreturn]] void stallForever()
{
    for (;;)
        ::pause();
}

std::string runtimeLibraryPath()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "libsherpa-onnx-c-api.so").string();
}

// Where tests make the worker stop answering: "--test-stall=POINT:FLAG" stalls at start, on init or
// on synthesize while the file FLAG exists, so that a test can let the next worker run normally.
struct StallPoint
{
    std::string point;
    std::string flag;

    bool at(const std::string &where) const
    {
        std::error_code error;
        return point == where && std::filesystem::exists(flag, error);
    }
};

StallPoint stallPoint(int argc, char **argv)
{
    const std::string prefix = "--test-stall=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) != 0)
            continue;
        const std::string value = argument.substr(prefix.size());
        const auto colon = value.find(':');
        if (colon != std::string::npos)
            return { value.substr(0, colon), value.substr(colon + 1) };
    }
    return {};
}

class Worker
{
public:
    explicit Worker(StallPoint stall)
        : _stall(std::move(stall))
    {
    }

    // False when the worker is to end.
    bool handle(const Message &message)
    {
        if (const auto *init = message.as<Protocol::InitMessage>()) {
            _release();
            if (_stall.at("init"))
                stallForever();
            _handleInit(message.id, *init);
        } else if (const auto *synthesize = message.as<Protocol::SynthesizeMessage>()) {
            if (_stall.at("synthesize"))
                stallForever();
            _handleSynthesize(message.id, *synthesize);
        } else if (message.as<Protocol::DisposeMessage>()) {
            _release();
            send(Message { message.id, Protocol::DisposedMessage {} });
            return false;
        }
        return true;
    }

private:
    void _handleInit(uint64_t id, const Protocol::InitMessage &init)
    {
        try {
            if (init.engine == Protocol::EngineKind::flite) {
                _flite = std::make_unique<FliteEngine>(init.modelPath);
            } else if (init.engine == Protocol::EngineKind::espeak) {
                _espeak = std::make_unique<EspeakEngine>(init.modelPath, init.dataDir);
            } else {
                SherpaOnnxEngine::loadRuntime(runtimeLibraryPath());
                _engine = std::make_unique<SherpaOnnxEngine>(init.modelPath, init.tokensPath, init.dataDir);
                _dataFiles = { init.modelPath, init.tokensPath, init.dataDir };
            }
            send(Message { id, Protocol::InitializedMessage {} });
        } catch (const std::exception &e) {
            fail(id,
                 "Exception: " + std::string(e.what()) + " (model=" + init.modelPath + ", tokens=" + init.tokensPath
                     + ", dataDir=" + init.dataDir + ")");
        }
    }

    void _handleSynthesize(uint64_t id, const Protocol::SynthesizeMessage &request)
    {
        if (_flite) {
            _synthesizeBuiltIn(*_flite, id, request);
            return;
        }
        if (_espeak) {
            _synthesizeBuiltIn(*_espeak, id, request);
            return;
        }
        if (!_engine) {
            fail(id, "TTS engine not initialized in isolate");
            return;
        }
        // The runtime reads some of the speech data lazily: with it removed under a running engine it
        // goes on producing near-silence instead of failing.
        for (const std::string &path : _dataFiles) {
            std::error_code missing;
            if (!path.empty() && !std::filesystem::exists(path, missing)) {
                fail(id, "The voice's speech data is missing: " + path);
                return;
            }
        }
        try {
            std::optional<std::string> error;
            // The Piper voices are given text only: a phoneme entry's word says what it matched.
            _engine->generate(sayOriginals(request.text, request.lexicon), static_cast<float>(request.speed),
                              [&](const float *samples, size_t count, int32_t sampleRate) {
                                  if (count == 0)
                                      error = "TTS engine produced no audio samples";
                                  else if (!WavWriter::writePcm16Wave(request.outputPath, sampleRate, samples, count,
                                                                      lifetimeOf(request)))
                                      error = "Failed to write WAV file to " + request.outputPath;
                              });
            if (error) {
                fail(id, *error);
                return;
            }
            send(Message { id, Protocol::ResultMessage { request.outputPath, {} } });
        } catch (const std::exception &e) {
            fail(id, "Synthesis failed: Exception: " + std::string(e.what()));
        }
    }

    // The built-in engines hand over 16-bit samples together with the time each word ends.
    template<typename Engine>
    void _synthesizeBuiltIn(Engine &engine, uint64_t id, const Protocol::SynthesizeMessage &request)
    {
        try {
            std::optional<std::string> error;
            const std::string wordTimesPath = WordTimes::pathFor(request.outputPath);
            // A word the voice could not be taught says the text its entry matched instead (espeak-ng
            // is taught nothing: it says every entry's original).
            Protocol::Lexicon untaught = request.lexicon;
            if constexpr (std::is_same_v<Engine, FliteEngine>) {
                const std::vector<std::string> refused = engine.teach(request.lexicon);
                untaught.clear();
                for (const auto &word : request.lexicon) {
                    if (std::find(refused.begin(), refused.end(), word.word) != refused.end())
                        untaught.push_back(word);
                }
            }
            const std::string text = sayOriginals(request.text, untaught);
            engine.generate(text, static_cast<float>(request.speed),
                            [&](const int16_t *samples, size_t count, int32_t sampleRate,
                                const std::vector<WordTimes::Word> &words) {
                                if (count == 0) {
                                    error = "TTS engine produced no audio samples";
                                    return;
                                }
                                // The word times go first: a WAV file in the cache always has its
                                // times beside it, and a stale times file never outlives a new WAV.
                                std::error_code ignored;
                                std::filesystem::create_directories(
                                    std::filesystem::path(request.outputPath).parent_path(), ignored);
                                if (!WordTimes::write(wordTimesPath, words, lifetimeOf(request))) {
                                    error = "Failed to write word times to " + wordTimesPath;
                                } else if (!WavWriter::writePcm16Wave(request.outputPath, sampleRate, samples, count,
                                                                      lifetimeOf(request))) {
                                    std::filesystem::remove(wordTimesPath, ignored);
                                    error = "Failed to write WAV file to " + request.outputPath;
                                }
                            });
            if (error) {
                fail(id, *error);
                return;
            }
            send(Message { id, Protocol::ResultMessage { request.outputPath, wordTimesPath } });
        } catch (const std::exception &e) {
            fail(id, "Synthesis failed: Exception: " + std::string(e.what()));
        }
    }

    void _release()
    {
        _engine.reset();
        _dataFiles.clear();
        _flite.reset();
        _espeak.reset();
    }

    StallPoint _stall;
    std::unique_ptr<SherpaOnnxEngine> _engine;
    std::vector<std::string> _dataFiles; // of the loaded voice, checked before each synthesis
    std::unique_ptr<FliteEngine> _flite;
    std::unique_ptr<EspeakEngine> _espeak;
};

} // namespace

int main(int argc, char **argv)
{
    // The runtime and espeak-ng may print to stdout; keep the protocol on a descriptor of its own and
    // send everything else that reaches stdout to stderr.
    protocolOut = ::dup(STDOUT_FILENO);
    if (protocolOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);

    const StallPoint stall = stallPoint(argc, argv);
    if (stall.at("start"))
        stallForever();

    send(Message { 0, Protocol::ReadyMessage {} });
    const AliveSignal alive;

    Worker worker(stall);
    TtsWorkerProtocol::FrameDecoder decoder;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0; // the service closed our input or went away
        decoder.feed(buffer, static_cast<size_t>(n));
        try {
            while (auto message = decoder.next()) {
                if (!worker.handle(*message))
                    return 0;
            }
        } catch (const std::exception &) {
            return 4; // not our protocol: nothing sensible to answer
        }
    }
}
