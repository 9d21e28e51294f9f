// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/app_settings.h"
#include "models/document.h"
#include "models/file_type.h"
#include "models/storage_exceptions.h"
#include "models/text_chunk.h"
#include "support/coro_helpers.h"

#include <gtest/gtest.h>

namespace {

// Checks the records the program stores, mainly how each turns into a database row and back, and
// how rows with missing, odd or wrong values are read. Some absent columns are filled with
// defaults, while a missing title or a value of the wrong kind raises an exception. Partial copies
// and the exact wording of the storage exceptions are covered as well. The tests begin with this
// sample document or the default settings, and alter only what they are about. The sample has no
// id, as before it is first stored, and 3 of 10 chunks gives its 30 percent.
Document sampleDocument()
{
    return Document {
        .id = std::nullopt,
        .title = "Moby Dick",
        .originalFileName = "Moby Dick.epub",
        .fileType = FileType::epub,
        .localFilePath = "/docs/imports/1_Moby Dick.epub",
        .importedAt = LocalDateTime(QDate(2025, 3, 14), 9, 26, 53, 589793),
        .updatedAt = LocalDateTime(QDate(2025, 3, 14), 9, 26, 53, 589000),
        .lastOpenedAt = std::nullopt,
        .totalChunks = 10,
        .currentChunkIndex = 3,
        .progressPercent = 30.0,
    };
}

SqlRow defaultSettingsRow()
{
    return AppSettings().toMap();
}

} // namespace

TEST(FileType, NamesAndTextForms)
{
    EXPECT_EQ(FileTypes::name(FileType::docx), "docx");
    EXPECT_EQ(FileTypes::toString(FileType::pdf), "FileType.pdf");
    EXPECT_EQ(FileTypes::fromMap("pdf"), FileType::pdf);
    try {
        // Names are matched with their case, so "PDF" is unknown although "pdf" is a type.
        FileTypes::fromMap("PDF");
        // FAIL also leaves the test at once; it is reached only if the name was accepted.
        FAIL();
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.message(), "Unknown FileType: PDF");
    }
}

TEST(Document, RowFormHasIdOnlyWhenStoredAndAlwaysLastOpened)
{
    Document fresh = sampleDocument();
    SqlRow row = fresh.toMap();
    // The list is compared with its order. There is no id column because the document has none
    // yet, whereas the columns without a value are still present.
    EXPECT_EQ(row.columns(),
              QStringList({ "title", "original_file_name", "local_file_path", "file_type", "imported_at", "updated_at",
                            "last_opened_at", "total_chunks", "current_chunk_index", "progress_percent",
                            "current_char_offset", "language", "voice_id" }));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*row.find("last_opened_at")));
    // Languages not found yet, and no voice of its own: null, not an empty text.
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*row.find("language")));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*row.find("voice_id")));
    Document german = fresh;
    german.language = "de";
    german.voiceId = "espeak-de";
    const Document germanBack = Document::fromMap(german.toMap());
    EXPECT_EQ(germanBack.language, "de");
    EXPECT_EQ(germanBack.voiceId, "espeak-de");
    // Times are stored as text, with their microseconds, so nothing is lost when the row is read
    // back.
    EXPECT_EQ(std::get<QString>(*row.find("imported_at")), "2025-03-14T09:26:53.589793");

    Document stored = fresh;
    stored.id = 7;
    stored.currentCharOffset = 42;
    // Once the document has an id, the column is written, and in first place.
    EXPECT_EQ(stored.toMap().columns().first(), "id");

    const Document back = Document::fromMap(stored.toMap());
    EXPECT_EQ(back.id, 7);
    EXPECT_FALSE(back.lastOpenedAt.has_value());
    EXPECT_EQ(back.importedAt, fresh.importedAt);
    EXPECT_EQ(back.fileType, FileType::epub);
    EXPECT_EQ(back.progressPercent, 30.0);
    EXPECT_EQ(back.currentCharOffset, 42);
}

TEST(Document, ReadingFillsMissingCountsAndRejectsBadRows)
{
    SqlRow row = sampleDocument().toMap();
    row.remove("total_chunks");
    row.remove("last_opened_at");
    // A whole number is accepted where a fractional one is expected: the integer 50 is read as
    // 50.0.
    row.insert("progress_percent", qint64(50));
    const Document d = Document::fromMap(row);
    EXPECT_EQ(d.totalChunks, 0);
    EXPECT_EQ(d.progressPercent, 50.0);

    // The three bad rows fail in different ways: TypeError for a required column that is missing,
    // ArgumentError for an unknown type name, FormatException for text that is not a time.
    SqlRow noTitle = sampleDocument().toMap();
    noTitle.remove("title");
    EXPECT_THROW(Document::fromMap(noTitle), TypeError);

    SqlRow badType = sampleDocument().toMap();
    badType.insert("file_type", QString("odt"));
    EXPECT_THROW(Document::fromMap(badType), ArgumentError);

    SqlRow badTime = sampleDocument().toMap();
    badTime.insert("updated_at", QString("last tuesday"));
    EXPECT_THROW(Document::fromMap(badTime), FormatException);
}

TEST(Document, CopyWithChangesOnlyTitleAndUpdatedAt)
{
    Document d = sampleDocument();
    // The id and the last opening are empty in the sample, so they are filled here; a copy that
    // forgot them would otherwise still compare equal.
    d.id = 3;
    d.lastOpenedAt = LocalDateTime(QDate(2025, 1, 1), 1, 2, 3);
    const LocalDateTime later(QDate(2025, 6, 1), 0, 0, 0);
    const Document c = d.copyWith("New", later);
    EXPECT_EQ(c.title, "New");
    EXPECT_EQ(c.updatedAt, later);
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(c.lastOpenedAt, d.lastOpenedAt);
    EXPECT_EQ(c.totalChunks, d.totalChunks);
    EXPECT_EQ(c.currentChunkIndex, d.currentChunkIndex);
    EXPECT_EQ(c.progressPercent, d.progressPercent);
    EXPECT_EQ(c.importedAt, d.importedAt);
}

TEST(TextChunk, RowForm)
{
    const TextChunk chunk { .id = std::nullopt, .documentId = 4, .chunkIndex = 2, .text = "Call me Ishmael." };
    const SqlRow row = chunk.toMap();
    // As with a document, the id column is left out while the chunk has no id.
    EXPECT_EQ(row.columns(),
              QStringList({ "document_id", "chunk_index", "text", "audio_cache_path", "duration_ms", "language" }));
    const TextChunk back = TextChunk::fromMap(row);
    EXPECT_EQ(back.text, chunk.text);
    // A language that was not set comes back as an empty text, while the audio path and duration
    // come back as absent values.
    EXPECT_TRUE(back.language.isEmpty());
    TextChunk french = chunk;
    french.language = "fr";
    EXPECT_EQ(TextChunk::fromMap(french.toMap()).language, "fr");
    EXPECT_FALSE(back.audioCachePath.has_value());
    EXPECT_FALSE(back.durationMs.has_value());

    SqlRow bad = row;
    // Text is not converted to a number, even when it consists of digits.
    bad.insert("chunk_index", QString("2"));
    EXPECT_THROW(TextChunk::fromMap(bad), TypeError);
}

TEST(AppSettings, DefaultsAndRowForm)
{
    const SqlRow row = defaultSettingsRow();
    EXPECT_EQ(row.columns(),
              QStringList({ "selected_voice", "speech_rate", "theme", "cache_enabled", "font_size",
                            "sleep_timer_enabled", "sleep_timer_minutes" }));
    const AppSettings s = AppSettings::fromMap(row);
    // These values are what a user without stored settings gets, so a changed default has to be
    // changed here too.
    EXPECT_EQ(s.selectedVoice, "en_US-amy-medium");
    EXPECT_EQ(s.speechRate, 1.0);
    EXPECT_EQ(s.theme, "light");
    EXPECT_TRUE(s.cacheEnabled);
    EXPECT_EQ(s.fontSize, 18.0);
    EXPECT_FALSE(s.sleepTimerEnabled);
    EXPECT_EQ(s.sleepTimerMinutes, 15);
}

TEST(AppSettings, ReadsOldRowsAndOddValues)
{
    SqlRow row = defaultSettingsRow();
    // A row without these three columns must still load, with the defaults 18.0, false and 15 in
    // their place.
    row.remove("font_size");
    row.remove("sleep_timer_enabled");
    row.remove("sleep_timer_minutes");
    // The flag is not read as "anything but zero": 2 counts as false, even though the default is
    // true.
    row.insert("cache_enabled", qint64(2));
    row.insert("speech_rate", qint64(2));
    // A column that the settings do not know is ignored.
    row.insert("id", qint64(1));
    const AppSettings s = AppSettings::fromMap(row);
    EXPECT_EQ(s.fontSize, 18.0);
    EXPECT_FALSE(s.sleepTimerEnabled);
    EXPECT_EQ(s.sleepTimerMinutes, 15);
    EXPECT_FALSE(s.cacheEnabled);
    EXPECT_EQ(s.speechRate, 2.0);
}

TEST(AppSettings, CopyWithReplacesOnlyWhatIsGiven)
{
    AppSettings source;
    // Both values differ from the defaults (true and "light"), so a copy that started from fresh
    // settings instead of this source would be noticed.
    source.cacheEnabled = false;
    source.theme = "dark";
    const AppSettings same = source.copyWith();
    // Comparing the whole rows covers every stored setting at once, in a copy made with no
    // changes.
    EXPECT_EQ(same.toMap().entries(), source.toMap().entries());
    const AppSettings bigger = source.copyWith({ .fontSize = 20.0 });
    EXPECT_EQ(bigger.fontSize, 20.0);
    EXPECT_EQ(bigger.theme, "dark");
    EXPECT_FALSE(bigger.cacheEnabled);
    EXPECT_EQ(bigger.selectedVoice, source.selectedVoice);
}

TEST(StorageExceptions, TextForms)
{
    EXPECT_EQ(DatabaseInitializationException("Could not open").toString(),
              "DatabaseInitializationException: Could not open");
    // The cause is added in brackets only when one is given, and it keeps its own type name.
    EXPECT_EQ(DatabaseInitializationException("Could not open", "Exception: disk").toString(),
              "DatabaseInitializationException: Could not open (caused by: Exception: disk)");
    EXPECT_EQ(DatabaseWriteException("Write operation failed: x.", "SqliteException: full").toString(),
              "DatabaseWriteException: Write operation failed: x. (caused by: SqliteException: full)");
    EXPECT_EQ(DocumentNotFoundException(42).toString(), "DocumentNotFoundException: No document found with id 42");
    // An exception from the standard library carries no name of its own here, so it is written
    // like the program's plain Exception.
    EXPECT_EQ(textOf(std::runtime_error("boom")), "Exception: boom");
    EXPECT_EQ(Exception("boom").toString(), "Exception: boom");
}
