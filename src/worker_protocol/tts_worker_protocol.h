// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The messages between the engine service and its synthesis worker process, framed on the worker's
// stdin and stdout. Every request carries an id; the answer carries the same id, so it plays the role
// of the request's reply channel. Plain C++ with no Qt, shared by both sides. Any thread.
//
// Each message is a type of its own; only this module knows how it is laid out in a frame. A frame
// is a little-endian u32 byte count followed by that many bytes: a sequence of fields, each a
// little-endian u32 byte count and the bytes. Field 0 names the message, field 1 is the id in
// decimal, the rest belong to the message.
namespace TtsWorkerProtocol {

// Which engine inside the worker runs a voice.
enum class EngineKind
{
    piper, // sherpa-onnx with a Piper VITS model
    flite, // a voice compiled into the worker
    espeak, // an espeak-ng voice: modelPath is its name, dataDir its espeak-ng-data folder (or empty)
};

// Worker to service, once at start, id 0: the worker reads requests from now on.
struct ReadyMessage
{
    friend bool operator==(const ReadyMessage &, const ReadyMessage &) = default;
};

// Service to worker: load a voice, releasing the one loaded before. For a Piper voice the paths of
// the model, its tokens and the espeak-ng data; for a built-in voice modelPath is the voice's name
// and the other two are empty. Answer: InitializedMessage or FailedMessage.
struct InitMessage
{
    EngineKind engine = EngineKind::piper;
    std::string modelPath;
    std::string tokensPath;
    std::string dataDir;
    friend bool operator==(const InitMessage &, const InitMessage &) = default;
};

// A word of a synthesis's text that stands for phonemes from a pronunciation list: the text holds
// `word` (a made-up word of letters only); each engine says it as best it can. Flite adds `cmu` (CMU
// phones with stress digits, space-separated) to its lexicon; an engine that reads IPA says `ipa`
// when it is not empty (espeak-ng: as `[[...]]` phoneme input after converting the IPA to its own
// phoneme names); an engine that can do neither says `original`, the text the entry matched.
struct LexiconWord
{
    std::string word;
    std::string cmu;
    std::string ipa;
    std::string original;
    friend bool operator==(const LexiconWord &, const LexiconWord &) = default;
};

using Lexicon = std::vector<LexiconWord>;

// Service to worker: speak text at speed into a WAV file at outputPath. A transient file (a part
// of a chunk, joined into the chunk's file at once) is not flushed to disk. lexicon defines the
// made-up words of the text (see LexiconWord). Answer: ResultMessage.
struct SynthesizeMessage
{
    std::string text;
    double speed = 1.0;
    std::string outputPath;
    bool transient = false;
    std::vector<LexiconWord> lexicon;
    friend bool operator==(const SynthesizeMessage &, const SynthesizeMessage &) = default;
};

// Service to worker: release the engine and end. Answer: DisposedMessage.
struct DisposeMessage
{
    friend bool operator==(const DisposeMessage &, const DisposeMessage &) = default;
};

// Worker to service: the voice of an InitMessage is loaded.
struct InitializedMessage
{
    friend bool operator==(const InitializedMessage &, const InitializedMessage &) = default;
};

// Worker to service: a request failed; error is the reason, never empty.
struct FailedMessage
{
    std::string error;
    friend bool operator==(const FailedMessage &, const FailedMessage &) = default;
};

// Worker to service: the engine is released, the worker ends.
struct DisposedMessage
{
    friend bool operator==(const DisposedMessage &, const DisposedMessage &) = default;
};

// Worker to service: the WAV file of a SynthesizeMessage is complete at outputPath. wordTimesPath is
// the file of word times written beside it, or empty when the engine does not know them.
struct ResultMessage
{
    std::string outputPath;
    std::string wordTimesPath;
    friend bool operator==(const ResultMessage &, const ResultMessage &) = default;
};

// Worker to service, id 0, every AliveInterval while the worker runs, whatever its engine is doing:
// a worker that falls silent has been stopped or frozen, and is not waited for until a time limit.
struct AliveMessage
{
    friend bool operator==(const AliveMessage &, const AliveMessage &) = default;
};

// How often the worker says it is alive, and how long the service waits without a word from it.
// The silence allowed is many intervals, so a busy machine that schedules the worker late does not
// make it look frozen.
inline constexpr int AliveIntervalMs = 250;
inline constexpr int SilenceLimitMs = 4000;

using Payload = std::variant<ReadyMessage, InitMessage, SynthesizeMessage, DisposeMessage, InitializedMessage,
                             FailedMessage, DisposedMessage, ResultMessage, AliveMessage>;

struct Message
{
    uint64_t id = 0;
    Payload payload;

    // The payload when it is a T, else null.
    template<typename T> const T *as() const { return std::get_if<T>(&payload); }
    // The message's name on the wire, for diagnostics.
    const char *kindName() const;

    friend bool operator==(const Message &, const Message &) = default;
};

std::string encode(const Message &message);

// Collects bytes as they arrive and hands out whole messages.
class FrameDecoder
{
public:
    void feed(const char *data, size_t size);
    // The next complete message, or nothing when more bytes are needed. Throws std::runtime_error
    // on bytes that are not a frame or a frame that is not one of the messages above.
    std::optional<Message> next();

private:
    std::string _buffer;
    size_t _offset = 0;
};

// Speeds travel as the shortest decimal that reads back as the same double.
std::string formatSpeed(double speed);
double parseSpeed(const std::string &text);

} // namespace TtsWorkerProtocol
