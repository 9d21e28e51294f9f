// SPDX-License-Identifier: GPL-3.0-or-later
// The audiobook writer read back with ffprobe: duration, chapters, tags and cover of both formats;
// a writer that is dropped or that meets a full disk leaves no file.
#include "export/audiobook_writer.h"
#include "export/export_exception.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Feeds a generated tone to AudiobookWriter and checks the file through ffprobe, once per format.
// The order of calls is construct, add chapters, append samples, finish; the file appears under
// its own name only at finish, and a writer destroyed earlier must leave nothing. Tone and writer
// share this rate: if they differed, milliseconds of tone would no longer be milliseconds in the
// file.
constexpr int Rate = 16000;

// A 220 Hz sine with 16 samples per millisecond, so tone(9000) gives 144000 samples. The peak of
// 8000 stays well inside the int16_t range.
std::vector<int16_t> tone(qint64 ms)
{
    std::vector<int16_t> samples(size_t(ms * Rate / 1000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2 * M_PI * 220 * double(i) / Rate));
    return samples;
}

// The cover as encoded PNG bytes, the form in which the writer's metadata takes it.
QByteArray pngCover()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Asks for streams as well, because the codec, the cover and an Ogg file's tags are found there.
// Output that does not parse gives an empty object.
QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { "-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-show_chapters", path });
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// Ignores case, since the containers differ in how they spell their keys. A missing key gives an
// empty string; if two keys differ only in case, the first in the object's order wins.
QString tag(const QJsonObject &tags, const QString &key)
{
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

// The suffix ends the file name and also names the test instance, so it may hold only letters,
// digits and underscores. The codec is spelled as ffprobe reports it.
struct FormatCase
{
    AudiobookWriter::Format format;
    const char *suffix;
    const char *codec;
};

// Each test gets a fresh directory, which is what lets the tests count all files in it.
class AudiobookWriterTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    QTemporaryDir dir;
};

TEST_P(AudiobookWriterTest, FileHoldsAudioChaptersTagsAndCover)
{
    const QString out = dir.filePath(QStringLiteral("book.") + GetParam().suffix);
    AudiobookWriter writer(out, GetParam().format,
                           { .title = QStringLiteral("A Tale"),
                             .author = QStringLiteral("Ann Author"),
                             .performer = QStringLiteral("Flite Kal"),
                             .language = QStringLiteral("eng"),
                             .cover = pngCover() },
                           Rate);
    // All starts lie within the 9000 ms of tone, and the accented title checks that text beyond
    // ASCII survives.
    const QList<std::pair<QString, qint64>> marks { { QStringLiteral("Opening"), 0 },
                                                    { QStringLiteral("Middle \u00e9t\u00e9"), 2500 },
                                                    { QStringLiteral("End"), 7250 } };
    // The chapters are announced before any audio, so their starts point ahead of what has been
    // appended.
    for (const auto &[title, start] : marks)
        writer.addChapter(title, start);
    const auto samples = tone(9000);
    // Two calls of 72000 samples each, to show that the audio continues across appends; the
    // subtraction in the second call would also cover an odd count.
    writer.append(samples.data(), samples.size() / 2);
    writer.append(samples.data() + samples.size() / 2, samples.size() - samples.size() / 2);
    EXPECT_FALSE(QFile::exists(out)) << "the file has its name only when whole";
    writer.finish();
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(AudiobookWriter::temporaryPathFor(out)));
    // The finished book is the only file: no temporary or helper file remains beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    const QJsonObject info = probe(out);
    const QJsonObject format = info["format"].toObject();
    // 144000 samples at 16000 per second are 9.0 seconds.
    EXPECT_NEAR(format["duration"].toString().toDouble(), 9.0, 0.1);
    // An Ogg file keeps its comments in its stream.
    QJsonObject tags = format["tags"].toObject();
    for (const auto &s : info["streams"].toArray()) {
        const QJsonObject streamTags = s.toObject()["tags"].toObject();
        // A stream's tag replaces a format tag with exactly the same key; keys that differ in case
        // stay side by side, and tag() copes with that.
        for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
            tags.insert(it.key(), it.value());
    }
    EXPECT_EQ(tag(tags, "title"), "A Tale");
    // No album was given: the writer has to repeat the title here, and it adds the genre below by
    // itself.
    EXPECT_EQ(tag(tags, "album"), "A Tale");
    EXPECT_EQ(tag(tags, "artist"), "Ann Author");
    EXPECT_EQ(tag(tags, "genre"), "Audiobook");
    // The voice: the performer of an Ogg file, the composer and comment of an MP4 file.
    EXPECT_TRUE((tag(tags, "performer") + tag(tags, "composer")).contains("Flite Kal"))
        << QJsonDocument(tags).toJson().toStdString();

    const QJsonArray chapters = info["chapters"].toArray();
    ASSERT_EQ(chapters.size(), marks.size());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QJsonObject chapter = chapters[i].toObject();
        EXPECT_EQ(chapter["tags"].toObject()["title"].toString(), marks[i].first)
            << QJsonDocument(chapters).toJson().toStdString();
        EXPECT_NEAR(chapter["start_time"].toString().toDouble() * 1000, marks[i].second, 1) << i;
    }

    const QJsonArray streams = info["streams"].toArray();
    // Any stream may match, because the cover is listed beside the audio.
    bool audio = false;
    for (const auto &s : streams)
        audio |= s.toObject()["codec_name"].toString() == GetParam().codec;
    EXPECT_TRUE(audio);
    // FFmpeg shows an Ogg file's picture comment as a picture stream too.
    bool cover = false;
    for (const auto &s : streams)
        cover |= s.toObject()["disposition"].toObject()["attached_pic"].toInt() == 1;
    EXPECT_TRUE(cover);
}

TEST_P(AudiobookWriterTest, AWriterDroppedUnfinishedLeavesNoFile)
{
    const QString out = dir.filePath(QStringLiteral("book.") + GetParam().suffix);
    {
        // The inner block destroys the writer without finish(), before the directory is examined.
        AudiobookWriter writer(out, GetParam().format, { .title = QStringLiteral("T") }, Rate);
        const auto samples = tone(3000);
        writer.append(samples.data(), samples.size());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_P(AudiobookWriterTest, AFullDiskGivesThePlainMessageAndNoFile)
{
    const QString out = dir.filePath(QStringLiteral("book.") + GetParam().suffix);
    // The test's own limit on the size of a file stands for a full disk: writes beyond it fail
    // (EFBIG) once the signal that would end the process is ignored.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered, to 49152 bytes, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 48 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Stays empty when nothing is thrown, and then the comparison at the end fails.
    QString message;
    try {
        AudiobookWriter writer(out, GetParam().format, { .title = QStringLiteral("T") }, Rate);
        writer.addChapter(QStringLiteral("One"), 0);
        // One minute appended ten times. Ten minutes would fit under the limit only at about 655
        // bits per second, so a write must fail in append() or at the latest in finish().
        const auto samples = tone(60000);
        for (int i = 0; i < 10; ++i)
            writer.append(samples.data(), samples.size());
        writer.finish();
    } catch (const ExportException &e) {
        message = e.message();
    }
    // The limit holds for the whole process and would cap files of later tests. It is lifted
    // before the signal handler returns, so no write can meet the limit with the default action in
    // force.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, AudiobookWriter::diskFullMessage());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The last argument turns the suffix into the instance name, so a failure is reported under m4b or
// opus, not under a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, AudiobookWriterTest,
                         ::testing::Values(FormatCase { AudiobookWriter::Format::m4b, "m4b", "aac" },
                                           FormatCase { AudiobookWriter::Format::opus, "opus", "opus" }),
                         [](const auto &info) { return std::string(info.param.suffix); });

} // namespace
