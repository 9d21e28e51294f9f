// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen_models.h"

#include "support/coro_helpers.h"

// Prepares the real library and settings models for a test. The constructor waits until the
// database is open, and the helpers then write through the repository, blocking until each step is
// done.
ScreenModels::ScreenModels()
{
    await(repository.database());
}

qint64 ScreenModels::addDocument(const QString &title, FileType type, double hoursAgo, double progressPercent,
                                 std::optional<double> openedHoursAgo)
{
    const LocalDateTime now = LocalDateTime::now();
    // Hours are counted backwards from one shared `now`: 2 hours become -7,200,000,000
    // microseconds, and a negative number of hours lies in the future.
    const auto at = [&](double hours) { return now.addMicroseconds(qint64(-hours * 3600.0 * 1e6)); };
    const LocalDateTime importedAt = at(hoursAgo);
    std::optional<LocalDateTime> openedAt;
    if (openedHoursAgo)
        openedAt = at(*openedHoursAgo);
    // The position is derived from the fixed 40 chunks and cut to a whole number: 25 percent gives
    // chunk 10, and 33 percent gives 13.2 and so 13. No chunks are stored, only their count.
    return await(repository.insertDocument(Document { .title = title,
                                                      .originalFileName = title + "." + FileTypes::name(type),
                                                      .fileType = type,
                                                      .localFilePath = "/nowhere/" + title,
                                                      .importedAt = importedAt,
                                                      .updatedAt = openedAt.value_or(importedAt),
                                                      .lastOpenedAt = openedAt,
                                                      .totalChunks = 40,
                                                      .currentChunkIndex = qint64(progressPercent * 40 / 100),
                                                      .progressPercent = progressPercent }));
}

void ScreenModels::setSettings(const std::function<void(AppSettings &)> &change)
{
    // Changing a copy of the stored settings leaves the fields that `change` does not touch as
    // they were.
    AppSettings stored = await(repository.getSettings());
    change(stored);
    await(repository.updateSettings(stored));
    // The write went past the settings model, which has to load again to show it.
    await(settings.loadSettings());
}

VoiceModel ScreenModels::voice(const QString &id, const QString &name, const QString &language)
{
    return VoiceModel { .id = id, .name = name, .language = language };
}
