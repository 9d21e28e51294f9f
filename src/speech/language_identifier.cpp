// SPDX-License-Identifier: GPL-3.0-or-later
#include "language_identifier.h"

#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryFile>
#include <stdexcept>

extern "C" {
#include <textcat.h>
}

namespace {

// The languages a guess may name: those espeak-ng has a voice for, less the few whose profiles
// mostly pull ordinary text of a neighbour their way (Latin, Interlingua and ancient Greek take
// Italian, Spanish and Greek paragraphs). A language outside the set cannot win against the right
// one, so Scots never takes an English paragraph, nor Nynorsk a Bokmål one.
const QSet<QString> &speakableLanguages()
{
    static const QSet<QString> codes = [] {
        QSet<QString> out;
        for (const char *code :
             { "af", "am", "ar", "az", "be", "bg", "bn", "bs", "ca", "cs", "cy", "da", "de", "el", "en", "eo",
               "es", "et", "eu", "fa", "fi", "fr", "ga", "gd", "gu", "he", "hi", "hr", "ht", "hu", "hy", "id",
               "is", "it", "ja", "ka", "kk", "kn", "ko", "ky", "lb", "lt", "lv", "mi", "mk", "ml", "mr", "ms",
               "mt", "my", "nb", "ne", "nl", "pa", "pl", "pt", "ro", "ru", "sd", "si", "sk", "sl", "sq", "sr",
               "sv", "sw", "ta", "th", "tk", "tr", "tt", "ug", "uk", "ur", "uz", "vi", "zh" })
            out.insert(QString::fromLatin1(code));
        return out;
    }();
    return codes;
}

// A profile's name in fpdb.conf is "language-country-encoding" ("de--utf8", "zh-CN-utf8").
QString languageOfProfile(const QByteArray &name)
{
    return QString::fromLatin1(name.left(name.indexOf('-')));
}

// Enough text for a sure guess; the guesser's cost grows with the length.
constexpr qsizetype LongestSample = 1000;

} // namespace

struct LanguageIdentifier::Handle
{
    void *textcat = nullptr;
    candidate_t *candidates = nullptr;
    ~Handle()
    {
        if (candidates)
            textcat_ReleaseClassifyFullOutput(textcat, candidates);
        if (textcat)
            textcat_Done(textcat);
    }
};

LanguageIdentifier::LanguageIdentifier(const QString &profilesFolder)
    : _handle(std::make_unique<Handle>())
{
    QFile conf(QDir(profilesFolder).filePath(QStringLiteral("fpdb.conf")));
    if (!conf.open(QIODevice::ReadOnly))
        throw std::runtime_error("no language profiles in " + profilesFolder.toStdString());

    // The guesser takes its list of profiles from a file: write one with the speakable ones only.
    QTemporaryFile selection(QDir::temp().filePath(QStringLiteral("quillwave-languages-XXXXXX.conf")));
    if (!selection.open())
        throw std::runtime_error("cannot write the list of language profiles");
    QSet<QString> seen;
    while (!conf.atEnd()) {
        const QByteArray line = conf.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QString language = languageOfProfile(fields[1]);
        if (!speakableLanguages().contains(language))
            continue;
        selection.write(fields[0] + ' ' + fields[1] + '\n');
        seen.insert(language);
    }
    selection.flush();

    const QByteArray prefix = QFile::encodeName(QDir(profilesFolder).absolutePath() + QLatin1Char('/'));
    _handle->textcat = special_textcat_Init(QFile::encodeName(selection.fileName()).constData(), prefix.constData());
    if (!_handle->textcat)
        throw std::runtime_error("cannot load the language profiles of " + profilesFolder.toStdString());
    _handle->candidates = textcat_GetClassifyFullOutput(_handle->textcat);
    _languages = QStringList(seen.begin(), seen.end());
    _languages.sort();
}

LanguageIdentifier::~LanguageIdentifier() = default;

QString LanguageIdentifier::identify(QStringView text) const
{
    const QStringList guesses = candidates(text);
    return guesses.size() == 1 ? guesses.first() : QString();
}

QStringList LanguageIdentifier::candidates(QStringView text) const
{
    text = text.trimmed();
    if (text.size() < MinimumLength)
        return {};
    QStringView sample = text.left(LongestSample);
    if (sample.size() < text.size() && sample.back().isHighSurrogate())
        sample.chop(1);
    const QByteArray utf8 = sample.toUtf8();

    const std::lock_guard lock(_lock);
    // The guesser lists every profile within a few per cent of the best score: a clear margin is
    // one profile alone in that band. More than one (Danish beside Bokmål, Croatian beside Bosnian)
    // or none (too many alike) leaves the decision to the document.
    const int count
        = textcat_ClassifyFull(_handle->textcat, utf8.constData(), size_t(utf8.size()), _handle->candidates);
    QStringList languages;
    for (int i = 0; i < count; ++i) {
        // Two profiles of one language (Chinese in two scripts) are one guess.
        const QString language = languageOfProfile(QByteArray(_handle->candidates[i].name));
        if (!languages.contains(language))
            languages.append(language);
    }
    return languages;
}

QStringList LanguageIdentifier::languages() const
{
    return _languages;
}

QString LanguageIdentifier::defaultProfilesFolder()
{
    return QStringLiteral("/usr/share/libexttextcat");
}

const LanguageIdentifier *LanguageIdentifier::shared()
{
    static const std::unique_ptr<LanguageIdentifier> instance = []() -> std::unique_ptr<LanguageIdentifier> {
        try {
            return std::make_unique<LanguageIdentifier>();
        } catch (const std::exception &e) {
            qCWarning(lcImport) << "Paragraph languages are not guessed:" << e.what();
            return nullptr;
        }
    }();
    return instance.get();
}
