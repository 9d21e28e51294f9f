// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_worker_protocol.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace TtsWorkerProtocol {

namespace {

// Large enough for a whole document's text, small enough that a corrupt length is caught.
constexpr uint32_t MaxFrameBytes = 256u * 1024u * 1024u;

void appendU32(std::string &out, uint32_t value)
{
    // Lowest byte first whatever the machine's own byte order: 300 goes out as 2c 01 00 00.
    // readU32 is the inverse.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

uint32_t readU32(const char *p)
{
    // Through unsigned char, because a plain char of 0x80 or more may be negative and would spread
    // its sign over the higher bytes.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void appendField(std::string &out, const std::string &field)
{
    // The count goes ahead of the bytes, so a field may hold zeros, line breaks or nothing at all;
    // an empty one is four zero bytes.
    appendU32(out, static_cast<uint32_t>(field.size()));
    out.append(field);
}

// The names of the messages on the wire.
constexpr const char *ReadyKind = "ready";
constexpr const char *InitKind = "init";
constexpr const char *SynthesizeKind = "synthesize";
constexpr const char *DisposeKind = "dispose";
constexpr const char *InitializedKind = "initialized";
constexpr const char *FailedKind = "failed";
constexpr const char *DisposedKind = "disposed";
constexpr const char *ResultKind = "result";
constexpr const char *AliveKind = "alive";

// The names must match those parseEngine accepts, or the other side refuses the InitMessage.
const char *engineName(EngineKind engine)
{
    switch (engine) {
    case EngineKind::piper:
        return "piper";
    case EngineKind::flite:
        return "flite";
    case EngineKind::espeak:
        return "espeak";
    }
    return "piper";
}

// Matches exactly, case included, and throws on any other name rather than falling back to a
// default engine.
EngineKind parseEngine(const std::string &text)
{
    if (text == "piper")
        return EngineKind::piper;
    if (text == "flite")
        return EngineKind::flite;
    if (text == "espeak")
        return EngineKind::espeak;
    throw std::runtime_error("unknown engine: " + text);
}

// The lexicon of a synthesis as one field: per word its four strings, each a u32 byte count and
// the bytes, like the fields of a frame.
std::string encodeLexicon(const std::vector<LexiconWord> &lexicon)
{
    std::string out;
    for (const LexiconWord &word : lexicon) {
        // decodeLexicon reads the strings back by position alone, so the two must change together.
        // A word "ab" with original "cd" and the other two empty takes 4 * 4 + 4 = 20 bytes.
        for (const std::string *part : { &word.word, &word.cmu, &word.ipa, &word.original })
            appendField(out, *part);
    }
    return out;
}

// Reverses encodeLexicon. An empty field gives an empty lexicon; one that ends inside a word
// throws, so no partial list gets out.
std::vector<LexiconWord> decodeLexicon(const std::string &bytes)
{
    std::vector<LexiconWord> out;
    size_t at = 0;
    const auto next = [&] {
        // `at` never passes the end, so this subtraction cannot wrap around. Both checks come
        // before the bytes they cover are read.
        if (bytes.size() - at < 4)
            throw std::runtime_error("lexicon cut short");
        const uint32_t size = readU32(bytes.data() + at);
        at += 4;
        if (bytes.size() - at < size)
            throw std::runtime_error("lexicon cut short");
        std::string part = bytes.substr(at, size);
        at += size;
        return part;
    };
    // There is no word count: words are read until the bytes run out, four strings to each.
    while (at < bytes.size()) {
        LexiconWord word;
        word.word = next();
        word.cmu = next();
        word.ipa = next();
        word.original = next();
        out.push_back(std::move(word));
    }
    return out;
}

// The kind and fields of each message, in frame order.
struct Fields
{
    // Points to one of the literals above, so it stays valid after the Payload is gone.
    const char *kind;
    std::vector<std::string> values;
};

// The sending half of the layout; payloadOf is the receiving half. The order of the values here is
// the index used there, so a field added or moved in one must be in the other too.
Fields fieldsOf(const Payload &payload)
{
    struct Visitor
    {
        Fields operator()(const ReadyMessage &) const { return { ReadyKind, {} }; }
        Fields operator()(const InitMessage &m) const
        {
            return { InitKind, { engineName(m.engine), m.modelPath, m.tokensPath, m.dataDir } };
        }
        Fields operator()(const SynthesizeMessage &m) const
        {
            return { SynthesizeKind,
                     { m.text, formatSpeed(m.speed), m.outputPath, m.transient ? "transient" : "kept",
                       encodeLexicon(m.lexicon) } };
        }
        Fields operator()(const DisposeMessage &) const { return { DisposeKind, {} }; }
        Fields operator()(const InitializedMessage &) const { return { InitializedKind, {} }; }
        Fields operator()(const FailedMessage &m) const { return { FailedKind, { m.error } }; }
        Fields operator()(const DisposedMessage &) const { return { DisposedKind, {} }; }
        Fields operator()(const ResultMessage &m) const { return { ResultKind, { m.outputPath, m.wordTimesPath } }; }
        Fields operator()(const AliveMessage &) const { return { AliveKind, {} }; }
    };
    // A type added to Payload without an overload in Visitor does not compile.
    return std::visit(Visitor {}, payload);
}

// Builds the message named by kind, moving the strings out of values, which the caller should not
// use afterwards. Throws on an unknown kind, a wrong number of fields or a value that does not
// parse.
Payload payloadOf(const std::string &kind, std::vector<std::string> &values)
{
    // Has to run before values is indexed: it is what guarantees that the elements exist.
    const auto expect = [&](size_t count) {
        if (values.size() != count)
            throw std::runtime_error("message " + kind + " with " + std::to_string(values.size()) + " fields");
    };
    if (kind == ReadyKind) {
        expect(0);
        return ReadyMessage {};
    }
    if (kind == InitKind) {
        expect(4);
        return InitMessage { parseEngine(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3]) };
    }
    if (kind == SynthesizeKind) {
        expect(5);
        // Checked first, since the comparison below would otherwise take any unknown word for
        // "kept".
        if (values[3] != "transient" && values[3] != "kept")
            throw std::runtime_error("bad lifetime: " + values[3]);
        return SynthesizeMessage { std::move(values[0]), parseSpeed(values[1]), std::move(values[2]),
                                   values[3] == "transient", decodeLexicon(values[4]) };
    }
    if (kind == DisposeKind) {
        expect(0);
        return DisposeMessage {};
    }
    if (kind == InitializedKind) {
        expect(0);
        return InitializedMessage {};
    }
    if (kind == FailedKind) {
        expect(1);
        return FailedMessage { std::move(values[0]) };
    }
    if (kind == DisposedKind) {
        expect(0);
        return DisposedMessage {};
    }
    if (kind == ResultKind) {
        expect(2);
        return ResultMessage { std::move(values[0]), std::move(values[1]) };
    }
    if (kind == AliveKind) {
        expect(0);
        return AliveMessage {};
    }
    throw std::runtime_error("unknown message: " + kind);
}

} // namespace

// Lays out all the fields to get at the name, so for a SynthesizeMessage it copies the text and
// encodes the lexicon.
const char *Message::kindName() const
{
    return fieldsOf(payload).kind;
}

// Builds the body first, because its length has to stand in front of it. A DisposeMessage with id
// 7 has a body of (4 + 7) + (4 + 1) = 16 bytes, so the frame is 20 bytes long and starts with 10
// 00 00 00.
std::string encode(const Message &message)
{
    const Fields fields = fieldsOf(message.payload);
    std::string body;
    appendField(body, fields.kind);
    appendField(body, std::to_string(message.id));
    for (const auto &field : fields.values)
        appendField(body, field);
    std::string frame;
    frame.reserve(body.size() + 4);
    appendU32(frame, static_cast<uint32_t>(body.size()));
    frame.append(body);
    return frame;
}

// Takes pieces of any size, cut anywhere: a frame may arrive over several calls, or several frames
// in one. Call next until it returns nothing, as one piece can complete more than one message.
void FrameDecoder::feed(const char *data, size_t size)
{
    if (_offset > 0 && _offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    _buffer.append(data, size);
}

std::optional<Message> FrameDecoder::next()
{
    const size_t available = _buffer.size() - _offset;
    if (available < 4)
        return std::nullopt;
    const uint32_t length = readU32(_buffer.data() + _offset);
    // Tested before waiting for the body, or a corrupt length would keep the decoder collecting
    // bytes for a frame that never completes.
    if (length > MaxFrameBytes)
        throw std::runtime_error("frame too large");
    // Nothing has been consumed yet, so the next call reads the same length again with more bytes
    // behind it.
    if (available - 4 < length)
        return std::nullopt;

    const char *p = _buffer.data() + _offset + 4;
    const char *end = p + length;
    std::vector<std::string> parts;
    // Each field must lie wholly inside this frame, even if the buffer already holds bytes of the
    // next one. A throw in this loop leaves _offset at the frame, so calling again throws again.
    while (p < end) {
        if (end - p < 4)
            throw std::runtime_error("truncated field");
        const uint32_t size = readU32(p);
        p += 4;
        if (static_cast<uint32_t>(end - p) < size)
            throw std::runtime_error("truncated field");
        // A copy, which is why the buffer may be cleared below while parts is still in use.
        parts.emplace_back(p, size);
        p += size;
    }
    // The frame counts as consumed before its contents are interpreted: when the kind, id or
    // values turn out bad, the throw leaves the decoder at the start of the following frame.
    _offset += 4 + length;
    if (_offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    if (parts.size() < 2)
        throw std::runtime_error("frame without kind and id");

    Message message;
    const auto &id = parts[1];
    // An empty id, one with a minus sign or one too large for 64 bits is refused here.
    if (std::from_chars(id.data(), id.data() + id.size(), message.id).ec != std::errc())
        throw std::runtime_error("bad message id");
    // Drops kind and id, so that index 0 in payloadOf is the message's first own field.
    std::vector<std::string> values(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
    message.payload = payloadOf(parts[0], values);
    return message;
}

std::string formatSpeed(double speed)
{
    // The shortest form of a double takes far less than 64 characters, so the conversion has room
    // for any value.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, speed);
    return std::string(buffer, result.ptr);
}

// Reads with std::from_chars, which ignores the locale as std::to_chars does, so 1.25 travels as
// "1.25" even where the decimal sign is a comma.
double parseSpeed(const std::string &text)
{
    double value = 1.0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        throw std::runtime_error("bad speed: " + text);
    return value;
}

} // namespace TtsWorkerProtocol
