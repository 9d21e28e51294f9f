// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "storage/database_repository.h"
#include "support/fake_file_picker.h"
#include "support/temp_known_folders.h"

// The real import pipeline over temporary folders and a real database, with a file dialog the
// test answers.
struct ImportPipeline
{
    explicit ImportPipeline(qint64 maxInflatedBytes = ZipReader::DefaultMaxInflatedBytes)
        : factory(maxInflatedBytes)
    {
    }

    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    FakeFilePicker picker;
    FileValidator validator;
    TextExtractorFactory factory;
    TextChunker chunker;
    ImportStageStream stream;
    ImportService service { repository, picker, folders, validator, factory, chunker, stream };
};
