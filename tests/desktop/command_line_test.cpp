// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class CommandLineTest : public ::testing::Test
{
protected:
    CommandLineTest()
    {
        for (const QString &name : { "book.txt", "notes:2024.txt", "two words.pdf" }) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("text");
        }
        QDir(dir.path()).mkdir("folder");
    }

    CommandLine parse(QStringList arguments) const
    {
        arguments.prepend("quillwave");
        return CommandLine::parse(arguments, dir.path());
    }
    QString in(const QString &name) const { return QDir::cleanPath(dir.filePath(name)); }

    QTemporaryDir dir;
};

} // namespace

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
    EXPECT_TRUE(CommandLine::versionText().startsWith("Quillwave " QUILLWAVE_VERSION));
}

TEST_F(CommandLineTest, PathsAndFileUrlsBecomeAbsoluteFilesInOrder)
{
    const QString url = QUrl::fromLocalFile(in("two words.pdf")).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(url.contains("%20")); // a launcher's %U percent-encodes
    const CommandLine line = parse({ "book.txt", url, in("book.txt"), "./notes:2024.txt", "notes:2024.txt",
                                     "file://" + in("two words.pdf") });
    EXPECT_EQ(line.action, CommandLine::Action::run);
    // A file given twice is imported once, also as a URL typed without percent-encoding;
    // "notes:2024.txt" is a file, not a URL.
    EXPECT_EQ(line.files, (QStringList { in("book.txt"), in("two words.pdf"), in("notes:2024.txt") }));
    EXPECT_TRUE(line.warnings.isEmpty()) << line.warnings.join('\n').toStdString();
}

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
