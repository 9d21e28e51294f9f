// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The failure to turn a Piper voice into the form the speech runtime reads:
// "VoiceConversionException: message".
class VoiceConversionException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("VoiceConversionException"); }
};

// Turns an upstream Piper voice (NAME.onnx and its configuration NAME.onnx.json) into what
// sherpa-onnx reads: the model with metadata entries added and a tokens.txt made from the phoneme
// map. The entries are added without an ONNX library: a model is a protobuf ModelProto whose
// metadata_props is field 14, a repeated StringStringEntryProto { 1: key, 2: value }, and protobuf
// appends repeated fields that appear again later in the bytes, so appending their encoding to the
// file is enough. Plain functions; any thread.
namespace PiperVoiceConverter {

struct Converted
{
    QByteArray tokens; // the contents of tokens.txt
    QList<QPair<QString, QString>> metadata; // the entries added to the model
    QString language; // e.g. "en_US", from the configuration
    QString displayName; // e.g. "Amy (en_US, medium)"
    int sampleRate = 0;
};

// Reads a Piper configuration. Throws VoiceConversionException when it is not JSON, not a Piper
// configuration, or its phoneme type is not espeak.
Converted fromConfiguration(const QByteArray &json, const QString &voiceId);

// The protobuf encoding of the metadata entries, to be appended to the model's bytes.
QByteArray metadataBytes(const QList<QPair<QString, QString>> &entries);

// Writes {folder}/{voiceId}.onnx and {folder}/tokens.txt from the model and configuration files,
// each whole or not at all. Throws VoiceConversionException (a file that cannot be read, a bad
// configuration) or Exception (a file that cannot be written, a full disk).
Converted convert(const QString &modelPath, const QString &configPath, const QString &folder, const QString &voiceId);

} // namespace PiperVoiceConverter
