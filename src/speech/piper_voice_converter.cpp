// SPDX-License-Identifier: GPL-3.0-or-later
#include "piper_voice_converter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <functional>

namespace {

// Turns a Piper voice's JSON configuration into a token table and a set of metadata entries, and
// writes them out with a copy of the model. convert() drives the work: it checks the configuration
// first, so a bad one throws before a folder or file is created, then streams the model, appends
// the bytes from metadataBytes() and writes tokens.txt. Those bytes come from two small protobuf
// encoders, one for varints and one for length-delimited fields. No state is kept between calls,
// and failures leave as exceptions.
void appendVarint(QByteArray &out, quint64 value)
{
    // Seven bits go out per byte, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02. The value is unsigned, so the shift ends at zero and the loop stops.
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

void appendBytesField(QByteArray &out, int field, const QByteArray &bytes)
{
    // The field number sits above the three bits of the wire type: field 1 gives 0x0A, field 2
    // gives 0x12 and field 14 gives 0x72.
    appendVarint(out, quint64(field) << 3 | 2); // wire type 2: length-delimited
    appendVarint(out, quint64(bytes.size()));
    out.append(bytes);
}

VoiceConversionException badConfiguration(const QString &why)
{
    return VoiceConversionException(QStringLiteral("The voice's .onnx.json is not a Piper configuration: ") + why);
}

} // namespace

PiperVoiceConverter::Converted PiperVoiceConverter::fromConfiguration(const QByteArray &json, const QString &voiceId)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An array is valid JSON too and parses without an error, hence the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw badConfiguration(QStringLiteral("it is not a JSON object"));
    const QJsonObject config = document.object();

    // A missing or wrongly typed member yields an empty object, 0 or an empty string along the
    // chain, so the checks below catch both cases.
    const int sampleRate
        = config.value(QStringLiteral("audio")).toObject().value(QStringLiteral("sample_rate")).toInt();
    const QString espeakVoice
        = config.value(QStringLiteral("espeak")).toObject().value(QStringLiteral("voice")).toString();
    const QJsonObject phonemeMap = config.value(QStringLiteral("phoneme_id_map")).toObject();
    if (sampleRate <= 0)
        throw badConfiguration(QStringLiteral("no audio.sample_rate"));
    if (espeakVoice.isEmpty())
        throw badConfiguration(QStringLiteral("no espeak.voice"));
    if (phonemeMap.isEmpty())
        throw badConfiguration(QStringLiteral("no phoneme_id_map"));
    // A configuration that does not name its phoneme type counts as espeak.
    const QString phonemeType = config.value(QStringLiteral("phoneme_type")).toString(QStringLiteral("espeak"));
    if (phonemeType != QStringLiteral("espeak"))
        throw VoiceConversionException(
            QStringLiteral("The voice uses %1 phonemes; only espeak voices can be read").arg(phonemeType));

    Converted converted;
    converted.sampleRate = sampleRate;
    for (auto it = phonemeMap.begin(); it != phonemeMap.end(); ++it) {
        const QString symbol = it.key();
        const QJsonArray ids = it.value().toArray();
        // Counted in code points and not in QChars, so a symbol stored as a surrogate pair still
        // counts as one. Only the first id of the array is used.
        if (symbol.toUcs4().size() != 1 || ids.isEmpty() || !ids.first().isDouble())
            throw badConfiguration(QStringLiteral("phoneme \"%1\" is not one character with an id").arg(symbol));
        // The space symbol's line is the space itself, a separating space and the id.
        converted.tokens
            += (symbol + QLatin1Char(' ') + QString::number(ids.first().toInt()) + QLatin1Char('\n')).toUtf8();
    }

    const QJsonObject language = config.value(QStringLiteral("language")).toObject();
    // Without a language code the espeak voice name takes its place.
    converted.language = language.value(QStringLiteral("code")).toString(espeakVoice);
    const QString languageName = language.value(QStringLiteral("name_english")).toString(QStringLiteral("English"));
    // "Amy" from the dataset the voice was trained on, else the voice id; the language is shown
    // beside the name wherever a voice is listed, so the name does not carry it.
    QString speaker = config.value(QStringLiteral("dataset")).toString();
    // Indexing the first character needs a non-empty string, so the fallback comes first; the
    // voice id is taken as it stands, without a capital.
    if (speaker.isEmpty())
        speaker = voiceId;
    else
        speaker[0] = speaker[0].toUpper();
    converted.displayName = speaker;
    converted.metadata = {
        { QStringLiteral("model_type"), QStringLiteral("vits") },
        { QStringLiteral("comment"), QStringLiteral("piper") },
        { QStringLiteral("language"), languageName },
        { QStringLiteral("voice"), espeakVoice },
        { QStringLiteral("n_speakers"), QString::number(config.value(QStringLiteral("num_speakers")).toInt(1)) },
        { QStringLiteral("sample_rate"), QString::number(sampleRate) },
        { QStringLiteral("has_espeak"), QStringLiteral("1") },
    };
    return converted;
}

QByteArray PiperVoiceConverter::metadataBytes(const QList<QPair<QString, QString>> &entries)
{
    QByteArray out;
    for (const auto &[key, value] : entries) {
        // The entry is built apart because its length must precede it. The pair "a", "b" takes six
        // bytes, 0x0A 0x01 'a' 0x12 0x01 'b', and goes out behind 0x72 0x06.
        QByteArray entry;
        appendBytesField(entry, 1, key.toUtf8());
        appendBytesField(entry, 2, value.toUtf8());
        appendBytesField(out, 14, entry);
    }
    return out;
}

PiperVoiceConverter::Converted PiperVoiceConverter::convert(const QString &modelPath, const QString &configPath,
                                                            const QString &folder, const QString &voiceId)
{
    QFile config(configPath);
    if (!config.open(QIODevice::ReadOnly))
        throw VoiceConversionException(QStringLiteral("The voice's configuration cannot be read: ") + configPath);
    const Converted converted = fromConfiguration(config.readAll(), voiceId);

    QFile model(modelPath);
    if (!model.open(QIODevice::ReadOnly))
        throw VoiceConversionException(QStringLiteral("The voice's model cannot be read: ") + modelPath);
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create directory: ") + folder);

    // Streamed in blocks: models are tens of megabytes. QSaveFile keeps the old file (or none) until
    // commit(), so a full disk leaves nothing half-written behind.
    const auto writeWhole = [](const QString &path, const std::function<bool(QSaveFile &)> &fill) {
        QSaveFile out(path);
        // The order counts: commit() runs only after a fill that returned true. Otherwise the
        // QSaveFile is destroyed uncommitted and drops its temporary file.
        if (!out.open(QIODevice::WriteOnly) || !fill(out) || !out.commit())
            throw Exception(QStringLiteral("Cannot write file: ") + path + QStringLiteral(" (") + out.errorString()
                            + QLatin1Char(')'));
    };
    const QString modelOut = QDir(folder).filePath(voiceId + QStringLiteral(".onnx"));
    writeWhole(modelOut, [&](QSaveFile &out) {
        QByteArray block;
        // Blocks of 1 MiB. read() gives an empty array at the end and on an error alike, so the
        // check after the loop tells a complete copy from a cut one.
        while (!(block = model.read(1 << 20)).isEmpty()) {
            if (out.write(block) != block.size())
                return false;
        }
        if (model.error() != QFileDevice::NoError)
            return false;
        // The entries must follow the last byte of the copy, where a new top-level field of the
        // message can begin.
        const QByteArray metadata = metadataBytes(converted.metadata);
        return out.write(metadata) == metadata.size();
    });
    // Each file is committed on its own, the model first, so a failure here leaves the new model
    // in place.
    writeWhole(QDir(folder).filePath(QStringLiteral("tokens.txt")),
               [&](QSaveFile &out) { return out.write(converted.tokens) == converted.tokens.size(); });
    return converted;
}
