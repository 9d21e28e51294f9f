// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol/tts_worker_protocol.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace TtsWorkerProtocol;

TEST(TtsWorkerProtocolTest, MessagesSurviveArrivingByteByByte)
{
    const Message first { Synthesize, 7, { "Grüße — \"quoted\"\nnext line", "1.25", "/tmp/a b/c.wav" } };
    const Message second { Reply, 8, { "" } };
    const std::string bytes = encode(first) + encode(second);

    FrameDecoder decoder;
    std::vector<Message> received;
    for (char byte : bytes) {
        decoder.feed(&byte, 1);
        while (auto message = decoder.next())
            received.push_back(*message);
    }

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].kind, first.kind);
    EXPECT_EQ(received[0].id, 7u);
    EXPECT_EQ(received[0].fields, first.fields);
    EXPECT_EQ(received[1].id, 8u);
    EXPECT_EQ(received[1].fields, std::vector<std::string> { "" });
}

TEST(TtsWorkerProtocolTest, BytesThatAreNotAFrameAreRejected)
{
    FrameDecoder decoder;
    const std::string garbage = "\xff\xff\xff\x7fHello";
    decoder.feed(garbage.data(), garbage.size());
    EXPECT_THROW(decoder.next(), std::runtime_error);
}

TEST(TtsWorkerProtocolTest, SpeedsTravelExactly)
{
    for (double speed : { 0.5, 0.75, 1.0, 1.25, 2.75, 3.0 })
        EXPECT_EQ(parseSpeed(formatSpeed(speed)), speed);
}

} // namespace
