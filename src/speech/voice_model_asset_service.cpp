// SPDX-License-Identifier: GPL-3.0-or-later
#include "voice_model_asset_service.h"

#include "models/app_exception.h"
#include "speech/piper_voice_converter.h"
#include "utils/logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

struct _BundledModelInfo
{
    QString id;
    QString name;
    QString language;
    QString modelAssetKey;
    QString tokensAssetKey;
};

_BundledModelInfo bundled(const QString &id, const QString &name, const QString &language)
{
    const QString folder = QStringLiteral("assets/models/") + id + QLatin1Char('/');
    return { id, name, language, folder + id + QStringLiteral(".onnx"), folder + QStringLiteral("tokens.txt") };
}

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
    const auto voice = [](const QString &name, const QString &displayName, const QString &language) {
        return VoiceModel {
            QStringLiteral("flite-") + name, displayName, language, name, {}, {}, VoiceEngine::builtIn
        };
    };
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

const QString EspeakDataFolder = QStringLiteral("espeak-ng-data");
const QString AddedVoiceDescription = QStringLiteral("voice.json");

QString join(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

void makePath(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create directory: ") + folder);
}

// Whole or not at all: a program killed while it writes must not leave a cut-off model or tokens
// file that the next start takes for unpacked.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file: ") + path + QStringLiteral(" (") + file.errorString()
                        + QLatin1Char(')'));
}

} // namespace

VoiceModelAssetService::VoiceModelAssetService(const KnownFolders &knownFolders, AssetStore &assetStore)
    : _knownFolders(knownFolders)
    , _assetStore(assetStore)
{
}

QString VoiceModelAssetService::_modelsDirectory() const
{
    return join(_knownFolders.documentsFolder(), QStringLiteral("models"));
}

QString VoiceModelAssetService::_sharedDataDir() const
{
    return join(join(_modelsDirectory(), DefaultVoiceId), EspeakDataFolder);
}

QString VoiceModelAssetService::getModelsDirectory() const
{
    return _modelsDirectory();
}

QString VoiceModelAssetService::getModelDirectory(const QString &id) const
{
    return join(_modelsDirectory(), id);
}

bool VoiceModelAssetService::isDefaultModelExtracted() const
{
    const QString folder = getModelDirectory(DefaultVoiceId);
    return QFileInfo::exists(join(folder, DefaultVoiceId + QStringLiteral(".onnx")))
        && QFileInfo::exists(join(folder, QStringLiteral("tokens.txt")));
}

QList<VoiceModel> VoiceModelAssetService::builtInVoices()
{
    return builtInCatalogue();
}

bool VoiceModelAssetService::_isPackaged(const QString &id) const
{
    for (const auto &row : catalogue()) {
        if (row.id == id)
            return _assetStore.size(row.modelAssetKey).has_value();
    }
    return false;
}

QCoro::Task<VoiceModel> VoiceModelAssetService::ensureDefaultModelExtracted()
{
    if (!_isPackaged(DefaultVoiceId)) {
        // A build without Piper voices reads with the built-in ones. The espeak-ng data is still
        // unpacked when the build carries it: a Piper voice the user adds needs it.
        try {
            co_await _ensureEspeakDataExtracted();
        } catch (const std::exception &e) {
            qCWarning(lcSpeech) << "no espeak-ng data to unpack:" << textOf(e);
        }
        co_return builtInCatalogue().first();
    }
    const QString modelFolder = getModelDirectory(DefaultVoiceId);
    const QString modelPath = join(modelFolder, DefaultVoiceId + QStringLiteral(".onnx"));
    const QString tokensPath = join(modelFolder, QStringLiteral("tokens.txt"));
    const bool extracted = isDefaultModelExtracted();
    if (!extracted)
        co_await _extractAssets(modelFolder, modelPath, tokensPath);
    const QString dataDir = co_await _ensureEspeakDataExtracted();
    const auto &row = catalogue().first();
    co_return VoiceModel { row.id, row.name, row.language, modelPath, tokensPath, dataDir };
}

QCoro::Task<> VoiceModelAssetService::_extractAssets(QString modelFolder, QString modelPath, QString tokensPath)
{
    const auto &row = catalogue().first();
    makePath(modelFolder);
    co_await _writeAsset(row.modelAssetKey, modelPath);
    co_await _writeAsset(row.tokensAssetKey, tokensPath);
}

QCoro::Task<> VoiceModelAssetService::_writeAsset(QString assetKey, QString path)
{
    const QByteArray bytes = co_await _assetStore.read(assetKey);
    writeBytes(path, bytes);
}

QCoro::Task<QString> VoiceModelAssetService::_ensureEspeakDataExtracted()
{
    const QString dataPath = _sharedDataDir();
    if (QFileInfo::exists(join(dataPath, QStringLiteral("phondata"))))
        co_return dataPath;
    const QString assetFolder = _getAssetFolderPath();
    const QString source
        = join(assetFolder, QStringLiteral("assets/models/") + DefaultVoiceId + QLatin1Char('/') + EspeakDataFolder);
    if (!QFileInfo(source).isDir())
        throw Exception(QStringLiteral("espeak-ng-data not found in app bundle at: ") + source);
    // The data is copied beside its place and moved there when complete: "phondata present" is
    // what marks it as unpacked, and a copy cut off by a crash could already hold that file.
    const QString partial = dataPath + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    co_await _copyDirectory(source, partial);
    QDir(dataPath).removeRecursively(); // a copy an older version left incomplete
    if (!QDir().rename(partial, dataPath))
        throw Exception(QStringLiteral("Cannot move ") + partial + QStringLiteral(" to ") + dataPath);
    co_return dataPath;
}

QCoro::Task<> VoiceModelAssetService::_copyDirectory(QString source, QString target)
{
    makePath(target);
    QDirIterator entries(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        const QString destination = join(target, entry.fileName());
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            co_await _copyDirectory(entry.filePath(), destination);
        } else if (entry.isFile()) {
            // The target is a fresh folder (see _ensureEspeakDataExtracted): nothing to replace.
            if (!QFile::copy(entry.filePath(), destination))
                throw Exception(QStringLiteral("Cannot copy file: ") + entry.filePath() + QStringLiteral(" to ")
                                + destination);
        }
    }
}

QString VoiceModelAssetService::_getAssetFolderPath() const
{
    const QString folder = _assetStore.rootFolder();
    if (!QFileInfo(folder).isDir())
        qCWarning(lcSpeech) << "packaged assets folder not found:" << folder;
    return folder;
}

QCoro::Task<> VoiceModelAssetService::ensureAllModelsExtracted()
{
    co_await ensureDefaultModelExtracted();
    for (const auto &row : catalogue()) {
        if (row.id == DefaultVoiceId || !_isPackaged(row.id))
            continue;
        const QString modelFolder = getModelDirectory(row.id);
        const QString modelPath = join(modelFolder, row.id + QStringLiteral(".onnx"));
        const QString tokensPath = join(modelFolder, QStringLiteral("tokens.txt"));

        if (QFileInfo::exists(modelPath) && QFileInfo::exists(tokensPath)) {
            // Only the size decides freshness; it is learnt without reading the tens of megabytes.
            const auto packagedSize = _assetStore.size(row.modelAssetKey);
            const QFileInfo onDisk(modelPath);
            if (!packagedSize || !onDisk.isFile())
                continue;
            if (*packagedSize == onDisk.size())
                continue;
        }

        try {
            makePath(modelFolder);
            co_await _writeAsset(row.modelAssetKey, modelPath);
            co_await _writeAsset(row.tokensAssetKey, tokensPath);
        } catch (const std::exception &e) {
            // A voice that cannot be unpacked is simply not offered.
            qCWarning(lcSpeech) << "could not extract voice" << row.id << ":" << textOf(e);
        }
    }
}

QList<VoiceModel> VoiceModelAssetService::getAvailableModels() const
{
    QList<VoiceModel> models;
    const QString dataDir = _sharedDataDir();
    for (const auto &row : catalogue()) {
        // A voice left unpacked by an earlier build that packaged it (the old test voice, say) is
        // not this build's to offer.
        if (!_isPackaged(row.id))
            continue;
        const QString modelFolder = getModelDirectory(row.id);
        const QString modelPath = join(modelFolder, row.id + QStringLiteral(".onnx"));
        if (!QFileInfo::exists(modelPath))
            continue;
        models.append(VoiceModel { row.id, row.name, row.language, modelPath,
                                   join(modelFolder, QStringLiteral("tokens.txt")), dataDir });
    }
    models.append(_addedVoices());
    models.append(builtInCatalogue());
    return models;
}

// An added voice is a folder {models}/{id} holding {id}.onnx, tokens.txt and voice.json (its name and
// language), moved there whole once converted; a folder without voice.json is not one.
QList<VoiceModel> VoiceModelAssetService::_addedVoices() const
{
    QList<VoiceModel> voices;
    const QDir models(_modelsDirectory());
    const QStringList folders = models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &id : folders) {
        if (id.endsWith(QStringLiteral(".partial")) || isKnownVoiceId(id))
            continue;
        const QString folder = models.filePath(id);
        QFile description(join(folder, AddedVoiceDescription));
        if (!description.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject fields = QJsonDocument::fromJson(description.readAll()).object();
        const QString modelPath = join(folder, id + QStringLiteral(".onnx"));
        const QString tokensPath = join(folder, QStringLiteral("tokens.txt"));
        if (!QFileInfo::exists(modelPath) || !QFileInfo::exists(tokensPath))
            continue;
        voices.append(VoiceModel { id, fields.value(QStringLiteral("name")).toString(id),
                                   fields.value(QStringLiteral("language")).toString(), modelPath, tokensPath,
                                   _sharedDataDir(), VoiceEngine::piper, true });
    }
    return voices;
}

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
    return false;
}

QCoro::Task<VoiceModel> VoiceModelAssetService::addVoice(QString modelPath)
{
    const QFileInfo model(modelPath);
    if (!model.isFile() || !model.fileName().endsWith(QStringLiteral(".onnx")))
        throw VoiceConversionException(QStringLiteral("Choose the voice's .onnx file: ") + modelPath);
    const QString configPath = modelPath + QStringLiteral(".json");
    if (!QFileInfo(configPath).isFile())
        throw VoiceConversionException(QStringLiteral("The voice's configuration %1 is not beside the model")
                                           .arg(model.fileName() + QStringLiteral(".json")));
    const QString id = model.fileName().chopped(5);
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]*$"));
    if (!plainId.match(id).hasMatch())
        throw VoiceConversionException(QStringLiteral("A voice's file name must be letters, digits, '-', '_' or '.': ")
                                       + model.fileName());
    const QString folder = getModelDirectory(id);
    if (isKnownVoiceId(id) || QFileInfo::exists(folder))
        throw VoiceConversionException(QStringLiteral("A voice with the id %1 already exists").arg(id));

    // Every Piper voice reads its phonemes from the shared espeak-ng data.
    const QString dataDir = co_await _ensureEspeakDataExtracted();

    // Converted beside its place and moved there whole: a voice is listed complete or not at all.
    const QString partial = folder + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    try {
        const auto converted = PiperVoiceConverter::convert(modelPath, configPath, partial, id);
        QSaveFile description(join(partial, AddedVoiceDescription));
        const QByteArray fields = QJsonDocument(QJsonObject { { QStringLiteral("name"), converted.displayName },
                                                              { QStringLiteral("language"), converted.language } })
                                      .toJson();
        if (!description.open(QIODevice::WriteOnly) || description.write(fields) != fields.size()
            || !description.commit())
            throw Exception(QStringLiteral("Cannot write file: ") + description.fileName());
        if (!QDir().rename(partial, folder))
            throw Exception(QStringLiteral("Cannot move ") + partial + QStringLiteral(" to ") + folder);
        co_return VoiceModel { id,
                               converted.displayName,
                               converted.language,
                               join(folder, id + QStringLiteral(".onnx")),
                               join(folder, QStringLiteral("tokens.txt")),
                               dataDir,
                               VoiceEngine::piper,
                               true };
    } catch (...) {
        QDir(partial).removeRecursively();
        throw;
    }
}

void VoiceModelAssetService::removeVoice(const QString &id)
{
    bool added = false;
    for (const auto &voice : _addedVoices())
        added = added || voice.id == id;
    if (!added)
        throw Exception(QStringLiteral("Only a voice that was added can be removed: ") + id);
    const QString folder = getModelDirectory(id);
    // Moved aside first, so that a removal cut short never leaves a half voice that is listed.
    const QString doomed = folder + QStringLiteral(".partial");
    QDir(doomed).removeRecursively();
    if (!QDir().rename(folder, doomed))
        throw Exception(QStringLiteral("Cannot remove ") + folder);
    QDir(doomed).removeRecursively();
}
