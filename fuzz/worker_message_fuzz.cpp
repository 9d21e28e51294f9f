// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a synthesis worker writes to its stdout, as one that dies in the middle of a frame or
// writes garbage leaves them, through the frame decoder the engine service reads them with.
#include "fuzz_checks.h"
#include "worker_protocol/tts_worker_protocol.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

using namespace TtsWorkerProtocol;

// What a decoder made of a stream: the whole messages in order, and whether it then refused a frame.
struct Decoded
{
    std::vector<Message> messages;
    bool refused = false;
};

// Feeds the stream in pieces of `pieceSize` bytes, taking every whole message after each piece as
// the channel does after each read from the pipe. Refusing is the decoder's one way to fail: the
// service then ends the worker, so nothing after it is read.
Decoded decode(std::string_view stream, size_t pieceSize)
{
    FrameDecoder decoder;
    Decoded out;
    for (size_t offset = 0; offset < stream.size(); offset += pieceSize) {
        decoder.feed(stream.data() + offset, std::min(pieceSize, stream.size() - offset));
        try {
            while (std::optional<Message> message = decoder.next())
                out.messages.push_back(std::move(*message));
        } catch (const std::runtime_error &) {
            out.refused = true;
            return out;
        } catch (const std::exception &e) {
            fuzzcheck::fail("the decoder failed with an exception of another kind", QString::fromUtf8(e.what()));
        }
    }
    return out;
}

// Equal, where a speed that is not a number equals itself: it still travelled exactly.
bool same(const Message &a, const Message &b)
{
    const auto *x = a.as<SynthesizeMessage>();
    const auto *y = b.as<SynthesizeMessage>();
    if (x && y && std::isnan(x->speed) && std::isnan(y->speed))
        return a.id == b.id && x->text == y->text && x->outputPath == y->outputPath;
    return a == b;
}

QString describe(const Message &message)
{
    return QStringLiteral("%1 id %2").arg(QLatin1String(message.kindName())).arg(message.id);
}

} // namespace

// The first byte sets the size of the pieces the rest arrives in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);
    const Decoded whole = decode(stream, std::max<size_t>(stream.size(), 1));
    const Decoded pieces = decode(stream, 1 + data[0] % 64);

    // A message does not depend on how its bytes were split by the pipe, and a frame is refused or
    // taken whatever arrived after it.
    FUZZ_CHECK(whole.refused == pieces.refused, "refusing depends on how the bytes arrive", QString());
    FUZZ_CHECK(whole.messages.size() == pieces.messages.size(), "the messages depend on how the bytes arrive",
               QString::number(whole.messages.size()) + QStringLiteral(" against ")
                   + QString::number(pieces.messages.size()));
    for (size_t i = 0; i < whole.messages.size(); ++i)
        FUZZ_CHECK(same(whole.messages[i], pieces.messages[i]), "a message depends on how its bytes arrive",
                   describe(whole.messages[i]));

    // Whatever was taken is a message the other side can write: written again, it reads back the same.
    for (const Message &message : whole.messages) {
        const std::string frame = encode(message);
        const Decoded again = decode(frame, frame.size());
        FUZZ_CHECK(!again.refused && again.messages.size() == 1 && same(again.messages[0], message),
                   "a decoded message does not survive being written again", describe(message));
    }
    return 0;
}
