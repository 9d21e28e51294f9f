// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/pronunciation_rule.h"
#include "speech/speech_text.h"

// Applies pronunciation entries to the text a voice is about to be given. Entries apply in their
// order, each to the text no earlier entry has replaced, so put the document's list before the
// global one for the document's to win. A match never overlaps an earlier one; empty matches are
// ignored; an entry that cannot be used (PronunciationRule::problem) is passed over. Pure. Any thread.
namespace PronunciationApplier {

SpeechText apply(const QString &text, const PronunciationRules &rules);

// The made-up word that says a phoneme entry's sound: letters only, pronounceable, the same for the
// same phones in every run, and not a word of any text one would read.
QString placeholderFor(const QStringList &cmuPhones);

} // namespace PronunciationApplier
