// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for the reader model in screen tests: the same properties the reader screen reads,
// set freely by the test, and the operations it calls recorded by name.
class FakeReaderModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasDocument MEMBER hasDocument NOTIFY changed)
    Q_PROPERTY(QString title MEMBER title NOTIFY changed)
    Q_PROPERTY(QString positionLabel MEMBER positionLabel NOTIFY changed)
    Q_PROPERTY(qint64 totalChunks MEMBER totalChunks NOTIFY changed)
    Q_PROPERTY(bool hasChunk MEMBER hasChunk NOTIFY changed)
    Q_PROPERTY(QString chunkText MEMBER chunkText NOTIFY changed)
    Q_PROPERTY(int highlightStart MEMBER highlightStart NOTIFY changed)
    Q_PROPERTY(int highlightLength MEMBER highlightLength NOTIFY changed)
    Q_PROPERTY(QString status MEMBER status NOTIFY changed)
    Q_PROPERTY(QString playbackError MEMBER playbackError NOTIFY changed)
    Q_PROPERTY(double progressPercent MEMBER progressPercent NOTIFY changed)
    Q_PROPERTY(double currentSpeed MEMBER currentSpeed NOTIFY changed)
    Q_PROPERTY(QString currentVoiceId MEMBER currentVoiceId NOTIFY changed)
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage NOTIFY changed)
    Q_PROPERTY(QString resumeOption MEMBER resumeOption NOTIFY changed)
    Q_PROPERTY(bool storageFullDetected MEMBER storageFullDetected NOTIFY changed)
    Q_PROPERTY(QString sleepTimerText MEMBER sleepTimerText NOTIFY changed)

public:
    using QObject::QObject;

    // Changes fields, then notifies once, as the model does after each change.
    template<typename F> void update(F change)
    {
        change(*this);
        Q_EMIT changed();
    }

    Q_INVOKABLE void requestOpen(qint64 documentId) { calls << QStringLiteral("open %1").arg(documentId); }
    Q_INVOKABLE void requestContinue() { calls << QStringLiteral("continue"); }
    Q_INVOKABLE void requestRestart() { calls << QStringLiteral("restart"); }
    Q_INVOKABLE void requestPlay() { calls << QStringLiteral("play"); }
    Q_INVOKABLE void requestPause() { calls << QStringLiteral("pause"); }
    Q_INVOKABLE void requestResume() { calls << QStringLiteral("resume"); }
    Q_INVOKABLE void requestStop() { calls << QStringLiteral("stop"); }
    Q_INVOKABLE void requestNext() { calls << QStringLiteral("next"); }
    Q_INVOKABLE void requestPrevious() { calls << QStringLiteral("previous"); }
    Q_INVOKABLE void requestSpeed(double speed) { calls << QStringLiteral("speed %1").arg(speed); }
    Q_INVOKABLE void requestVoice(const QString &voiceId) { calls << QStringLiteral("voice ") + voiceId; }

    bool hasDocument = false;
    QString title;
    QString positionLabel;
    qint64 totalChunks = 0;
    bool hasChunk = false;
    QString chunkText;
    int highlightStart = -1;
    int highlightLength = 0;
    QString status = QStringLiteral("idle");
    QString playbackError;
    double progressPercent = 0.0;
    double currentSpeed = 1.0;
    QString currentVoiceId;
    bool isLoading = false;
    QString errorMessage;
    QString resumeOption = QStringLiteral("none");
    bool storageFullDetected = false;
    QString sleepTimerText;
    QStringList calls;

Q_SIGNALS:
    void changed();
};
