// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_models.h"

#include "support/coro_helpers.h"

#include <QDir>

using namespace std::chrono_literals;

// Puts a reading session with a fake player and a fake engine on top of the ScreenModels base,
// using its temporary folders and database. The session is then handed to the models, and
// waitForStatus() polls its current state.
ReadingModels::ReadingModels()
    : engine(QDir(folders.cacheFolder()).filePath(QStringLiteral("audio_cache")))
    , controller(handler, player, repository, VoiceModel { .id = QStringLiteral("en_US-amy-medium") }, engine, &session,
                 PlaybackTimings { .startConfirmation = 150ms,
                                   .loadLimit = 150ms,
                                   .reloadLoadLimit = 200ms,
                                   .fallbackReloadLimit = 200ms,
                                   .readableFilePollInterval = 5ms,
                                   .readableFilePolls = 20 })
{
    // The base's models exist before the controller does, so they can learn of it only here in the
    // body.
    libraryService.setReadingSession(&controller);
    settings.setReadingSession(&controller);
    library.setReadingSession(&controller);
    reader.setSettings(&settings);
}

bool ReadingModels::waitForStatus(PlaybackStatus status)
{
    return waitUntil([&] { return controller.currentState().status == status; });
}
