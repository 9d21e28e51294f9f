// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

// One installed voice: its id, display name, language and the absolute paths of its unpacked
// model file, tokens file and the shared espeak-ng data folder. An immutable value.
struct VoiceModel
{
    QString id;
    QString name;
    QString language;
    QString modelPath;
    QString tokensPath;
    QString dataDir;

    friend bool operator==(const VoiceModel &, const VoiceModel &) = default;

    // "VoiceModel(id: …, name: …, language: …)"; the paths are not shown.
    QString toString() const
    {
        return QStringLiteral("VoiceModel(id: %1, name: %2, language: %3)").arg(id, name, language);
    }
};

inline size_t qHash(const VoiceModel &model, size_t seed = 0)
{
    return qHashMulti(seed, model.id, model.name, model.language, model.modelPath, model.tokensPath, model.dataDir);
}

// The default voice: the first of the catalogue, the home of the shared espeak-ng data, and the
// voice of fresh settings.
inline const QString DefaultVoiceId = QStringLiteral("en_US-amy-medium");
