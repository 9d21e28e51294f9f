// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesis worker: owns the sherpa-onnx engine and serves one request at a time over framed
// messages on stdin and stdout (see services/tts_worker_protocol.h). It runs as a process of its own
// because the runtime ends the process on many bad inputs instead of returning an error; the engine
// service sees the process end and reports it.
#include "sherpa_onnx_engine.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/wav_writer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using TtsWorkerProtocol::Message;

int protocolOut = -1;

void send(const Message &message)
{
    const std::string frame = TtsWorkerProtocol::encode(message);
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

void reply(uint64_t id, const std::string &text)
{
    send(Message { TtsWorkerProtocol::Reply, id, { text } });
}

void result(uint64_t id, const std::string &outputPath, const std::string &error)
{
    send(Message { TtsWorkerProtocol::Result, id, { outputPath, error } });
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
        if (message.kind == TtsWorkerProtocol::Init) {
            _engine.reset();
            if (_stall.at("init"))
                stallForever();
            _handleInit(message);
        } else if (message.kind == TtsWorkerProtocol::Synthesize) {
            if (_stall.at("synthesize"))
                stallForever();
            _handleSynthesize(message);
        } else if (message.kind == TtsWorkerProtocol::Dispose) {
            _engine.reset();
            reply(message.id, "disposed");
            return false;
        }
        return true;
    }

private:
    void _handleInit(const Message &message)
    {
        const std::string &modelPath = message.field(0);
        const std::string &tokensPath = message.field(1);
        const std::string &dataDir = message.field(2);
        try {
            SherpaOnnxEngine::loadRuntime(runtimeLibraryPath());
            _engine = std::make_unique<SherpaOnnxEngine>(modelPath, tokensPath, dataDir);
            _dataFiles = { modelPath, tokensPath, dataDir };
            reply(message.id, "initialized");
        } catch (const std::exception &e) {
            reply(message.id,
                  "error:Exception: " + std::string(e.what()) + " (model=" + modelPath + ", tokens=" + tokensPath
                      + ", dataDir=" + dataDir + ")");
        }
    }

    void _handleSynthesize(const Message &message)
    {
        const std::string &outputPath = message.field(2);
        if (!_engine) {
            result(message.id, {}, "TTS engine not initialized in isolate");
            return;
        }
        // The runtime reads some of the speech data lazily: with it removed under a running engine it
        // goes on producing near-silence instead of failing.
        for (const std::string &path : _dataFiles) {
            std::error_code missing;
            if (!path.empty() && !std::filesystem::exists(path, missing)) {
                result(message.id, {}, "The voice's speech data is missing: " + path);
                return;
            }
        }
        try {
            const float speed = static_cast<float>(TtsWorkerProtocol::parseSpeed(message.field(1)));
            std::optional<std::string> error;
            _engine->generate(message.field(0), speed, [&](const float *samples, size_t count, int32_t sampleRate) {
                if (count == 0)
                    error = "TTS engine produced no audio samples";
                else if (!WavWriter::writePcm16Wave(outputPath, sampleRate, samples, count))
                    error = "Failed to write WAV file to " + outputPath;
            });
            if (error) {
                result(message.id, {}, *error);
                return;
            }
            result(message.id, outputPath, {});
        } catch (const std::exception &e) {
            result(message.id, {}, "Synthesis failed: Exception: " + std::string(e.what()));
        }
    }

    StallPoint _stall;
    std::unique_ptr<SherpaOnnxEngine> _engine;
    std::vector<std::string> _dataFiles; // of the loaded voice, checked before each synthesis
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

    send(Message { TtsWorkerProtocol::Ready, 0, {} });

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
