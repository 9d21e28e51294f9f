// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/playback_state.h"
#include "models/resume_option.h"

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The reader's states as the screens name them: the phase of playback and the question opening a
// document leads to, as enumerations QML knows by type (QML reaches only keys that start with a
// capital letter, so these mirror the records' enumerations). Their written forms come from the
// keys, here and nowhere else.
namespace ReadingState {
Q_NAMESPACE
QML_ELEMENT

enum class Status
{
    Idle,
    Synthesizing,
    Playing,
    Paused,
    Error
};
Q_ENUM_NS(Status)

enum class Resume
{
    None,
    ContinueOrRestart,
    CompletedRestart
};
Q_ENUM_NS(Resume)

Status fromPlaybackStatus(PlaybackStatus status);
Resume fromResumeOption(ResumeOption option);

// The key with a small first letter: "playing", "continueOrRestart".
template<typename Enum> QString name(Enum value)
{
    QString key = QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
    if (!key.isEmpty())
        key[0] = key[0].toLower();
    return key;
}

} // namespace ReadingState
