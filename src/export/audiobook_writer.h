// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

// Encodes 16-bit mono speech into an audiobook file with FFmpeg's libraries, in this process: AAC
// (FFmpeg's own encoder) in an iPod/MP4 container (.m4b) with QuickTime and Nero chapters and the
// cover, or Opus in Ogg with CHAPTERnnn comments. The file is written under a temporary name
// beside the output and renamed only when whole; a writer that is destroyed unfinished, or that
// fails, leaves no file behind. Failures throw ExportException (a full disk with its own plain
// message). Synchronous; use from one thread at a time.
class AudiobookWriter
{
public:
    enum class Format
    {
        m4b,
        opus
    };

    struct Tags
    {
        QString title;
        QString author;
        QString performer; // the voice's name
        QString language;
        QByteArray cover; // JPEG or PNG bytes, or empty
    };

    struct Mark
    {
        QString title;
        qint64 startMs = 0;
    };

    AudiobookWriter(QString outputPath, Format format, Tags tags, int sampleRate);
    ~AudiobookWriter();
    AudiobookWriter(const AudiobookWriter &) = delete;
    AudiobookWriter &operator=(const AudiobookWriter &) = delete;

    // Encodes samples (at the sample rate given at construction) after those before.
    void append(const int16_t *samples, std::size_t count);
    // Chapters in order of their starts; each ends where the next begins.
    void addChapter(QString title, qint64 startMs);
    // The audio appended so far.
    qint64 appendedMs() const;
    // Flushes the encoder, writes the chapters and moves the file to its name.
    void finish();

    static QString temporaryPathFor(const QString &outputPath);
    // The message of a failure to write because the disk (or the allowed file size) is full.
    static QString diskFullMessage();

private:
    struct State;
    std::unique_ptr<State> _state;
};
