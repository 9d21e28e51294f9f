// SPDX-License-Identifier: GPL-3.0-or-later
#include "word_times.h"

#include "whole_file.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

// Turns a chunk's word end times into lines of text and back, and keeps them in a file. write()
// passes encode()'s text to WholeFile, and read() hands the file's bytes to decode(), which takes
// all the lines or rejects the lot. No words make an empty file, which reads back as an empty
// list, not as nothing.
std::string WordTimes::encode(const std::vector<Word> &words)
{
    std::string out;
    for (const auto &word : words) {
        out += std::to_string(word.endMs);
        out += '\t';
        // A token never holds a line break, but the file must stay one line per word whatever
        // an engine hands over.
        for (char c : word.text)
            out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
        out += '\n';
    }
    return out;
}

std::optional<std::vector<WordTimes::Word>> WordTimes::decode(const std::string &bytes)
{
    std::vector<Word> words;
    size_t at = 0;
    int64_t previous = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view line(bytes.data() + at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        Word word;
        const auto parsed = std::from_chars(line.data(), line.data() + tab, word.endMs);
        // Parsing must stop exactly at the tab: “12x” stops early and is rejected. Starting
        // previous at 0 rules out negative times, while equal times pass.
        if (parsed.ec != std::errc() || parsed.ptr != line.data() + tab || word.endMs < previous)
            return std::nullopt;
        previous = word.endMs;
        word.text.assign(line.substr(tab + 1));
        words.push_back(std::move(word));
    }
    return words;
}

std::string WordTimes::pathFor(const std::string &wavPath)
{
    const std::string suffix = ".wav";
    // The match is case-sensitive: a.wav gives a.words, but a.WAV gives a.WAV.words.
    if (wavPath.size() >= suffix.size() && wavPath.compare(wavPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return wavPath.substr(0, wavPath.size() - suffix.size()) + ".words";
    return wavPath + ".words";
}

bool WordTimes::write(const std::string &path, const std::vector<Word> &words, WholeFile::Lifetime lifetime)
{
    try {
        // The string from encode() lives until this full expression ends, so the view of it stays
        // valid throughout the call.
        return WholeFile::write(path, { encode(words) }, lifetime);
    } catch (...) {
        return false;
    }
}

std::optional<std::vector<WordTimes::Word>> WordTimes::read(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decode(bytes);
}
