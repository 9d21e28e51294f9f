// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Cuts a chunk's speech text into the parts that are synthesised one after the other, so the first
// sound comes after a short first part and a listener's request waits for at most one part of
// look-ahead work. The first part is short; each later one may be about as long as everything
// before it, so each is ready before the audio in front of it has been played. Parts end at a
// sentence end where one is near the limit, else at a clause mark or a space. Concatenated, the
// parts give back the text. Any thread.
class SpeechTextSplitter
{
public:
    static constexpr int FirstPartLimit = 60;
    static constexpr int PartLimit = 160;

    static QStringList split(const QString &text);
};
