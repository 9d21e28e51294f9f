// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_rule.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/word_times.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// What the voice is given for a text once the pronunciation lists are applied, and the map back to
// the text: the two texts are cut into the same number of pieces, in order; a piece is either the
// same in both or the spoken form of one match. Phoneme entries are said as a made-up word that the
// request's lexicon defines for the engine. A value. Any thread.
struct SpeechText
{
    struct Piece
    {
        qsizetype spokenStart = 0;
        qsizetype spokenLength = 0;
        qsizetype originalStart = 0;
        qsizetype originalLength = 0;
        bool replaced = false;
    };

    QString original;
    QString text; // what the voice says
    QList<Piece> pieces;
    // The words the engine is told how to say (phoneme entries), one per distinct pronunciation.
    std::vector<TtsWorkerProtocol::LexiconWord> lexicon;
    // Names the entries that matched, in a form fit for a file name: empty when none did, so that
    // audio made before any entry existed stays valid.
    QString signature;

    // The text as it is, nothing changed.
    static SpeechText unchanged(const QString &text);

    // The range [start, end) of the original text that the spoken range [start, end) says: the
    // same characters where nothing changed, the whole match where a piece was replaced.
    std::pair<qsizetype, qsizetype> originalRange(qsizetype spokenStart, qsizetype spokenEnd) const;

    // An engine's word times (tokens of the spoken text) as tokens of the original text, so that the
    // highlight, which matches tokens to the text by their letters and digits, lands on the
    // original words: a token of a replaced piece stands for the words it replaced, and the words of
    // a skipped piece join the token after them. Nothing when the tokens do not spell the spoken text.
    std::optional<std::vector<WordTimes::Word>> wordTimesForOriginal(const std::vector<WordTimes::Word> &words) const;
};
