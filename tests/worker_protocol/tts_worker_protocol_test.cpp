// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol/tts_worker_protocol.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace TtsWorkerProtocol;

// Tests the framed messages exchanged with the speech worker, from encoding to decoding. A frame
// is a length-prefixed body made of length-prefixed fields, and field builds both levels.
// Round-trip tests pass encoded messages through a FrameDecoder, while the rejection test feeds it
// hand-made frames. In each case bytes go in through feed and messages come out of next.
std::string field(const std::string &value)
{
    std::string out;
    // Four bytes, lowest first: a 5-byte value is preceded by 05 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value.size() >> shift) & 0xff));
    return out + value;
}

// A frame made by hand, to show what the decoder does with frames the encoder never writes.
std::string frame(const std::vector<std::string> &fields)
{
    std::string body;
    for (const auto &value : fields)
        body += field(value);
    // The body gets the same prefix as a field. For "ready" alone the body is 4 + 5 = 9 bytes, and
    // the whole frame 13.
    return field(body);
}

TEST(TtsWorkerProtocolTest, EveryMessageSurvivesArrivingByteByByte)
{
    // Colons, quotes, a line break, multi-byte characters and empty strings are in here because
    // lengths, not separators, mark where a field ends. The last id is the largest 64-bit value,
    // which a narrower or signed type would not carry.
    const std::vector<Message> sent {
        { 0, ReadyMessage {} },
        { 1, InitMessage { EngineKind::piper, "/m/a b.onnx", "/m/tokens.txt", "/m/espeak-ng-data" } },
        { 2, InitMessage { EngineKind::flite, "cmu_us_rms", "", "" } },
        { 2, InitMessage { EngineKind::espeak, "gmw/de", "", "/m/espeak-ng-data" } },
        { 3, SynthesizeMessage { "Grüße — \"quoted\"\nnext line", 1.25, "/tmp/a b/c.wav" } },
        { 4, SynthesizeMessage { "", 0.5, "" } },
        { 4, SynthesizeMessage { "A part.", 2.0, "/c/parts/chunk_0_part1_7.wav", true } },
        { 5,
          SynthesizeMessage { "Meet bokadefigu.",
                              1.0,
                              "/c/a.wav",
                              false,
                              { { "bokadefigu", "hh ax0 m ay1", "həˈmaɪ", "Hermy" }, { "x", "", "", "" } } } },
        { 5, DisposeMessage {} },
        { 6, InitializedMessage {} },
        { 7, FailedMessage { "error: with a colon, as a worker might say" } },
        { 8, DisposedMessage {} },
        { 9, ResultMessage { "/c/chunk_0_1.0x_v.wav", "/c/chunk_0_1.0x_v.words" } },
        { 0, AliveMessage {} },
        { 18446744073709551615u, ResultMessage { "/c/x.wav", "" } },
    };
    std::string bytes;
    for (const auto &message : sent)
        bytes += encode(message);

    FrameDecoder decoder;
    std::vector<Message> received;
    for (char byte : bytes) {
        // One byte at a time cuts the stream at every possible place, inside lengths too. next
        // must give nothing until a frame is complete, and must keep what it has so far.
        decoder.feed(&byte, 1);
        while (auto message = decoder.next())
            received.push_back(*message);
    }
    EXPECT_EQ(received, sent);
}

TEST(TtsWorkerProtocolTest, FramesThatAreNoMessageAreRejected)
{
    // Each entry breaks one rule. The second has an outer length of 9 that is right, but an inner
    // one that claims 9 bytes where 5 follow; its explicit size keeps the zero bytes in the
    // string.
    const std::vector<std::pair<const char *, std::string>> cases {
        { "length beyond any frame", std::string("\xff\xff\xff\x7fHello") },
        { "field longer than its frame", field(std::string("\x09\0\0\0ready", 9)) },
        { "no id", frame({ "ready" }) },
        { "id not a number", frame({ "ready", "x1" }) },
        { "unknown kind", frame({ "reply", "1", "initialized" }) },
        { "too few fields", frame({ "synthesize", "1", "text", "1.0" }) },
        { "too many fields", frame({ "initialized", "1", "extra" }) },
        { "unknown engine", frame({ "init", "1", "festival", "", "", "" }) },
        { "speed not a number", frame({ "synthesize", "1", "text", "fast", "/x.wav", "kept" }) },
        { "unknown lifetime", frame({ "synthesize", "1", "text", "1.0", "/x.wav", "forever" }) },
    };
    for (const auto &[name, bytes] : cases) {
        // A new decoder for each case, so bytes left from a refused frame cannot affect the next
        // one.
        FrameDecoder decoder;
        decoder.feed(bytes.data(), bytes.size());
        EXPECT_THROW(decoder.next(), std::runtime_error) << name;
    }
}

TEST(TtsWorkerProtocolTest, SpeedsTravelExactly)
{
    // 1/3 has no exact decimal form, so it comes back equal only if enough digits are sent; the
    // comparison below allows no tolerance.
    for (double speed : { 0.5, 0.75, 1.0, 1.25, 2.75, 3.0, 1.0 / 3.0 }) {
        FrameDecoder decoder;
        const std::string bytes = encode({ 1, SynthesizeMessage { "a", speed, "b" } });
        decoder.feed(bytes.data(), bytes.size());
        const auto message = decoder.next();
        // Stops the test before the pointer is used if no message came or it is of another kind.
        ASSERT_TRUE(message && message->as<SynthesizeMessage>());
        EXPECT_EQ(message->as<SynthesizeMessage>()->speed, speed);
    }
}

} // namespace
