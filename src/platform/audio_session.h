// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// How the program wants its audio treated by the platform: spoken-word playback.
struct AudioSessionConfiguration
{
    QString category = QStringLiteral("playback");
    QString mode = QStringLiteral("spokenAudio");
    QString contentType = QStringLiteral("speech");
    QString usage = QStringLiteral("media");
    QString focusRequest = QStringLiteral("gain"); // plain, not transient
    bool pauseWhenDucked = true; // pause rather than lower the volume when another program asks

    static AudioSessionConfiguration speech() { return {}; }

    friend bool operator==(const AudioSessionConfiguration &, const AudioSessionConfiguration &) = default;
};

// The platform's audio session. This desktop has none to configure: the session accepts the
// configuration and keeps the last one it was given, so that it can be inspected.
// UI thread only. Subclasses may fail `configure` (tests do, to show that a failure is harmless).
class AudioSession
{
public:
    virtual ~AudioSession() = default;

    // The process-wide session.
    static AudioSession &instance();

    virtual QCoro::Task<> configure(AudioSessionConfiguration configuration);

    const std::optional<AudioSessionConfiguration> &configuration() const { return _configuration; }
    int configureCount() const { return _configureCount; }

protected:
    std::optional<AudioSessionConfiguration> _configuration;
    int _configureCount = 0;
};
