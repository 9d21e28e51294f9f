// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include "providers/about_info.h"
#include "utils/local_file_name.h"
#include "utils/speed_validator.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

namespace {

// Turns the argument list into a CommandLine value that says what to do, and holds the texts for
// help and version. earlyAnswer() scans the raw arguments for help or version only, while parse()
// reads the full list and settles on one action. Both use the same two name lists, so a spelling
// added here is known to both. In parse(), help and version come first, then export, then files to
// import. A bad option ends in an error, but a bad file only adds a warning.
const QStringList HelpNames { QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all"),
                              QStringLiteral("?") };
const QStringList VersionNames { QStringLiteral("v"), QStringLiteral("version") };

// Joined as text, never through QDir or QFileInfo: the path may hold escaped bytes, which Qt's file
// classes would encode as UTF-8.
QString absolutePath(const QString &workingFolder, const QString &path)
{
    // With no working folder a relative path stays relative. Otherwise "../b.txt" in "/home/a"
    // becomes "/home/b.txt", worked out on the text alone, so symbolic links are not resolved.
    if (path.startsWith(QLatin1Char('/')) || workingFolder.isEmpty())
        return QDir::cleanPath(path);
    return QDir::cleanPath(workingFolder + QLatin1Char('/') + path);
}

// An argument read as a URL. One typed with a name's raw bytes ("file:///caf\xE9.txt") has them
// percent-encoded first, as a URL keeps bytes that are no UTF-8.
QUrl urlOf(const QString &argument)
{
    if (!LocalFileName::hasEscapedBytes(argument))
        return QUrl(argument);
    QByteArray encoded;
    for (const char byte : LocalFileName::toBytes(argument)) {
        // ASCII bytes pass unchanged, so ":", "/" and existing "%" escapes keep their meaning. Any
        // other byte is at least 0x80 and so always gives two hex digits: 0xE9 becomes "%E9".
        if (static_cast<unsigned char>(byte) < 0x80)
            encoded += byte;
        else
            encoded += '%' + QByteArray::number(static_cast<unsigned char>(byte), 16).toUpper();
    }
    return QUrl::fromEncoded(encoded);
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments, const QString &workingFolder)
{
    QCommandLineParser parser;
    // Makes "-export" mean the same as "--export", instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are plain options, read with parse(), because the parser's process() would
    // print and end the program itself.
    const QCommandLineOption help(HelpNames);
    const QCommandLineOption version(VersionNames);
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption exportOption(QStringLiteral("export"), QString(), QStringLiteral("file"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("file"));
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("format"));
    const QCommandLineOption voiceOption(QStringLiteral("voice"), QString(), QStringLiteral("id"));
    const QCommandLineOption speedOption(QStringLiteral("speed"), QString(), QStringLiteral("speed"));
    parser.addOptions({ exportOption, outputOption, formatOption, voiceOption, speedOption });
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to import"),
                                 QStringLiteral("[file...]"));

    CommandLine result;
    // The program's name is always first; a list without it is padded so that no file is lost.
    if (!parser.parse(arguments.isEmpty() ? QStringList { QStringLiteral("quillwave") } : arguments)) {
        result.action = Action::error;
        result.error = parser.errorText();
        return result;
    }
    // Help wins when both are given, and either one wins over missing or misplaced export options.
    // An unknown option has already been refused above.
    if (parser.isSet(help)) {
        result.action = Action::help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = Action::version;
        return result;
    }

    const bool exportOnly = parser.isSet(outputOption) || parser.isSet(formatOption) || parser.isSet(voiceOption)
        || parser.isSet(speedOption);
    if (parser.isSet(exportOption)) {
        // Also overrides an action already set to exportBook, so a late refusal is still an error,
        // although the export fields may be filled by then.
        const auto refuse = [&result](const QString &error) {
            result.action = Action::error;
            result.error = error;
            return result;
        };
        if (!parser.isSet(outputOption))
            return refuse(QStringLiteral("--export needs --output OUT.m4b"));
        if (!parser.positionalArguments().isEmpty())
            return refuse(QStringLiteral("--export takes one document; other files were given"));
        result.action = Action::exportBook;
        result.exportFile = absolutePath(workingFolder, parser.value(exportOption));
        result.exportOutput = absolutePath(workingFolder, parser.value(outputOption));
        // An empty "--format=" counts as not given. The output name then decides: "Talk.OGG" gives
        // opus, and any other ending, or none, gives m4b. A format that is given is not compared
        // with the ending.
        QString format = parser.value(formatOption).toLower();
        if (format.isEmpty())
            format = result.exportOutput.endsWith(QLatin1String(".opus"), Qt::CaseInsensitive)
                    || result.exportOutput.endsWith(QLatin1String(".ogg"), Qt::CaseInsensitive)
                ? QStringLiteral("opus")
                : QStringLiteral("m4b");
        if (format != QLatin1String("m4b") && format != QLatin1String("opus"))
            return refuse(QStringLiteral("unknown format '%1' (m4b or opus)").arg(parser.value(formatOption)));
        result.exportFormat = format;
        result.exportVoice = parser.value(voiceOption);
        if (parser.isSet(speedOption)) {
            bool ok = false;
            const double speed = parser.value(speedOption).toDouble(&ok);
            if (!ok || !SpeedValidator::isValid(speed))
                return refuse(QStringLiteral("the speed must be one of 0.5, 0.75, 1.0 ... 3.0 (steps of 0.25)"));
            result.exportSpeed = speed;
        }
        return result;
    }
    // Reached only without --export, where these options would otherwise be silently ignored.
    if (exportOnly) {
        result.action = Action::error;
        result.error = QStringLiteral("--output, --format, --voice and --speed go with --export");
        return result;
    }

    // Every check goes by the path's bytes: a name that is no UTF-8 is a file like any other, and a
    // warning shows it readable.
    for (const QString &argument : parser.positionalArguments()) {
        QString path = absolutePath(workingFolder, argument);
        LocalFileName::Kind kind = LocalFileName::kindOf(path);
        // A launcher passes file:// URLs (%U) or paths (%F). A file of that name wins over a URL, so
        // that "notes:2024.txt" in the working folder is still a file.
        const QUrl url = urlOf(argument);
        // A plain "book.txt" has no scheme, and a one-letter scheme, as in "c:book.txt", is not
        // taken for a URL. Both go on to the missing-file warning.
        if (kind == LocalFileName::Kind::missing && url.isValid() && url.scheme().size() > 1) {
            if (!url.isLocalFile()) {
                result.warnings
                    << QStringLiteral("'%1': only local files can be imported").arg(LocalFileName::readable(argument));
                continue;
            }
            // The path and its kind are replaced together, so the checks below judge the file the
            // URL names.
            path = absolutePath(workingFolder, LocalFileName::fromUrl(url));
            kind = LocalFileName::kindOf(path);
        }
        if (kind == LocalFileName::Kind::missing) {
            result.warnings << QStringLiteral("'%1': no such file").arg(LocalFileName::readable(argument));
            continue;
        }
        if (kind == LocalFileName::Kind::folder) {
            result.warnings
                << QStringLiteral("'%1': is a folder, not a document").arg(LocalFileName::readable(argument));
            continue;
        }
        // "a.txt" and "./a.txt" clean to the same path and are listed once, at the first one's
        // place.
        if (!result.files.contains(path))
            result.files << path;
    }
    // The action is still run here, even when every argument was left out with a warning.
    return result;
}

// Takes the first match in the order typed, and passes over options it does not know, since Qt's
// own are still in the list. Nothing found leaves the decision to the later parse.
std::optional<CommandLine::Action> CommandLine::earlyAnswer(const QStringList &rawArguments)
{
    // Starts at 1 to skip the program's name. After "--" everything is a file name, even "-h".
    for (qsizetype i = 1; i < rawArguments.size(); ++i) {
        const QString &argument = rawArguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        // Strips one or two dashes, so "-help" and "--help" both match. The rest must match a name
        // in full: "--help=x" does not.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (HelpNames.contains(name))
            return Action::help;
        if (VersionNames.contains(name))
            return Action::version;
    }
    return std::nullopt;
}

QString CommandLine::helpText()
{
    // Written by hand, apart from the options declared in parse(), so a change to those options,
    // the formats or the exit statuses must be repeated here.
    return QStringLiteral("Usage: quillwave [OPTION...] [FILE...]\n"
                          "An offline read-aloud document library.\n"
                          "\n"
                          "Each FILE (a TXT, PDF, DOCX or EPUB document, as a path or a file:// URL) is imported into\n"
                          "the library. When Quillwave is already running, the files go to it and its window comes\n"
                          "forward; no second library is opened.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help       show this help and exit\n"
                          "  -v, --version    show the version and exit\n"
                          "  --export FILE --output OUT.m4b [--format m4b|opus] [--voice ID] [--speed S]\n"
                          "                   make an audiobook of FILE (imported first when it is not in the\n"
                          "                   library) without opening a window: AAC in M4B (the default) or\n"
                          "                   Opus, with its chapters; progress is shown on standard error\n"
                          "                   (exit status 0 when the file is written, 1 when it failed, 2 for\n"
                          "                   a wrong option or an unknown voice)\n"
                          "\n"
                          "Qt's own options (such as -platform) are accepted too.\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("Quillwave %1\n").arg(AboutInfo::appVersion());
}
