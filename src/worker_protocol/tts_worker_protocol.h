// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The messages between the engine service and its synthesis worker process, framed on the worker's
// stdin and stdout. Every request carries an id; the answer carries the same id, so it plays the role
// of the request's reply channel. Plain C++ with no Qt, shared by both sides. Any thread.
//
// A frame is a little-endian u32 byte count followed by that many bytes: a sequence of fields, each a
// little-endian u32 byte count and the bytes. Field 0 is the kind, field 1 the id in decimal, the
// rest depend on the kind.
namespace TtsWorkerProtocol {

// Worker to service, once at start, id 0: the worker reads requests from now on.
inline constexpr const char *Ready = "ready";
// Service to worker: modelPath, tokensPath, dataDir. Answer: Reply with "initialized" or "error:" + text.
inline constexpr const char *Init = "init";
// Service to worker: text, speed (decimal), outputPath. Answer: Result.
inline constexpr const char *Synthesize = "synthesize";
// Service to worker: release the engine and end. Answer: Reply with "disposed".
inline constexpr const char *Dispose = "dispose";
// Worker to service: one text.
inline constexpr const char *Reply = "reply";
// Worker to service: outputPath, error; exactly one of them is non-empty.
inline constexpr const char *Result = "result";

struct Message
{
    std::string kind;
    uint64_t id = 0;
    std::vector<std::string> fields;

    const std::string &field(size_t index) const;
};

std::string encode(const Message &message);

// Collects bytes as they arrive and hands out whole messages.
class FrameDecoder
{
public:
    void feed(const char *data, size_t size);
    // The next complete message, or nothing when more bytes are needed. Throws std::runtime_error
    // on bytes that are not a frame.
    std::optional<Message> next();

private:
    std::string _buffer;
    size_t _offset = 0;
};

std::string formatSpeed(double speed);
double parseSpeed(const std::string &text);

} // namespace TtsWorkerProtocol
