// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// The time limits of preparing and starting a chunk. Tests shorten them; the program uses these.
struct PlaybackTimings
{
    std::chrono::milliseconds startConfirmation { 8000 }; // the player must report playing within this
    std::chrono::milliseconds loadLimit { 15000 }; // loading a chunk's file
    std::chrono::milliseconds reloadLoadLimit { 25000 }; // loading the copy after a failed load
    std::chrono::milliseconds fallbackReloadLimit { 25000 }; // reloading when the start was not confirmed
    std::chrono::milliseconds readableFilePollInterval { 100 };
    int readableFilePolls = 20;
    // The sleep timer's minute and its fade-out; tests shorten them instead of waiting.
    std::chrono::milliseconds sleepTimerMinute { 60000 };
    std::chrono::milliseconds sleepTimerFadeOut { 4000 };
    // How long before the end of a chunk the next one, when it is ready, is queued in the player;
    // short, so that a change of speed or voice still reaches the next chunk.
    std::chrono::milliseconds queueNextWithin { 3000 };
    // How many chunks after the one playing the engine prepares while it plays.
    int lookAheadChunks = 3;
    // How often the word being read is stored while reading goes on, so that a program killed
    // comes back within a few seconds of where it was.
    std::chrono::milliseconds positionSaveInterval { 5000 };
};
