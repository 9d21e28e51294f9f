// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/library_provider.h"
#include "providers/settings_provider.h"
#include "speech/cache_manager.h"
#include "storage/database_repository.h"
#include "import/import_service.h"
#include "import/import_stage_stream.h"
#include "library/library_service.h"
#include "import/text_extractor_factory.h"
#include "support/fake_file_picker.h"
#include "support/temp_known_folders.h"
#include "import/file_validator.h"
#include "import/text_chunker.h"

// The real library and settings models over a database in a temporary folder, with the file
// dialog answered by a fake, wired as the application wires them: for the screen tests and the
// library model's own tests.
struct ScreenModels
{
    ScreenModels();

    // A document as the library stores it, imported the given number of hours ago.
    qint64 addDocument(const QString &title, FileType type, double hoursAgo, double progressPercent = 0.0,
                       std::optional<double> openedHoursAgo = {});
    void setSettings(const std::function<void(AppSettings &)> &change);
    static VoiceModel voice(const QString &id, const QString &name, const QString &language);

    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cacheManager { repository, folders };
    FakeFilePicker picker;
    FileValidator validator;
    TextExtractorFactory extractorFactory;
    TextChunker chunker;
    ImportStageStream stages;
    ImportService importService { repository, picker, folders, validator, extractorFactory, chunker, stages };
    LibraryService libraryService { repository, cacheManager };
    LibraryProvider library { importService, repository, libraryService };
    SettingsProvider settings { cacheManager, repository, libraryService };
};
