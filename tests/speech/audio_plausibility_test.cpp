// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/audio_plausibility.h"
#include "worker_protocol/wav_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

QString wavOf(const QTemporaryDir &dir, const QString &name, qint64 milliseconds)
{
    const QString path = dir.filePath(name);
    const std::vector<float> samples(size_t(22050 * milliseconds / 1000), 0.01f);
    EXPECT_TRUE(
        WavWriter::writePcm16Wave(QFile::encodeName(path).toStdString(), 22050, samples.data(), samples.size()));
    return path;
}

// A passage the size of a chunk: 2,000 characters of ordinary English.
QString passage()
{
    const QString sentence = QStringLiteral("The old lighthouse keeper watched the ships pass in the night. ");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    return text.left(2000);
}

} // namespace

TEST(AudioPlausibility, TooShortAudioForItsTextIsRefused)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QString text;
        qint64 audioMs;
        double speed;
        bool plausible;
    } cases[] = {
        // What speech data removed under the worker produced: seconds of near-silence for a long passage.
        { "near-silence for a chunk", passage(), 6000, 1.0, false },
        { "near-silence at half speed", passage(), 7000, 0.5, false },
        // A real reading of that passage takes about two minutes; even three times faster is fine.
        { "normal reading", passage(), 120000, 1.0, true },
        { "fast reading at 3x", passage(), 40000, 3.0, true },
        { "the test voice's tone per phoneme", passage(), 1600 * 23, 1.0, true },
        { "short sentence", QStringLiteral("Hello there."), 600, 1.0, true },
        { "a word at 3x", QStringLiteral("Yes."), 120, 3.0, true },
        // Scripts the English voices may pass over never make a passage implausible.
        { "other script", QString(500, QChar(0x4E2D)), 200, 1.0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = wavOf(dir, QString::fromLatin1(c.name) + ".wav", c.audioMs);
        EXPECT_NEAR(double(*AudioPlausibility::wavDurationMs(wav)), double(c.audioMs), 1.0);
        EXPECT_EQ(!AudioPlausibility::problemWith(c.text, wav, c.speed).has_value(), c.plausible);
    }
}

TEST(AudioPlausibility, AFileThatIsNotOurWavIsNotPlausible)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("not.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(200, 'x'));
    text.close();
    EXPECT_FALSE(AudioPlausibility::wavDurationMs(dir.filePath("not.wav")).has_value());
    EXPECT_TRUE(AudioPlausibility::problemWith("Hi.", dir.filePath("not.wav"), 1.0).has_value());
    EXPECT_TRUE(AudioPlausibility::problemWith("Hi.", dir.filePath("missing.wav"), 1.0).has_value());
}

TEST(AudioPlausibility, TheBoundScalesWithSpeed)
{
    const QString text = passage();
    const qint64 normal = AudioPlausibility::minimumDurationMs(text, 1.0);
    EXPECT_GT(normal, 10000) << "a chunk needs more than ten seconds at any plausible pace";
    EXPECT_NEAR(double(AudioPlausibility::minimumDurationMs(text, 2.0)), normal / 2.0, 1.0);
    EXPECT_EQ(AudioPlausibility::minimumDurationMs(QString(), 1.0), 0);
}

TEST(AudioPlausibility, AFileCutShortOfItsHeaderIsNotPlausible)
{
    // What a full disk left in the cache: the header of the whole passage, a quarter of its audio.
    QTemporaryDir dir;
    const QString whole = wavOf(dir, "whole.wav", 120000);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = dir.filePath("cut.wav");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(44 + (bytes.size() - 44) / 4));
    out.close();

    EXPECT_FALSE(AudioPlausibility::problemWith(passage(), whole, 1.0).has_value());
    // A quarter of two minutes is still long enough for the passage; the cut is what gives it away.
    ASSERT_GE(*AudioPlausibility::wavDurationMs(cut), AudioPlausibility::minimumDurationMs(passage(), 1.0));
    const auto problem = AudioPlausibility::problemWith(passage(), cut, 1.0);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains("header promises more")) << problem->toStdString();
}
