// SPDX-License-Identifier: GPL-3.0-or-later
#include "voice_model_asset_service.h"

#include "models/app_exception.h"
#include "speech/piper_voice_converter.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Gathers the voices the program can read with from fixed tables and from folders on disk, and
// installs or removes the ones a user adds. The tables are built once, while files are looked for
// again on every call, so a changed folder shows in the next listing. Adding and removing both
// work in a folder whose name ends in ".partial", which the listing skips, and a single rename
// makes a voice appear or vanish. Piper voices share one copy of the espeak-ng data, kept in the
// default voice's packaged folder.
struct _BundledModelInfo
{
    QString id;
    QString name;
    QString language;
    QString modelAssetKey;
    QString tokensAssetKey;
};

// The id names both the folder and the model file: "en_US-amy-medium" gives
// "assets/models/en_US-amy-medium/en_US-amy-medium.onnx" and, in the same folder, "tokens.txt".
// The keys are relative to the asset store's root, which _packagedVoices puts in front.
_BundledModelInfo bundled(const QString &id, const QString &name, const QString &language)
{
    const QString folder = QStringLiteral("assets/models/") + id + QLatin1Char('/');
    return { id, name, language, folder + id + QStringLiteral(".onnx"), folder + QStringLiteral("tokens.txt") };
}

// The order matters: defaultVoice looks only at the first row that is installed, so the row with
// DefaultVoiceId has to stand before the others to be chosen when several are present.
const QList<_BundledModelInfo> &catalogue()
{
    static const QList<_BundledModelInfo> rows {
        bundled(QStringLiteral("en_US-amy-medium"), QStringLiteral("Amy (US English)"), QStringLiteral("en_US")),
        bundled(QStringLiteral("en_US-lessac-medium"), QStringLiteral("Lessac (US English)"), QStringLiteral("en_US")),
        bundled(QStringLiteral("en_US-joe-medium"), QStringLiteral("Joe (US English)"), QStringLiteral("en_US")),
        bundled(QStringLiteral("en_GB-alan-medium"), QStringLiteral("Alan (British English)"), QStringLiteral("en_GB")),
    };
    return rows;
}

// The voices compiled into the worker, best first; they follow the Piper voices in every list.
const QList<VoiceModel> &builtInCatalogue()
{
    // The field that holds a model file's path for a Piper voice holds the engine's bare voice
    // name here: "cmu_us_slt" gets the id "flite-cmu_us_slt". Tokens and data folder stay empty,
    // since these voices need no files.
    const auto voice = [](const QString &name, const QString &displayName, const QString &language) {
        return VoiceModel {
            QStringLiteral("flite-") + name, displayName, language, name, {}, {}, VoiceEngine::builtIn
        };
    };
    // Must keep at least one row: defaultVoice falls back on the first one without checking for an
    // empty list.
    static const QList<VoiceModel> rows {
        voice(QStringLiteral("cmu_us_rms"), QStringLiteral("Built-in: US English, male"), QStringLiteral("en_US")),
        voice(QStringLiteral("cmu_us_slt"), QStringLiteral("Built-in: US English, female"), QStringLiteral("en_US")),
        voice(QStringLiteral("cmu_us_awb"), QStringLiteral("Built-in: Scottish English, male"),
              QStringLiteral("en_GB")),
        voice(QStringLiteral("cmu_us_kal16"), QStringLiteral("Built-in: US English, male (older, robotic)"),
              QStringLiteral("en_US")),
    };
    return rows;
}

// The espeak-ng voices of Debian's espeak-ng-data, one or more per language, the first of a language
// its plain form; English is left to the Flite voices, which speak it more clearly, and so are the
// invented languages. Listed after the Flite voices, without a data folder: espeakVoices() adds it.
// The voice id is "espeak-" and espeak-ng's file name of the voice; the language is ours ("zh" for
// Mandarin, as the language guesser names it).
const QList<VoiceModel> &espeakCatalogue()
{
    struct Row
    {
        const char *voice;
        const char *language;
        const char *name;
    };
    // The lambda runs once, at the first call; later calls return the same list.
    static const QList<VoiceModel> voices = [] {
        static const Row rows[] = {
            { "gmw/af", "af", "Afrikaans" },
            { "sem/am", "am", "Amharic" },
            { "roa/an", "an", "Aragonese" },
            { "sem/ar", "ar", "Arabic" },
            { "inc/as", "as", "Assamese" },
            { "trk/az", "az", "Azerbaijani" },
            { "trk/ba", "ba", "Bashkir" },
            { "zle/be", "be", "Belarusian" },
            { "zls/bg", "bg", "Bulgarian" },
            { "inc/bn", "bn", "Bengali" },
            { "inc/bpy", "bpy", "Bishnupriya Manipuri" },
            { "zls/bs", "bs", "Bosnian" },
            { "roa/ca", "ca", "Catalan" },
            { "iro/chr", "chr", "Cherokee" },
            { "sit/cmn", "zh", "Chinese (Mandarin)" },
            { "sit/cmn-Latn-pinyin", "zh", "Chinese (Mandarin, Latin as Pinyin)" },
            { "zlw/cs", "cs", "Czech" },
            { "trk/cv", "cv", "Chuvash" },
            { "cel/cy", "cy", "Welsh" },
            { "gmq/da", "da", "Danish" },
            { "gmw/de", "de", "German" },
            { "grk/el", "el", "Greek" },
            { "art/eo", "eo", "Esperanto" },
            { "roa/es", "es", "Spanish" },
            { "roa/es-419", "es_419", "Spanish (Latin America)" },
            { "urj/et", "et", "Estonian" },
            { "eu", "eu", "Basque" },
            { "ira/fa", "fa", "Persian" },
            { "ira/fa-Latn", "fa", "Persian (Pinglish)" },
            { "urj/fi", "fi", "Finnish" },
            { "roa/fr", "fr", "French" },
            { "roa/fr-BE", "fr_BE", "French (Belgium)" },
            { "roa/fr-CH", "fr_CH", "French (Switzerland)" },
            { "cel/ga", "ga", "Irish" },
            { "cel/gd", "gd", "Scottish Gaelic" },
            { "sai/gn", "gn", "Guarani" },
            { "grk/grc", "grc", "Greek (Ancient)" },
            { "inc/gu", "gu", "Gujarati" },
            { "sit/hak", "hak", "Hakka Chinese" },
            { "map/haw", "haw", "Hawaiian" },
            { "sem/he", "he", "Hebrew" },
            { "inc/hi", "hi", "Hindi" },
            { "zls/hr", "hr", "Croatian" },
            { "roa/ht", "ht", "Haitian Creole" },
            { "urj/hu", "hu", "Hungarian" },
            { "ine/hy", "hy", "Armenian" },
            { "ine/hyw", "hyw", "Armenian (West Armenia)" },
            { "art/ia", "ia", "Interlingua" },
            { "poz/id", "id", "Indonesian" },
            { "art/io", "io", "Ido" },
            { "gmq/is", "is", "Icelandic" },
            { "roa/it", "it", "Italian" },
            { "jpx/ja", "ja", "Japanese" },
            { "ccs/ka", "ka", "Georgian" },
            { "trk/kk", "kk", "Kazakh" },
            { "esx/kl", "kl", "Greenlandic" },
            { "dra/kn", "kn", "Kannada" },
            { "ko", "ko", "Korean" },
            { "inc/kok", "kok", "Konkani" },
            { "ira/ku", "ku", "Kurdish" },
            { "trk/ky", "ky", "Kyrgyz" },
            { "itc/la", "la", "Latin" },
            { "gmw/lb", "lb", "Luxembourgish" },
            { "bat/lt", "lt", "Lithuanian" },
            { "bat/ltg", "ltg", "Latgalian" },
            { "bat/lv", "lv", "Latvian" },
            { "poz/mi", "mi", "Māori" },
            { "zls/mk", "mk", "Macedonian" },
            { "dra/ml", "ml", "Malayalam" },
            { "inc/mr", "mr", "Marathi" },
            { "poz/ms", "ms", "Malay" },
            { "sem/mt", "mt", "Maltese" },
            { "sit/my", "my", "Burmese" },
            { "gmq/nb", "nb", "Norwegian Bokmål" },
            { "azc/nci", "nci", "Nahuatl (Classical)" },
            { "inc/ne", "ne", "Nepali" },
            { "gmw/nl", "nl", "Dutch" },
            { "trk/nog", "nog", "Nogai" },
            { "cus/om", "om", "Oromo" },
            { "inc/or", "or", "Oriya" },
            { "inc/pa", "pa", "Punjabi" },
            { "roa/pap", "pap", "Papiamento" },
            { "zlw/pl", "pl", "Polish" },
            { "roa/pt", "pt", "Portuguese" },
            { "roa/pt-BR", "pt_BR", "Portuguese (Brazil)" },
            { "qu", "qu", "Quechua" },
            { "myn/quc", "quc", "K'iche'" },
            { "roa/ro", "ro", "Romanian" },
            { "zle/ru", "ru", "Russian" },
            { "zle/ru-LV", "ru_LV", "Russian (Latvia)" },
            { "inc/sd", "sd", "Sindhi" },
            { "tai/shn", "shn", "Shan" },
            { "inc/si", "si", "Sinhala" },
            { "zlw/sk", "sk", "Slovak" },
            { "zls/sl", "sl", "Slovenian" },
            { "urj/smj", "smj", "Lule Saami" },
            { "ine/sq", "sq", "Albanian" },
            { "zls/sr", "sr", "Serbian" },
            { "gmq/sv", "sv", "Swedish" },
            { "bnt/sw", "sw", "Swahili" },
            { "dra/ta", "ta", "Tamil" },
            { "dra/te", "te", "Telugu" },
            { "tai/th", "th", "Thai" },
            { "trk/tk", "tk", "Turkmen" },
            { "bnt/tn", "tn", "Setswana" },
            { "trk/tr", "tr", "Turkish" },
            { "trk/tt", "tt", "Tatar" },
            { "trk/ug", "ug", "Uyghur" },
            { "zle/uk", "uk", "Ukrainian" },
            { "inc/ur", "ur", "Urdu" },
            { "trk/uz", "uz", "Uzbek" },
            { "aav/vi", "vi", "Vietnamese" },
            { "aav/vi-VN-x-central", "vi", "Vietnamese (Central)" },
            { "aav/vi-VN-x-south", "vi", "Vietnamese (Southern)" },
            { "sit/yue", "yue", "Chinese (Cantonese)" },
        };
        QList<VoiceModel> out;
        for (const Row &row : rows) {
            // The literals are UTF-8, and names such as "Māori" and "Norwegian Bokmål" need that
            // decoding to show correctly.
            const QString voice = QString::fromUtf8(row.voice);
            // The id takes only what follows the last slash: "roa/fr-BE" becomes "espeak-fr-BE",
            // and "eu", which has no slash, becomes "espeak-eu". Two rows with the same file name
            // in different folders would therefore share an id. The full name with its folder is
            // kept in the model field.
            out.append(VoiceModel { QStringLiteral("espeak-") + voice.section(QLatin1Char('/'), -1),
                                    QStringLiteral("Built-in: ") + QString::fromUtf8(row.name),
                                    QString::fromUtf8(row.language),
                                    voice,
                                    {},
                                    {},
                                    VoiceEngine::espeak });
        }
        return out;
    }();
    return voices;
}

const QString EspeakDataFolder = QStringLiteral("espeak-ng-data");
// Its presence marks a folder as an added voice, so addVoice writes it last, after the conversion
// has succeeded.
const QString AddedVoiceDescription = QStringLiteral("voice.json");

QString join(const QString &folder, const QString &name)
{
    // Only builds the path; nothing has to exist there. An absolute name is returned as it is,
    // without the folder.
    return QDir(folder).filePath(name);
}

} // namespace

VoiceModelAssetService::VoiceModelAssetService(const KnownFolders &knownFolders, AssetStore &assetStore)
    : _knownFolders(knownFolders)
    , _assetStore(assetStore)
{
}

QString VoiceModelAssetService::_modelsDirectory() const
{
    // Added voices live under the data folder, apart from the packaged ones under the asset root,
    // so removing a voice never touches the installed files.
    return join(_knownFolders.dataFolder(), QStringLiteral("models"));
}

QString VoiceModelAssetService::_packagedFolder(const QString &id) const
{
    return join(join(_assetStore.rootFolder(), QStringLiteral("assets/models")), id);
}

QString VoiceModelAssetService::_sharedDataDir() const
{
    // The data lies inside one voice's folder but serves them all. If that folder is left out of
    // an installation, no packaged voice counts as present and addVoice refuses new ones.
    return join(_packagedFolder(DefaultVoiceId), EspeakDataFolder);
}

QString VoiceModelAssetService::getModelsDirectory() const
{
    return _modelsDirectory();
}

QString VoiceModelAssetService::getModelDirectory(const QString &id) const
{
    return join(_modelsDirectory(), id);
}

QList<VoiceModel> VoiceModelAssetService::builtInVoices()
{
    return builtInCatalogue();
}

QList<VoiceModel> VoiceModelAssetService::espeakVoices() const
{
    // The packaged copy of the data is the one the program was built and tested with; without it
    // espeak-ng falls back on the system's own.
    const QString dataDir = _sharedDataDir();
    // One file stands for the whole data folder; _isPackaged and addVoice make the same test.
    const bool packaged = QFileInfo::exists(join(dataDir, QStringLiteral("phondata")));
    // A copy of the shared table, so filling in the data folder below leaves the table itself
    // without one.
    QList<VoiceModel> voices = espeakCatalogue();
    if (packaged) {
        for (VoiceModel &voice : voices)
            voice.dataDir = dataDir;
    }
    return voices;
}

bool VoiceModelAssetService::_isPackaged(const QString &id) const
{
    // A Piper voice speaks only with its model, its tokens and the shared pronunciation data; an
    // installation that lacks one of them reads with the built-in voices instead.
    if (!QFileInfo::exists(join(_sharedDataDir(), QStringLiteral("phondata"))))
        return false;
    for (const auto &row : catalogue()) {
        // The store reports no size for an asset it does not have, so both files must be there. An
        // id outside the table ends in false.
        if (row.id == id)
            return _assetStore.size(row.modelAssetKey).has_value() && _assetStore.size(row.tokensAssetKey).has_value();
    }
    return false;
}

VoiceModel VoiceModelAssetService::defaultVoice() const
{
    // A build without Piper voices reads with the built-in ones.
    const QList<VoiceModel> packaged = _packagedVoices();
    // When the default voice's files are missing, another installed Piper voice does not take its
    // place: the first built-in voice does.
    if (!packaged.isEmpty() && packaged.first().id == DefaultVoiceId)
        return packaged.first();
    return builtInCatalogue().first();
}

// The packaged Piper voices are read where the program was installed: the speech runtime only
// reads them, so nothing is copied at start.
QList<VoiceModel> VoiceModelAssetService::_packagedVoices() const
{
    QList<VoiceModel> models;
    const QString dataDir = _sharedDataDir();
    for (const auto &row : catalogue()) {
        if (!_isPackaged(row.id))
            continue;
        const QString root = _assetStore.rootFolder();
        // The asset keys become full paths here, because the speech runtime opens files by path.
        models.append(VoiceModel { row.id, row.name, row.language, join(root, row.modelAssetKey),
                                   join(root, row.tokensAssetKey), dataDir });
    }
    return models;
}

// The order decides defaults elsewhere: VoiceChooser::defaultFor takes the first voice of a
// language when none was added. Given this list, English gets the first installed Piper voice or
// else "flite-cmu_us_rms", and German, which has no packaged or Flite voice, gets "espeak-de".
QList<VoiceModel> VoiceModelAssetService::getAvailableModels() const
{
    QList<VoiceModel> models = _packagedVoices();
    models.append(_addedVoices());
    models.append(builtInCatalogue());
    models.append(espeakVoices());
    return models;
}

// An added voice is a folder {models}/{id} holding {id}.onnx, tokens.txt and voice.json (its name and
// language), moved there whole once converted; a folder without voice.json is not one.
QList<VoiceModel> VoiceModelAssetService::_addedVoices() const
{
    QList<VoiceModel> voices;
    const QDir models(_modelsDirectory());
    // A models folder that does not exist yet gives an empty list, hence no added voices. Sorting
    // by name keeps the order the same from one call to the next.
    const QStringList folders = models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &id : folders) {
        // Skips work in progress or left over from an interrupted add or removal, and folders
        // named like a voice from the tables, so that one id never stands for two voices.
        if (id.endsWith(QStringLiteral(".partial")) || isKnownVoiceId(id))
            continue;
        const QString folder = models.filePath(id);
        QFile description(join(folder, AddedVoiceDescription));
        if (!description.open(QIODevice::ReadOnly))
            continue;
        // Unreadable JSON gives an empty object rather than an error: the voice is still listed,
        // with its id as its name and an empty language.
        const QJsonObject fields = QJsonDocument::fromJson(description.readAll()).object();
        const QString modelPath = join(folder, id + QStringLiteral(".onnx"));
        const QString tokensPath = join(folder, QStringLiteral("tokens.txt"));
        // Both files are needed to speak, so a folder that has lost one of them is left out.
        if (!QFileInfo::exists(modelPath) || !QFileInfo::exists(tokensPath))
            continue;
        const QString language = fields.value(QStringLiteral("language")).toString();
        QString name = fields.value(QStringLiteral("name")).toString(id);
        // Voices added by an earlier version carry their language in their name ("Amy (en_US)"),
        // which every list shows beside the name already.
        const QString languageSuffix = QStringLiteral(" (%1)").arg(language);
        // For "en_US" the suffix " (en_US)" has 8 characters, so "Amy (en_US)" with its 11 is cut
        // to "Amy". The size test keeps a name that consists of nothing but the suffix from
        // becoming empty, and the first test stops an empty language from cutting " ()".
        if (!language.isEmpty() && name.endsWith(languageSuffix) && name.size() > languageSuffix.size())
            name.chop(languageSuffix.size());
        voices.append(
            VoiceModel { id, name, language, modelPath, tokensPath, _sharedDataDir(), VoiceEngine::piper, true });
    }
    return voices;
}

// Goes by the tables, not by what is installed: the id of a packaged voice stays reserved even
// where its files are absent.
bool VoiceModelAssetService::isKnownVoiceId(const QString &id)
{
    for (const auto &row : catalogue()) {
        if (row.id == id)
            return true;
    }
    for (const auto &voice : builtInCatalogue()) {
        if (voice.id == id)
            return true;
    }
    for (const auto &voice : espeakCatalogue()) {
        if (voice.id == id)
            return true;
    }
    return false;
}

// As a coroutine it delivers its exceptions when the task is awaited, not at the call. The checks
// before mkpath write nothing, so a voice refused by them leaves the disk as it was.
QCoro::Task<VoiceModel> VoiceModelAssetService::addVoice(QString modelPath)
{
    const QFileInfo model(modelPath);
    if (!model.isFile() || !model.fileName().endsWith(QStringLiteral(".onnx")))
        throw VoiceConversionException(QStringLiteral("Choose the voice's .onnx file: ") + modelPath);
    // The configuration's name is the model's full name plus ".json": "my-voice.onnx" needs
    // "my-voice.onnx.json" in the same folder.
    const QString configPath = modelPath + QStringLiteral(".json");
    if (!QFileInfo(configPath).isFile())
        throw VoiceConversionException(QStringLiteral("The voice's configuration %1 is not beside the model")
                                           .arg(model.fileName() + QStringLiteral(".json")));
    // Drops the 5 characters of ".onnx", which the first check has ensured are there:
    // "my-voice.onnx" gives "my-voice".
    const QString id = model.fileName().chopped(5);
    // The id becomes a folder name and part of a file name. A file called just ".onnx" leaves an
    // empty id and is refused here, as is one that starts with a dot or contains a space.
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]*$"));
    if (!plainId.match(id).hasMatch())
        throw VoiceConversionException(QStringLiteral("A voice's file name must be letters, digits, '-', '_' or '.': ")
                                       + model.fileName());
    const QString folder = getModelDirectory(id);
    // Anything already at that place blocks the id, even a folder without voice.json that no list
    // shows, because the final rename needs the name to be free.
    if (isKnownVoiceId(id) || QFileInfo::exists(folder))
        throw VoiceConversionException(QStringLiteral("A voice with the id %1 already exists").arg(id));

    // Every Piper voice reads its phonemes from the shared espeak-ng data installed with the program.
    const QString dataDir = _sharedDataDir();
    if (!QFileInfo::exists(join(dataDir, QStringLiteral("phondata"))))
        throw VoiceConversionException(
            QStringLiteral("This installation lacks the pronunciation data (espeak-ng-data) that added voices need"));
    if (!QDir().mkpath(_modelsDirectory()))
        throw Exception(QStringLiteral("Cannot create directory: ") + _modelsDirectory());

    // Converted beside its place and moved there whole: a voice is listed complete or not at all.
    const QString partial = folder + QStringLiteral(".partial");
    // Clears what an interrupted attempt left, so that old files do not mix with the new
    // conversion. A missing folder is no error.
    QDir(partial).removeRecursively();
    try {
        // The converter supplies the display name and language, and has to leave {id}.onnx and
        // tokens.txt in the partial folder, since the listing looks for exactly these names.
        const auto converted = PiperVoiceConverter::convert(modelPath, configPath, partial, id);
        QSaveFile description(join(partial, AddedVoiceDescription));
        const QByteArray fields = QJsonDocument(QJsonObject { { QStringLiteral("name"), converted.displayName },
                                                              { QStringLiteral("language"), converted.language } })
                                      .toJson();
        // A short write counts as a failure. QSaveFile puts the file in place only on commit, so
        // without that call there would be no voice.json and the voice would stay unlisted.
        if (!description.open(QIODevice::WriteOnly) || description.write(fields) != fields.size()
            || !description.commit())
            throw Exception(QStringLiteral("Cannot write file: ") + description.fileName());
        // Both names are in the same parent folder, so this is a plain rename and not a copy. From
        // here on the voice is listed.
        if (!QDir().rename(partial, folder))
            throw Exception(QStringLiteral("Cannot move ") + partial + QStringLiteral(" to ") + folder);
        // The paths name the final folder, since the partial one no longer exists.
        co_return VoiceModel { id,
                               converted.displayName,
                               converted.language,
                               join(folder, id + QStringLiteral(".onnx")),
                               join(folder, QStringLiteral("tokens.txt")),
                               dataDir,
                               VoiceEngine::piper,
                               true };
    } catch (...) {
        // Reached from a failed conversion, write or rename alike; the half-made folder goes and
        // the caller gets the original exception.
        QDir(partial).removeRecursively();
        throw;
    }
}

void VoiceModelAssetService::removeVoice(const QString &id)
{
    bool added = false;
    // The id must equal the name of a listed folder before anything is deleted. Packaged and
    // built-in voices are refused this way, and so is an empty id, which would otherwise name the
    // models folder itself.
    for (const auto &voice : _addedVoices())
        added = added || voice.id == id;
    if (!added)
        throw Exception(QStringLiteral("Only a voice that was added can be removed: ") + id);
    const QString folder = getModelDirectory(id);
    // Moved aside first, so that a removal cut short never leaves a half voice that is listed.
    const QString doomed = folder + QStringLiteral(".partial");
    // A leftover folder of that name would make the rename fail.
    QDir(doomed).removeRecursively();
    // If the rename fails, nothing of the voice has been touched and it remains listed.
    if (!QDir().rename(folder, doomed))
        throw Exception(QStringLiteral("Cannot remove ") + folder);
    // The voice is already out of the list at this point. Files that cannot be deleted stay under
    // the skipped name until the same id is added or removed again.
    QDir(doomed).removeRecursively();
}
