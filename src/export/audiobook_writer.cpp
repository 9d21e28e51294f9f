// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiobook_writer.h"

#include "export/export_exception.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/base64.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>

namespace {

// A file size limit and a used-up quota count as a full disk too, so fail() gives the same message
// for all three.
bool isDiskFull(int error)
{
    return error == AVERROR(ENOSPC) || error == AVERROR(EFBIG) || error == AVERROR(EDQUOT);
}

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// Both branches throw, so nothing after a call to this runs.
[[noreturn]] void fail(const QString &what, int error)
{
    if (isDiskFull(error))
        throw ExportException(AudiobookWriter::diskFullMessage());
    throw ExportException(QStringLiteral("%1: %2").arg(what, avText(error)));
}

// FFmpeg reports errors as negative numbers. Zero and positive results, such as sample counts,
// pass.
void check(int result, const char *what)
{
    if (result < 0)
        fail(QString::fromLatin1(what), result);
}

// A FLAC picture block, the form Ogg files carry their cover in (METADATA_BLOCK_PICTURE).
QByteArray flacPictureBlock(const QByteArray &image)
{
    // Told by the first bytes; whatever is not PNG is declared as JPEG.
    const QByteArray mime = image.startsWith("\x89PNG") ? QByteArray("image/png") : QByteArray("image/jpeg");
    QByteArray block;
    // FLAC stores its numbers with the highest byte first: 3 becomes 00 00 00 03.
    const auto be32 = [&block](quint32 v) {
        block.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    be32(3); // front cover
    be32(quint32(mime.size()));
    block.append(mime);
    be32(0); // no description
    for (int i = 0; i < 4; ++i)
        be32(0); // width, height, depth, colours: unknown
    be32(quint32(image.size()));
    block.append(image);
    return block;
}

// Takes the address of the dictionary pointer, since av_dict_set() creates the dictionary at its
// first entry. An empty value leaves the tag out.
void setTag(AVDictionary **tags, const char *key, const QString &value)
{
    if (!value.isEmpty())
        av_dict_set(tags, key, value.toUtf8().constData(), 0);
}

// Chapters are plain records of the context; FFmpeg frees them with it.
bool appendChapter(AVFormatContext *context, int64_t id, int64_t startMs, int64_t endMs, const QString &title)
{
    // Must come from FFmpeg's allocator, because the context frees it later.
    auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    if (!chapter)
        return false;
    chapter->id = id;
    chapter->time_base = AVRational { 1, 1000 };
    chapter->start = startMs;
    chapter->end = endMs;
    av_dict_set(&chapter->metadata, "title", title.toUtf8().constData(), 0);
    // On failure this variant leaves the list as it was, so the chapter still belongs to this
    // function and is freed here. The cast is needed as the counter is unsigned and the function
    // takes an int pointer.
    if (av_dynarray_add_nofree(&context->chapters, reinterpret_cast<int *>(&context->nb_chapters), chapter) < 0) {
        av_dict_free(&chapter->metadata);
        av_free(chapter);
        return false;
    }
    return true;
}

} // namespace

// All that one audiobook holds between its first sample and the finished file. Samples pass
// through the resampler into the fifo, leave it in frames of the encoder's size and come back as
// packets, which finish() writes to temporaryPath after the header. If the constructor throws,
// this object is already built, so its destructor still frees everything and removes the temporary
// file.
struct AudiobookWriter::State
{
    QString outputPath;
    QString temporaryPath;
    Format format = Format::m4b;
    Tags tags;
    int inputRate = 0;
    QList<Mark> marks;

    AVFormatContext *muxer = nullptr;
    AVCodecContext *encoder = nullptr;
    AVStream *audio = nullptr;
    SwrContext *resampler = nullptr;
    // Sits between the resampler, which gives any number of samples, and the encoder, which wants
    // frames of a fixed size.
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Both containers want the chapters when the header is written (the MP4 muxer makes its chapter
    // track then, Ogg writes its comments), and they are known only when the audio is whole: the
    // encoded packets wait in memory (some 30 MB for an hour) and the file is written at the end.
    std::vector<AVPacket *> encoded;
    // Counted at the encoder's rate and used for timestamps, while samplesAppended counts at the
    // input rate and gives the duration. One second of 22050 Hz speech is 22050 there and, for
    // Opus, 48000 here.
    int64_t samplesEncoded = 0;
    int64_t samplesAppended = 0;
    // Set once the file has its final name; until then release(true) removes the temporary file.
    bool finished = false;

    ~State() { release(true); }

    // May run twice, from finish() and again from the destructor: each pointer is null after the
    // first time.
    void release(bool removeFiles)
    {
        if (muxer) {
            // Freeing the context does not close its file, so that comes first.
            if (muxer->pb)
                avio_closep(&muxer->pb);
            avformat_free_context(muxer);
            muxer = nullptr;
        }
        avcodec_free_context(&encoder);
        swr_free(&resampler);
        if (fifo) {
            av_audio_fifo_free(fifo);
            fifo = nullptr;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (AVPacket *&p : encoded)
            av_packet_free(&p);
        encoded.clear();
        if (removeFiles && !finished)
            QFile::remove(temporaryPath);
    }

    void writePacket(AVPacket *p)
    {
        // The muxer takes over the packet's data, also on failure, but not the AVPacket itself,
        // which the caller still frees.
        const int result = av_interleaved_write_frame(muxer, p);
        if (result < 0)
            fail(QStringLiteral("The audiobook could not be written"), result);
        // Output is buffered, so a failed write may show up only in the error kept by the file
        // context.
        if (muxer->pb && muxer->pb->error < 0)
            fail(QStringLiteral("The audiobook could not be written"), muxer->pb->error);
    }

    void drain()
    {
        for (;;) {
            // EAGAIN means that the encoder wants more input, EOF that it has been flushed. Both
            // are the normal end of this loop.
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result, "The audio could not be encoded");
            packet->stream_index = audio->index;
            AVPacket *kept = av_packet_alloc();
            if (!kept)
                throw ExportException(QStringLiteral("Out of memory."));
            // Moves the data and leaves packet blank for the next round. The timestamps stay in
            // the encoder's time base until finish().
            av_packet_move_ref(kept, packet);
            encoded.push_back(kept);
        }
    }

    void encodeFrames(bool last)
    {
        // An encoder that takes frames of any size reports 0.
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        // Until the last call only full frames leave the fifo. Of 2500 samples with a frame size
        // of 1024, two frames go out and 452 samples wait for more audio or for the last call,
        // which sends them as a short frame.
        while (av_audio_fifo_size(fifo) >= frameSize || (last && av_audio_fifo_size(fifo) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo));
            // Lets go of the previous buffer; the encoder holds its own reference if it still
            // needs it.
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "Out of memory");
            check(av_frame_get_buffer(frame, 0), "Out of memory");
            if (av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), count) < count)
                throw ExportException(QStringLiteral("The audio could not be buffered."));
            // The time base is one sample, so a frame's timestamp is the number of samples before
            // it: 0, 1024, 2048.
            frame->pts = samplesEncoded;
            samplesEncoded += count;
            check(avcodec_send_frame(encoder, frame), "The audio could not be encoded");
            // Emptying the encoder after each frame keeps it ready to accept the next one.
            drain();
        }
    }

    // A null input with count 0 draws out what the resampler still holds.
    void resample(const uint8_t *input, int count)
    {
        // An upper bound that includes samples held back from earlier calls, so the output always
        // fits.
        const int room = swr_get_out_samples(resampler, count);
        if (room <= 0 && !input)
            return;
        uint8_t **converted = nullptr;
        check(av_samples_alloc_array_and_samples(&converted, nullptr, 1, std::max(room, 1), encoder->sample_fmt, 0),
              "Out of memory");
        const int made = swr_convert(resampler, converted, std::max(room, 1), input ? &input : nullptr, count);
        int result = made;
        if (made > 0)
            result = av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted), made);
        // Freed before the result is checked, because check() may throw. All samples lie in one
        // block behind the first pointer, and the array of pointers is a second one.
        av_freep(&converted[0]);
        av_freep(&converted);
        check(result, "The audio could not be converted");
    }
};

AudiobookWriter::AudiobookWriter(QString outputPath, Format format, Tags tags, int sampleRate)
    : _state(std::make_unique<State>())
{
    State &s = *_state;
    s.outputPath = outputPath;
    s.temporaryPath = temporaryPathFor(outputPath);
    s.format = format;
    s.tags = std::move(tags);
    s.inputRate = sampleRate;
    if (sampleRate <= 0)
        throw ExportException(QStringLiteral("The audio has no sample rate."));
    // FFmpeg's notes on its own work (encoder statistics, the temporary name's extension) are not
    // the listener's business; its errors are still printed.
    av_log_set_level(AV_LOG_ERROR);

    const bool m4b = format == Format::m4b;
    const AVCodec *codec = m4b ? avcodec_find_encoder_by_name("aac") : avcodec_find_encoder_by_name("libopus");
    if (!codec)
        throw ExportException(m4b ? QStringLiteral("This FFmpeg has no AAC encoder.")
                                  : QStringLiteral("This FFmpeg has no Opus encoder (libopus)."));

    // The muxer is chosen by name, since a temporary file ending in .part would tell FFmpeg
    // nothing about the format.
    check(avformat_alloc_output_context2(&s.muxer, nullptr, m4b ? "ipod" : "ogg", nullptr), "No muxer");
    s.encoder = avcodec_alloc_context3(codec);
    if (!s.encoder)
        throw ExportException(QStringLiteral("Out of memory."));
    av_channel_layout_default(&s.encoder->ch_layout, 1);
    if (m4b) {
        // FFmpeg's own AAC encoder takes planar float samples only.
        s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // AAC takes the usual rates; speech voices speak at one of them.
        s.encoder->sample_rate = sampleRate;
        s.encoder->bit_rate = 64000;
    } else {
        s.encoder->sample_fmt = AV_SAMPLE_FMT_S16;
        // Opus works at 48 kHz whatever the voice's rate is; the resampler below makes up the
        // difference.
        s.encoder->sample_rate = 48000;
        s.encoder->bit_rate = 32000;
        // Tunes libopus for speech. The result is not checked: if the option fails, the encoder
        // keeps its default.
        av_opt_set(s.encoder->priv_data, "application", "voip", 0);
    }
    s.encoder->time_base = AVRational { 1, s.encoder->sample_rate };
    // Such containers keep the codec's setup in the file header instead of in the packets. The
    // encoder must know this before it is opened.
    if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER)
        s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(s.encoder, codec, nullptr), "The audio encoder could not start");

    s.audio = avformat_new_stream(s.muxer, nullptr);
    if (!s.audio)
        throw ExportException(QStringLiteral("Out of memory."));
    s.audio->time_base = s.encoder->time_base;
    // Only an opened encoder has the setup data that is copied here.
    check(avcodec_parameters_from_context(s.audio->codecpar, s.encoder), "The audio encoder could not start");

    AVDictionary **meta = &s.muxer->metadata;
    setTag(meta, "title", s.tags.title);
    setTag(meta, "album", s.tags.title);
    setTag(meta, "artist", s.tags.author);
    setTag(meta, "album_artist", s.tags.author);
    setTag(meta, "genre", QStringLiteral("Audiobook"));
    setTag(meta, m4b ? "composer" : "performer", s.tags.performer);
    setTag(meta, "comment", s.tags.performer.isEmpty() ? QString() : QStringLiteral("Read by ") + s.tags.performer);
    setTag(meta, "language", s.tags.language);

    if (m4b && !s.tags.cover.isEmpty()) {
        // Made after the audio stream, so its index is 1, the number finish() gives the picture's
        // packet.
        AVStream *cover = avformat_new_stream(s.muxer, nullptr);
        if (!cover)
            throw ExportException(QStringLiteral("Out of memory."));
        cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = s.tags.cover.startsWith("\x89PNG") ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
        cover->time_base = AVRational { 1, 90000 };
        QBuffer bytes(&s.tags.cover);
        // The stream's width and height must be known before the header is written.
        QImageReader image(&bytes);
        const QSize size = image.size();
        if (!size.isValid())
            throw ExportException(QStringLiteral("The cover is not an image."));
        cover->codecpar->width = size.width();
        cover->codecpar->height = size.height();
    }
    // Ogg comments are text, so the binary block goes in as Base64.
    if (!m4b && !s.tags.cover.isEmpty())
        setTag(&s.audio->metadata, "METADATA_BLOCK_PICTURE",
               QString::fromLatin1(flacPictureBlock(s.tags.cover).toBase64()));
    // An Ogg file's comments are its stream's.
    if (!m4b)
        av_dict_copy(&s.audio->metadata, s.muxer->metadata, 0);

    // Opened long before anything is written, so that a place without write access fails before
    // audio is encoded.
    check(avio_open(&s.muxer->pb, QFile::encodeName(s.temporaryPath).constData(), AVIO_FLAG_WRITE),
          "The audiobook file could not be created");

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // Input is 16-bit mono. For M4B only the sample format changes; for Opus the rate changes too,
    // unless it is 48000 already.
    check(swr_alloc_set_opts2(&s.resampler, &s.encoder->ch_layout, s.encoder->sample_fmt, s.encoder->sample_rate, &mono,
                              AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr),
          "The audio could not be converted");
    check(swr_init(s.resampler), "The audio could not be converted");
    // 4096 samples to begin with; the fifo grows when more is written.
    s.fifo = av_audio_fifo_alloc(s.encoder->sample_fmt, 1, 4096);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.fifo || !s.frame || !s.packet)
        throw ExportException(QStringLiteral("Out of memory."));
}

// Defined here because State, which the pointer deletes, is complete only in this file.
AudiobookWriter::~AudiobookWriter() = default;

void AudiobookWriter::append(const int16_t *samples, std::size_t count)
{
    State &s = *_state;
    if (s.finished || !s.encoder)
        throw ExportException(QStringLiteral("The audiobook is closed."));
    // Long audio goes in steps of 65536 samples, which keeps the counts within int and the
    // conversion buffer small: 150,000 samples go as 65536, 65536 and 18928.
    constexpr std::size_t step = 1 << 16;
    for (std::size_t done = 0; done < count; done += step) {
        const int n = int(std::min(step, count - done));
        s.resample(reinterpret_cast<const uint8_t *>(samples + done), n);
        s.encodeFrames(false);
    }
    s.samplesAppended += int64_t(count);
}

// Only noted until finish(). The marks must be added in order of time, since each M4B chapter ends
// where the next one starts.
void AudiobookWriter::addChapter(QString title, qint64 startMs)
{
    _state->marks.append({ std::move(title), startMs });
}

qint64 AudiobookWriter::appendedMs() const
{
    return _state->samplesAppended * 1000 / _state->inputRate;
}

void AudiobookWriter::finish()
{
    State &s = *_state;
    // Each stage still holds a tail, so they are emptied in the order the audio takes: resampler,
    // fifo, encoder. Any other order would lose the end of the book.
    s.resample(nullptr, 0);
    s.encodeFrames(true);
    check(avcodec_send_frame(s.encoder, nullptr), "The audio could not be encoded");
    s.drain();

    const qint64 totalMs = appendedMs();
    if (s.format == Format::m4b) {
        for (qsizetype i = 0; i < s.marks.size(); ++i) {
            // A mark past the end is drawn back to it, since chunk durations are rounded and need
            // not match the total exactly.
            const qint64 start = std::clamp<qint64>(s.marks[i].startMs, 0, totalMs);
            // Marks at 0 and 5000 in 9000 ms give chapters 0 to 5000 and 5000 to 9000. The lower
            // bound keeps a chapter's end from lying before its start.
            const qint64 end
                = i + 1 < s.marks.size() ? std::clamp<qint64>(s.marks[i + 1].startMs, start, totalMs) : totalMs;
            if (!appendChapter(s.muxer, i, start, end, s.marks[i].title))
                throw ExportException(QStringLiteral("Out of memory."));
        }
    } else {
        // FFmpeg's own writer of Ogg chapters rounds a start of x.5 s and more up by a second: the
        // comments are written here instead.
        for (qsizetype i = 0; i < s.marks.size(); ++i) {
            const qint64 start = std::clamp<qint64>(s.marks[i].startMs, 0, totalMs);
            // The numbers count from 1 and have three digits: CHAPTER001, with its title in
            // CHAPTER001NAME.
            const QByteArray key = QByteArray("CHAPTER") + QByteArray::number(i + 1).rightJustified(3, '0');
            // 3,723,045 ms is written as 01:02:03.045.
            setTag(&s.audio->metadata, key.constData(),
                   QStringLiteral("%1:%2:%3.%4")
                       .arg(start / 3'600'000, 2, 10, QLatin1Char('0'))
                       .arg(start / 60'000 % 60, 2, 10, QLatin1Char('0'))
                       .arg(start / 1000 % 60, 2, 10, QLatin1Char('0'))
                       .arg(start % 1000, 3, 10, QLatin1Char('0')));
            setTag(&s.audio->metadata, (key + "NAME").constData(), s.marks[i].title);
        }
    }

    // Chapters, tags and streams must be complete by now. The muxer may also pick another time
    // base for the audio here.
    check(avformat_write_header(s.muxer, nullptr), "The audiobook could not be written");
    if (s.format == Format::m4b && !s.tags.cover.isEmpty()) {
        // Not part of State, so each way out of this block has to free it.
        AVPacket *picture = av_packet_alloc();
        if (!picture || av_new_packet(picture, int(s.tags.cover.size())) < 0) {
            av_packet_free(&picture);
            throw ExportException(QStringLiteral("Out of memory."));
        }
        memcpy(picture->data, s.tags.cover.constData(), size_t(s.tags.cover.size()));
        picture->stream_index = 1;
        picture->flags |= AV_PKT_FLAG_KEY;
        picture->pts = picture->dts = 0;
        try {
            s.writePacket(picture);
        } catch (...) {
            av_packet_free(&picture);
            throw;
        }
        av_packet_free(&picture);
    }
    for (AVPacket *&p : s.encoded) {
        // Converts from the encoder's time base to the one the muxer settled on with the header.
        av_packet_rescale_ts(p, s.encoder->time_base, s.audio->time_base);
        s.writePacket(p);
        // Frees memory as the file grows and sets the entry to null, so that release() does not
        // free it again if a later packet fails.
        av_packet_free(&p);
    }
    s.encoded.clear();
    // Writes out packets still held for interleaving and what the container needs at its end; an
    // MP4 file cannot be played without it.
    check(av_write_trailer(s.muxer), "The audiobook could not be written");
    if (s.muxer->pb->error < 0)
        fail(QStringLiteral("The audiobook could not be written"), s.muxer->pb->error);
    // Closing writes the last buffered bytes, so it can fail as well.
    check(avio_closep(&s.muxer->pb), "The audiobook could not be written");

    // QFile::rename() does not replace an existing file. The old one goes only now that the new
    // one is whole.
    QFile::remove(s.outputPath);
    if (!QFile::rename(s.temporaryPath, s.outputPath))
        throw ExportException(QStringLiteral("The audiobook could not be moved to ") + s.outputPath);
    s.finished = true;
    // Also clears the encoder, and append() refuses any further samples.
    s.release(false);
}

// Beside the output, so the final rename stays within one folder. AudiobookExport::discard() uses
// it to find what a killed run left.
QString AudiobookWriter::temporaryPathFor(const QString &outputPath)
{
    return outputPath + QStringLiteral(".part");
}

// Shared with AudiobookExport, which throws it when its chunks or export.json cannot be written.
QString AudiobookWriter::diskFullMessage()
{
    return QStringLiteral("The disk is full: there is no room for the audiobook. Free some space and try again.");
}
