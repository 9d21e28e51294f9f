// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_worker_protocol.h"

#include <charconv>
#include <stdexcept>

namespace TtsWorkerProtocol {

namespace {

// Large enough for a whole document's text, small enough that a corrupt length is caught.
constexpr uint32_t MaxFrameBytes = 256u * 1024u * 1024u;

void appendU32(std::string &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

uint32_t readU32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void appendField(std::string &out, const std::string &field)
{
    appendU32(out, static_cast<uint32_t>(field.size()));
    out.append(field);
}

} // namespace

const std::string &Message::field(size_t index) const
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

std::string encode(const Message &message)
{
    std::string body;
    appendField(body, message.kind);
    appendField(body, std::to_string(message.id));
    for (const auto &field : message.fields)
        appendField(body, field);
    std::string frame;
    frame.reserve(body.size() + 4);
    appendU32(frame, static_cast<uint32_t>(body.size()));
    frame.append(body);
    return frame;
}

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
    if (length > MaxFrameBytes)
        throw std::runtime_error("frame too large");
    if (available - 4 < length)
        return std::nullopt;

    const char *p = _buffer.data() + _offset + 4;
    const char *end = p + length;
    std::vector<std::string> parts;
    while (p < end) {
        if (end - p < 4)
            throw std::runtime_error("truncated field");
        const uint32_t size = readU32(p);
        p += 4;
        if (static_cast<uint32_t>(end - p) < size)
            throw std::runtime_error("truncated field");
        parts.emplace_back(p, size);
        p += size;
    }
    _offset += 4 + length;
    if (_offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    if (parts.size() < 2)
        throw std::runtime_error("frame without kind and id");

    Message message;
    message.kind = std::move(parts[0]);
    const auto &id = parts[1];
    if (std::from_chars(id.data(), id.data() + id.size(), message.id).ec != std::errc())
        throw std::runtime_error("bad message id");
    message.fields.assign(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
    return message;
}

std::string formatSpeed(double speed)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, speed);
    return std::string(buffer, result.ptr);
}

double parseSpeed(const std::string &text)
{
    double value = 1.0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        throw std::runtime_error("bad speed: " + text);
    return value;
}

} // namespace TtsWorkerProtocol
