// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/file_validator.h"
#include "support/coro_helpers.h"

#include <gtest/gtest.h>

// Checks how the validator judges a path and size and how it splits file names, without touching
// any real file. The first test compares the index of the returned variant, so the order of its
// alternatives matters here. The second test pins the split at the last dot, which is why ".txt"
// and "archive.txt.zip" are unsupported in the first.
TEST(FileValidator, JudgesFormatFirstThenTheLargerLimit)
{
    struct Case
    {
        QString path;
        qint64 size;
        std::size_t expected; // index into FileValidationResult
    };
    constexpr std::size_t valid = 0, unsupported = 1, tooLarge = 2, exceedsMax = 3;
    // Both limits are inclusive: 104'857'600 bytes (100 * 1024 * 1024) still pass, and 524'288'000
    // (500 * 1024 * 1024) are still only too large. The 600 MB .rtf is unsupported because the
    // format is judged before the size.
    const Case cases[] = {
        { "/home/a/book.epub", 1000, valid },
        { "/home/a/Notes.TXT", 1000, valid },
        { "C:\\Users\\a\\Report.Pdf", 1000, valid },
        { "/home/a/letter.docx", 104'857'600, valid },
        { "/home/a/letter.docx", 104'857'601, tooLarge },
        { "/home/a/letter.docx", 200LL * 1024 * 1024, tooLarge },
        { "/home/a/letter.docx", 524'288'000, tooLarge },
        { "/home/a/letter.docx", 524'288'001, exceedsMax },
        { "/home/a/huge.rtf", 600LL * 1024 * 1024, unsupported },
        { "/home/a/.txt", 10, unsupported },
        { "/home/a/txt", 10, unsupported },
        { "/home/a.txt/readme", 10, unsupported },
        { "/home/a/archive.txt.zip", 10, unsupported },
    };
    const FileValidator validator;
    for (const Case &c : cases)
        EXPECT_EQ(validator.validateFile(c.path, c.size).index(), c.expected) << c.path.toStdString() << " " << c.size;
}

TEST(FileValidator, SplitsNamesAtTheLastDotButNotALeadingOne)
{
    EXPECT_EQ(FileValidator::extensionOf("Report.final.PDF"), ".PDF");
    EXPECT_EQ(FileValidator::baseNameOf("Report.final.PDF"), "Report.final");
    EXPECT_EQ(FileValidator::extensionOf(".txt"), "");
    EXPECT_EQ(FileValidator::baseNameOf(".txt"), ".txt");
    EXPECT_EQ(FileValidator::extensionOf("README"), "");
    EXPECT_EQ(FileValidator::baseNameOf("README"), "README");
    EXPECT_EQ(FileValidator::extensionOf("..epub"), ".epub");
    EXPECT_EQ(FileValidator::baseNameOf("..epub"), ".");
}
