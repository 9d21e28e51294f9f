// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_search_filter.h"
#include "library/library_sorter.h"
#include "library/title_validator.h"
#include "playback/chunk_window_calculator.h"
#include "support/coro_helpers.h"
#include "providers/display_format.h"

#include <gtest/gtest.h>

namespace {

// Checks the helpers that choose which chunks to load, order and search the library, validate
// titles and format dates, progress and import stages. They are called directly with plain values,
// and this fixed time is passed in wherever the current time matters, so the results do not depend
// on the clock. Documents are built with doc and compared by title. Two shortcuts are held against
// the full operation they replace: insertionIndex against sorting again, and narrows against
// filtering the whole library.
const LocalDateTime Now(QDate(2026, 12, 14), 12, 0, 0);

// Without a third argument the document counts as never opened. The update time simply equals the
// import time.
Document doc(const QString &title, const LocalDateTime &importedAt, std::optional<LocalDateTime> lastOpenedAt = {})
{
    return Document { .title = title, .importedAt = importedAt, .updatedAt = importedAt, .lastOpenedAt = lastOpenedAt };
}

// Lists are compared by title alone, so the titles within one test have to differ for a swap to be
// noticed.
QStringList titles(const QList<Document> &documents)
{
    QStringList result;
    for (const Document &d : documents)
        result << d.title;
    return result;
}

// Both ends are included: range(40, 59) has 20 entries.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> r;
    for (qint64 i = first; i <= last; ++i)
        r << i;
    return r;
}

} // namespace

TEST(ChunkWindowCalculator, Windows)
{
    struct Case
    {
        qint64 current, total;
        QList<qint64> expected;
    };
    // The window is 20 wide, begins 10 before the current chunk and is shifted to stay within the
    // document. For 50 of 100 it is 40 to 59. For 95 it would be 85 to 104, so it moves back to 80
    // to 99. For 3 of 21 it would begin below zero, so it is 0 to 19. A document of at most 20
    // chunks is taken whole, and a current value equal to the total is accepted.
    const Case cases[] = {
        { 0, 0, {} },
        { 7, 12, range(0, 11) },
        { 5, 100, range(0, 19) },
        { 50, 100, range(40, 59) },
        { 95, 100, range(80, 99) },
        { 100, 100, range(80, 99) },
        { 3, 21, range(0, 19) },
        { 15, 21, range(1, 20) },
        { 0, 1, { 0 } },
        { 20, 20, range(0, 19) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChunkWindowCalculator::getWindow(c.current, c.total), c.expected) << c.current << "/" << c.total;
}

TEST(LibrarySorter, MostRecentActivityFirstSoANewImportIsOnTop)
{
    // What counts is the last opening, or the import if there was none. In days before now the
    // documents stand at 30, 7, 0, 1 and 365, so "never, old" comes before the one read a year
    // ago.
    const QList<Document> input {
        doc("never, old", Now.addDays(-30)),
        doc("read last week", Now.addDays(-60), Now.addDays(-7)),
        doc("never, today", Now),
        doc("read yesterday", Now.addDays(-90), Now.addDays(-1)),
        doc("read a year ago", Now.addDays(-400), Now.addDays(-365)),
    };
    EXPECT_EQ(titles(LibrarySorter().sort(input)),
              QStringList({ "never, today", "read yesterday", "read last week", "never, old", "read a year ago" }));
    EXPECT_EQ(titles(input).first(), "never, old"); // the given list is not changed
}

TEST(LibrarySearchFilter, CaseInsensitiveSubstringQueryTakenAsTyped)
{
    const QList<Document> input { doc("moby dick", Now), doc("Dickens Letters", Now), doc("Walden", Now) };
    LibrarySearchFilter filter;
    EXPECT_EQ(titles(filter.filter(input, "DICK")), QStringList({ "moby dick", "Dickens Letters" }));
    EXPECT_EQ(titles(filter.filter(input, "dick ")), QStringList()); // the title ends with the word
    EXPECT_EQ(titles(filter.filter(input, "")), titles(input));
    EXPECT_EQ(titles(filter.filter(input, "y d")), QStringList({ "moby dick" }));
}

// One more document goes where sorting the whole list again would put it.
TEST(LibrarySorter, InsertionIndexKeepsLibraryOrder)
{
    // The sorted list stands at one minute, one day and 30 days before now.
    const QList<Document> sorted = LibrarySorter().sort({
        doc("never, today", Now.addMicroseconds(-60'000'000)),
        doc("read yesterday", Now.addDays(-90), Now.addDays(-1)),
        doc("never, old", Now.addDays(-30)),
    });
    struct Case
    {
        Document added;
        qsizetype expected;
    };
    // Two days ago falls between one day and 30 days, hence index 2; 365 days is older than the
    // whole list, hence 3, the end. On equal times the new document goes in front of the one
    // already there.
    const Case cases[] = {
        { doc("imported now", Now), 0 },
        { doc("read now, imported long ago", Now.addDays(-500), Now), 0 },
        { doc("same time as the newest", Now.addMicroseconds(-60'000'000)), 0 },
        { doc("imported two days ago", Now.addDays(-2)), 2 },
        { doc("read a year ago", Now.addDays(-400), Now.addDays(-365)), 3 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LibrarySorter().insertionIndex(sorted, c.added), c.expected) << c.added.title.toStdString();
        QList<Document> inserted = sorted;
        inserted.insert(c.expected, c.added);
        // Sorting again must leave the new document where it was inserted. For the equal times
        // this also needs a sort that does not swap equals.
        EXPECT_EQ(titles(LibrarySorter().sort(inserted)).indexOf(c.added.title), c.expected);
    }
    EXPECT_EQ(LibrarySorter().insertionIndex({}, doc("alone", Now)), 0);
}

// The search compares most titles in place; whichever way a title goes, it matches exactly when
// its lower-case form holds the lower-case query.
TEST(LibrarySearchFilter, MatchesAsTheLowerCaseFormsDo)
{
    const QStringList names { "Moby Dick", "MOBY-DICK", "Émile ou De l'éducation",
                              "ÉMILE",     "İstanbul",  "Temperature 300 \u212A",
                              "Straße",    "STRASSE",   "Ωμέγα",
                              "a\tb",      "",          "Dick " };
    // The Kelvin sign U+212A lower-cases to a plain "k", so it finds "Moby Dick" as well, and "k"
    // finds the temperature title. "ß" stays as it is in lower case, so "ss" finds "STRASSE" but
    // not "Straße".
    const QStringList queries { "dick", "DICK", "mob", "émile", "ÉM", "i",     "k", "\u212A",
                                "ß",    "ss",   "ω",   "\t",    " ",  "dick ", "x" };
    QList<Document> library;
    for (const QString &title : names)
        library << doc(title, Now);
    LibrarySearchFilter filter;
    for (const QString &query : queries) {
        // The expectation is worked out the plain way, by lower-casing both sides, and keeps the
        // order of the names because the filter must not reorder.
        QStringList expected;
        for (const QString &title : names) {
            if (title.toLower().contains(query.toLower()))
                expected << title;
        }
        EXPECT_EQ(titles(filter.filter(library, query)), expected) << query.toStdString();
    }
}

// Narrowing is what lets a keystroke search only the rows shown; a wrong "yes" would hide matches.
TEST(LibrarySearchFilter, NarrowsOnlyWhenEveryMatchOfTheNewQueryMatchedTheOld)
{
    struct Case
    {
        QString previous, query;
        bool narrows;
    };
    // The answer is yes when the new query contains the old one, ignoring case, wherever the
    // addition stands: "by" to "moby" grows at the front. From an empty query the answer is no,
    // although nothing would be hidden; a no only costs a search of the whole library.
    const Case cases[] = {
        { "mo", "mob", true },    { "mob", "MOBY", true },  { "by", "moby", true },  { "moby", "mob", false },
        { "", "m", false },       { "mob", "", false },     { "mob", "mab", false }, { "dick", "dick ", true },
        { "Émi", "émile", true }, { "a b", "a  b", false },
    };
    LibrarySearchFilter filter;
    const QList<Document> library { doc("Moby Dick", Now), doc("Émile", Now), doc("a  b", Now), doc("Mab", Now) };
    for (const Case &c : cases) {
        EXPECT_EQ(filter.narrows(c.previous, c.query), c.narrows)
            << c.previous.toStdString() << " -> " << c.query.toStdString();
        // After a yes, filtering the earlier matches must give the same rows as filtering the
        // whole library. After a no that is not promised, so it is not compared.
        if (c.narrows) {
            const QList<Document> previous = filter.filter(library, c.previous);
            EXPECT_EQ(titles(filter.filter(previous, c.query)), titles(filter.filter(library, c.query)));
        }
    }
}

TEST(TitleValidator, LengthInCodeUnits)
{
    TitleValidator validator;
    EXPECT_FALSE(validator.isValid(""));
    // Nothing is trimmed before measuring, so a single space is a valid title. The accepted
    // lengths are 1 to 255.
    EXPECT_TRUE(validator.isValid(" "));
    EXPECT_TRUE(validator.isValid(QString(255, 'a')));
    EXPECT_FALSE(validator.isValid(QString(256, 'a')));
    // Only the two surrogates meeting in the middle form a pair, so this is 255 code points but
    // 256 units. Counting code points would let it through.
    EXPECT_FALSE(validator.isValid(QString(128, QChar(0xD83D)) + QString(128, QChar(0xDE00)))); // 256 units
}

TEST(DisplayFormat, RelativeDatesAndRoundedProgress)
{
    struct Case
    {
        LocalDateTime date;
        QString expected;
    };
    // Thirty hours before noon on the 14th is 6:00 on the 13th, hence "Yesterday". Older dates and
    // future ones are written day/month/year without leading zeros.
    const Case cases[] = {
        { Now.addMicroseconds(-3'600'000'000LL), "Today" },
        { Now.addMicroseconds(-30 * 3'600'000'000LL), "Yesterday" },
        { Now.addDays(-2), "2 days ago" },
        { Now.addDays(-6), "6 days ago" },
        { Now.addDays(-8), "6/12/2026" },
        { LocalDateTime(QDate(2025, 3, 5), 9, 0, 0), "5/3/2025" },
        { Now.addDays(3), "17/12/2026" }, // a clock that went back never reads "-3 days ago"
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayFormat::relativeDate(c.date, Now), c.expected) << c.date.toIsoText().toStdString();

    // A half goes up; rounding halves to the even number would give 42.
    EXPECT_EQ(DisplayFormat::roundedPercent(42.5), 43);
    EXPECT_EQ(DisplayFormat::roundedPercent(42.49), 42);
    EXPECT_EQ(DisplayFormat::roundedPercent(0.0), 0);
    EXPECT_EQ(DisplayFormat::roundedPercent(100.0), 100);
}

TEST(DisplayFormat, ImportStageLabels)
{
    // No stage at all is a valid input and has its own label.
    EXPECT_EQ(DisplayFormat::importStageLabel(std::nullopt), "Preparing...");
    // The loop goes through this table and not the enum, so a new ImportStage is tested only once
    // it has a row here.
    const std::pair<ImportStage, QString> table[] = {
        { ImportStage::picking, "Selecting file..." },   { ImportStage::validating, "Validating file..." },
        { ImportStage::copying, "Copying file..." },     { ImportStage::extracting, "Extracting text..." },
        { ImportStage::chunking, "Processing text..." }, { ImportStage::saving, "Saving to library..." },
        { ImportStage::complete, "Import complete!" },   { ImportStage::error, "Import failed" },
    };
    for (const auto &[stage, label] : table)
        EXPECT_EQ(DisplayFormat::importStageLabel(stage), label);
}
