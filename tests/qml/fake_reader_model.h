// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/reader_provider.h"

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for the reader model in screen tests: a reader model whose properties the screen
// reads are fields set freely by the test (they hide the model's own), and whose operations the
// screen calls are recorded by name instead of run. A reader model itself, so that the screens
// take it where they take the real one.
class FakeReaderModel : public ReaderProvider
{
    Q_OBJECT
    Q_PROPERTY(bool hasDocument MEMBER hasDocument NOTIFY documentChanged)
    Q_PROPERTY(QString title MEMBER title NOTIFY documentChanged)
    Q_PROPERTY(QString positionLabel MEMBER positionLabel NOTIFY documentChanged)
    Q_PROPERTY(int totalChunks MEMBER totalChunks NOTIFY documentChanged)
    Q_PROPERTY(bool hasChunk MEMBER hasChunk NOTIFY documentChanged)
    Q_PROPERTY(QString chunkText MEMBER chunkText NOTIFY documentChanged)
    Q_PROPERTY(int highlightStart MEMBER highlightStart NOTIFY positionChanged)
    Q_PROPERTY(int highlightLength MEMBER highlightLength NOTIFY positionChanged)
    Q_PROPERTY(ReadingState::Status status READ shownStatus NOTIFY playbackChanged)
    Q_PROPERTY(QString playbackError MEMBER playbackError NOTIFY playbackChanged)
    Q_PROPERTY(double progressPercent MEMBER progressPercent NOTIFY playbackChanged)
    Q_PROPERTY(double currentSpeed MEMBER currentSpeed NOTIFY documentChanged)
    Q_PROPERTY(QString currentVoiceId MEMBER currentVoiceId NOTIFY documentChanged)
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY documentChanged)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage NOTIFY documentChanged)
    Q_PROPERTY(ReadingState::Resume resumeOption READ shownResumeOption NOTIFY documentChanged)
    Q_PROPERTY(bool storageFullDetected MEMBER storageFullDetected NOTIFY playbackChanged)
    Q_PROPERTY(QString sleepTimerText MEMBER sleepTimerText NOTIFY sleepTimerChanged)
    Q_PROPERTY(QString notice MEMBER notice NOTIFY noticeChanged)

public:
    using ReaderProvider::ReaderProvider;

    // Changes fields, then notifies once, as the model does after each change.
    template<typename F> void update(F change)
    {
        change(*this);
        Q_EMIT documentChanged();
        Q_EMIT playbackChanged();
        Q_EMIT positionChanged();
        Q_EMIT sleepTimerChanged();
    }

    // The enumerators named as the written forms: "playing", "continueOrRestart".
    ReadingState::Status shownStatus() const { return fromName<ReadingState::Status>(status); }
    ReadingState::Resume shownResumeOption() const { return fromName<ReadingState::Resume>(resumeOption); }

    Q_INVOKABLE void requestOpen(qint64 documentId, bool continueReading = false)
    {
        calls << QStringLiteral("open %1").arg(documentId)
                + (continueReading ? QStringLiteral(" continuing") : QString());
    }
    Q_INVOKABLE void requestContinue() { calls << QStringLiteral("continue"); }
    Q_INVOKABLE void requestRestart() { calls << QStringLiteral("restart"); }
    Q_INVOKABLE void requestPlay() { calls << QStringLiteral("play"); }
    Q_INVOKABLE void requestPause() { calls << QStringLiteral("pause"); }
    Q_INVOKABLE void requestResume() { calls << QStringLiteral("resume"); }
    Q_INVOKABLE void requestStop() { calls << QStringLiteral("stop"); }
    Q_INVOKABLE void requestNext() { calls << QStringLiteral("next"); }
    Q_INVOKABLE void requestPrevious() { calls << QStringLiteral("previous"); }
    Q_INVOKABLE void requestNextSentence() { calls << QStringLiteral("next sentence"); }
    Q_INVOKABLE void requestPreviousSentence() { calls << QStringLiteral("previous sentence"); }
    Q_INVOKABLE void requestSpeed(double speed) { calls << QStringLiteral("speed %1").arg(speed); }
    Q_INVOKABLE void requestVoice(const QString &voiceId) { calls << QStringLiteral("voice ") + voiceId; }
    // As the model does: the notice shown is forgotten.
    Q_INVOKABLE void noticeShown()
    {
        calls << QStringLiteral("notice shown");
        notice.clear();
        Q_EMIT noticeChanged();
    }
    void tell(const QString &text)
    {
        notice = text;
        Q_EMIT noticeChanged();
    }

    bool hasDocument = false;
    QString title;
    QString positionLabel;
    int totalChunks = 0;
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
    QString sleepTimerText;
    bool storageFullDetected = false;
    QString notice;
    QStringList calls;

private:
    template<typename Enum> static Enum fromName(const QString &name)
    {
        const QByteArray key = name.left(1).toUpper().toLatin1() + name.mid(1).toLatin1();
        return Enum(QMetaEnum::fromType<Enum>().keyToValue(key.constData()));
    }
};
