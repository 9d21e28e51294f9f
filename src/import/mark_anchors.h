// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_mark.h"

#include <QString>

// Carries the positions of marks through any transformation of the text that keeps characters it
// does not know (the sanitizer, the markup clean-up of an extractor): each start and end is written
// into the text as an anchor character (U+FDD0, a noncharacter no document holds) before, and read
// back out of it after. Where an anchor stood between two runs of white space, the runs are folded
// as the sanitizer folds them, so the text that comes out is the one that would have come out
// without anchors. Stateless; any thread. Linear in the length of the text.
class MarkAnchors
{
public:
    static constexpr char16_t Anchor = 0xFDD0;

    // The text with an anchor at every start and end of the marks (an anchor character the text
    // held already is dropped). Without marks the text is returned as it is.
    static QString embed(QString text, const TextMarks &marks);
    // Takes every anchor out of the text and moves the marks to where their anchors ended. The
    // marks must be those given to embed (their old positions say which anchor is whose). An anchor
    // lost on the way leaves its mark where the last anchor found was.
    static void take(QString &text, TextMarks &marks);
    // Takes the anchors out of the text and answers where they stood, in order: for an extractor
    // that writes anchors itself into markup it transforms.
    static QList<qsizetype> takeAnchors(QString &text);

private:
    // The order in which the boundaries of the marks are written as anchors: (position, mark index
    // * 2 + 1 for an end).
    static QList<std::pair<qsizetype, qsizetype>> _boundaries(const TextMarks &marks);
};
