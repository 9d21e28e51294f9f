// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_joiner.h"

#include "wav_reader.h"
#include "wav_writer.h"

#include <cstdio>

bool WavJoiner::append(const std::string &wavPath)
{
    auto audio = WavReader::readPcm16Mono(wavPath);
    if (!audio || audio->sampleRate <= 0 || (_sampleRate != 0 && audio->sampleRate != _sampleRate))
        return false;
    _sampleRate = audio->sampleRate;
    if (_words) {
        const int64_t offsetMs = static_cast<int64_t>(_samples.size() / 2) * 1000 / _sampleRate;
        if (auto partWords = WordTimes::read(WordTimes::pathFor(wavPath))) {
            for (WordTimes::Word &word : *partWords) {
                word.endMs += offsetMs;
                _words->push_back(std::move(word));
            }
        } else {
            _words.reset();
        }
    }
    _samples += audio->samples;
    return true;
}

bool WavJoiner::write(const std::string &wavPath) const
{
    if (_sampleRate == 0)
        return false;
    // The times go first, as the worker writes them: a WAV file never stands without its times.
    const std::string timesPath = WordTimes::pathFor(wavPath);
    // Not flushed to disk on its own: a file that a crash of the machine left short is known by its
    // header when it is next read and made again, which costs less than a disk round trip (up to
    // tens of milliseconds for minutes of audio) on every chunk.
    if (_words && !WordTimes::write(timesPath, *_words, WholeFile::Lifetime::transient))
        return false;
    if (!WavWriter::writePcm16Wave(wavPath, _sampleRate, _samples, WholeFile::Lifetime::transient)) {
        if (_words)
            std::remove(timesPath.c_str());
        return false;
    }
    return true;
}
