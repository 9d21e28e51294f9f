// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "support/byte_named_file.h"
#include "utils/local_file_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Checks how program arguments become an action, a list of files to import and a list of warnings.
// The fixture fills a temporary folder with sample files and parses arguments as if the program
// had been started there, so relative names resolve inside it. Most tests go through that helper,
// while those that need another working folder or the early check for help and version call the
// static functions directly. File names are compared as cleaned absolute paths or, where a name is
// not UTF-8, as raw bytes.
class CommandLineTest : public ::testing::Test
{
protected:
    CommandLineTest()
    {
        // The names are chosen for their edge cases: a colon can be mistaken for the end of a URL
        // scheme, and a space is percent-encoded in a URL.
        for (const QString &name : { "book.txt", "notes:2024.txt", "two words.pdf" }) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("text");
        }
        QDir(dir.path()).mkdir("folder");
    }

    // Puts the program name in front, since the parser expects the list in the form of argv; tests
    // pass only what follows it.
    CommandLine parse(QStringList arguments) const
    {
        arguments.prepend("quillwave");
        return CommandLine::parse(arguments, dir.path());
    }
    // Gives the absolute, cleaned form in which the parser reports a file, so results can be
    // compared as plain strings.
    QString in(const QString &name) const { return QDir::cleanPath(dir.filePath(name)); }

    QTemporaryDir dir;
};

} // namespace

// Help is answered even when a file comes first, and one unknown option makes the whole line an
// error even beside a valid file.
TEST_F(CommandLineTest, AnswersHelpAndVersionAndRefusesUnknownOptions)
{
    const std::vector<std::pair<QStringList, CommandLine::Action>> cases {
        { {}, CommandLine::Action::run },
        { { "--help" }, CommandLine::Action::help },
        { { "-h" }, CommandLine::Action::help },
        { { "book.txt", "--help" }, CommandLine::Action::help },
        { { "--version" }, CommandLine::Action::version },
        { { "-v" }, CommandLine::Action::version },
        { { "--frobnicate" }, CommandLine::Action::error },
        { { "-x" }, CommandLine::Action::error },
        { { "book.txt", "--no-such-option" }, CommandLine::Action::error },
    };
    for (const auto &[arguments, action] : cases)
        EXPECT_EQ(parse(arguments).action, action) << arguments.join(' ').toStdString();

    const CommandLine unknown = parse({ "--frobnicate" });
    EXPECT_TRUE(unknown.error.contains("frobnicate")) << unknown.error.toStdString();
    EXPECT_TRUE(unknown.files.isEmpty());
    EXPECT_TRUE(CommandLine::helpText().startsWith("Usage: quillwave"));
    // The two literals are joined at compile time, so the version macro has to expand to a string
    // literal.
    EXPECT_TRUE(CommandLine::versionText().startsWith("Quillwave " QUILLWAVE_VERSION));
}

TEST_F(CommandLineTest, PathsAndFileUrlsBecomeAbsoluteFilesInOrder)
{
    const QString url = QUrl::fromLocalFile(in("two words.pdf")).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(url.contains("%20")); // a launcher's %U percent-encodes
    // Six arguments name three files. The plain and absolute "book.txt" are one, the encoded and
    // unencoded URLs are one, and so are the two spellings of the notes file. The result keeps the
    // order in which each file first appeared.
    const CommandLine line = parse(
        { "book.txt", url, in("book.txt"), "./notes:2024.txt", "notes:2024.txt", "file://" + in("two words.pdf") });
    EXPECT_EQ(line.action, CommandLine::Action::run);
    // A file given twice is imported once, also as a URL typed without percent-encoding;
    // "notes:2024.txt" is a file, not a URL.
    EXPECT_EQ(line.files, (QStringList { in("book.txt"), in("two words.pdf"), in("notes:2024.txt") }));
    EXPECT_TRUE(line.warnings.isEmpty()) << line.warnings.join('\n').toStdString();
}

// Five arguments give one file and four warnings, the warnings in argument order. Unusable
// arguments do not turn the line into an error: the action stays run, so the good file is still
// imported.
TEST_F(CommandLineTest, WhatCannotBeImportedIsLeftOutWithAReason)
{
    const CommandLine line
        = parse({ "missing.txt", "folder", "https://example.org/a.pdf", "book.txt", "file:///no/such/file.txt" });
    EXPECT_EQ(line.action, CommandLine::Action::run);
    EXPECT_EQ(line.files, QStringList { in("book.txt") });
    ASSERT_EQ(line.warnings.size(), 4);
    EXPECT_TRUE(line.warnings[0].contains("no such file"));
    EXPECT_TRUE(line.warnings[1].contains("folder"));
    EXPECT_TRUE(line.warnings[2].contains("only local files"));
    EXPECT_TRUE(line.warnings[3].contains("no such file"));
}

TEST_F(CommandLineTest, NamesThatAreNoUtf8NameTheirFiles)
{
    // Written on an older system in Latin-1: "café.txt", and "résumé.txt" in a folder "déjà".
    const QByteArray root = QFile::encodeName(dir.path());
    // A hexadecimal escape swallows every hex digit after it. These literals work because a dot,
    // "j" or "s" follows the byte; a name with a letter from a to f there would need the literal
    // split in two.
    const QByteArray cafe = root + "/caf\xE9.txt";
    const QByteArray folder = root + "/d\xE9j\xE0";
    const QByteArray resume = folder + "/r\xE9sum\xE9.txt";
    ASSERT_FALSE(writeByteNamedFile(cafe, "text").isEmpty());
    // Created with the system call so that the folder gets exactly these bytes as its name. The
    // owner needs write and search permission for the file made inside it next.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_FALSE(writeByteNamedFile(resume, "text").isEmpty());

    // Pairs one way of writing a name, and the folder it is resolved against, with the exact bytes
    // of the file it must find.
    struct Case
    {
        const char *what;
        QString argument;
        QString workingFolder;
        QByteArray file;
    };
    // In the percent-encoded case slashes are left as they are and the byte E9 becomes %E9, so the
    // URL keeps its path structure.
    const Case cases[] = {
        { "a path relative to the working folder", LocalFileName::fromBytes("caf\xE9.txt"), dir.path(), cafe },
        { "an absolute path", LocalFileName::fromBytes(cafe), dir.path(), cafe },
        { "a launcher's URL, the byte percent-encoded", QString::fromLatin1("file://" + cafe.toPercentEncoding("/")),
          dir.path(), cafe },
        { "a URL typed with the raw byte", LocalFileName::fromBytes("file://" + cafe), dir.path(), cafe },
        { "a working folder that is no UTF-8", LocalFileName::fromBytes("r\xE9sum\xE9.txt"),
          LocalFileName::fromBytes(folder), resume },
    };
    for (const Case &c : cases) {
        // Bypasses the fixture's helper because the last case needs a working folder other than
        // the usual one.
        const CommandLine line = CommandLine::parse({ "quillwave", c.argument }, c.workingFolder);
        EXPECT_TRUE(line.warnings.isEmpty()) << c.what << ": " << line.warnings.join('\n').toStdString();
        ASSERT_EQ(line.files.size(), 1) << c.what;
        // Compared as bytes, since these names have no valid UTF-8 form to compare as text.
        EXPECT_EQ(LocalFileName::toBytes(line.files[0]), c.file) << c.what;
    }

    // What Qt's lossy decoding of argv would have passed (U+FFFD for the byte) names no file; a
    // missing name and a folder are told apart by their bytes too, and shown readable.
    const CommandLine line = parse(
        { QString::fromLocal8Bit(cafe), LocalFileName::fromBytes("gon\xE9.txt"), LocalFileName::fromBytes(folder) });
    EXPECT_TRUE(line.files.isEmpty());
    ASSERT_EQ(line.warnings.size(), 3);
    EXPECT_TRUE(line.warnings[0].contains("no such file"));
    // The byte E9 is shown as the Latin-1 letter é, so the message is readable although the name
    // is not valid UTF-8.
    EXPECT_EQ(line.warnings[1], u"'gon\u00E9.txt': no such file"_qs);
    EXPECT_TRUE(line.warnings[2].startsWith(u"'%1/d\u00E9j\u00E0': is a folder"_qs.arg(dir.path())))
        << line.warnings[2].toStdString();
}

// An empty result means that there is nothing to answer yet and the start goes on. The window
// system's own option and its value, "-platform offscreen", must be passed over without hiding a
// later "--version" and without counting as an answer themselves.
TEST_F(CommandLineTest, HelpAndVersionAreSeenBeforeTheWindowSystemStarts)
{
    const std::vector<std::pair<QStringList, std::optional<CommandLine::Action>>> cases {
        { { "quillwave", "--help" }, CommandLine::Action::help },
        { { "quillwave", "-platform", "offscreen", "--version" }, CommandLine::Action::version },
        { { "quillwave", "book.txt" }, std::nullopt },
        { { "quillwave", "-platform", "offscreen" }, std::nullopt },
        // After "--" everything is a file, even one named like an option.
        { { "quillwave", "--", "--help" }, std::nullopt },
    };
    for (const auto &[arguments, action] : cases)
        EXPECT_EQ(CommandLine::earlyAnswer(arguments), action) << arguments.join(' ').toStdString();
}
