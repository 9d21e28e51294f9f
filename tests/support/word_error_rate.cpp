// SPDX-License-Identifier: GPL-3.0-or-later
#include "word_error_rate.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

// Scores a transcript against the text that was read, and gets such a transcript from outside
// programs. between splits both texts with words, so case and punctuation do not count as errors,
// and runs a word-level edit distance over the two lists. transcribe is independent of both: it
// runs sox, then feeds the resampled file to the recogniser.
QStringList WordErrorRate::words(const QString &text)
{
    // The apostrophe is kept out of the separators so that "don't" stays one word.
    static const QRegularExpression separators(QStringLiteral("[^\\w']+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (const QString &word : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        // A quote mark on its own, or around a word, is not part of it.
        QString cleaned = word;
        while (cleaned.startsWith(QLatin1Char('\'')))
            cleaned.remove(0, 1);
        while (cleaned.endsWith(QLatin1Char('\'')))
            cleaned.chop(1);
        if (!cleaned.isEmpty())
            out << cleaned;
    }
    return out;
}

double WordErrorRate::between(const QString &reference, const QString &hypothesis)
{
    const QStringList ref = words(reference);
    const QStringList hyp = words(hypothesis);
    // An empty reference would mean dividing by zero, so any heard word counts as a full error
    // here.
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0.0 : 1.0;
    // Two rows of the distance table are enough. Row 0 is the cost of inserting the first j heard
    // words, hence j.
    std::vector<qsizetype> previous(size_t(hyp.size()) + 1);
    std::vector<qsizetype> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = qsizetype(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            // The three choices are match or substitute, drop a reference word, or insert a heard
            // word. "a b c" against "a x c d" costs 2, a rate of 2/3; many insertions can push the
            // rate above 1.
            const qsizetype substitution = previous[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({ substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1 });
        }
        // After the swap the finished row is in previous, which is why the result is read from
        // there.
        std::swap(previous, current);
    }
    return double(previous.back()) / double(ref.size());
}

std::optional<QString> WordErrorRate::transcribe(const QString &wavPath, const QString &workFolder)
{
    if (!QDir().mkpath(workFolder))
        return std::nullopt;
    const QString resampled = QDir(workFolder).filePath(QStringLiteral("transcribed_16k.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              { wavPath, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("16"), resampled });
    // A program that fails to start also ends here, since waitForFinished then returns false.
    if (!sox.waitForFinished(120'000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return std::nullopt;

    QProcess recogniser;
    recogniser.start(QStringLiteral("pocketsphinx_continuous"),
                     { QStringLiteral("-infile"), resampled, QStringLiteral("-logfn"), QStringLiteral("/dev/null") });
    if (!recogniser.waitForFinished(600'000) || recogniser.exitStatus() != QProcess::NormalExit
        || recogniser.exitCode() != 0)
        return std::nullopt;
    // One line per stretch of speech between pauses.
    return QString::fromUtf8(recogniser.readAllStandardOutput()).simplified();
}
