// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_info.h"

#include <QFile>
#include <QVariantMap>
#include <flite/flite_version.h>
#include <mpv/client.h>
#include <poppler/cpp/poppler-version.h>
#include <sqlite3.h>
#include <zip.h>

#ifndef QUILLWAVE_QCORO_VERSION
#error "QUILLWAVE_QCORO_VERSION comes from QCoro's CMake package"
#endif

namespace {

// Supplies the names, versions, licences and descriptions of the program's components and puts
// together their licence texts from files on the system. The two component lists are built afresh
// on each call and no state is kept between calls. toVariantList turns a list into maps that QML
// can read, while licenceTextOf searches the lists by name and hands the match to licenceText.
// Both the component texts and the program's own text go through filesText, which puts a sentence
// in place of a file it cannot open.
QString mpvClientVersion()
{
    // The client API packs major and minor into one number.
    const unsigned long version = mpv_client_api_version();
    // The major number sits above the low 16 bits and the minor number within them: 131075
    // (0x20003) gives 2 and 3, shown as "client API 2.3".
    return QStringLiteral("client API %1.%2").arg(version >> 16).arg(version & 0xffff);
}

// Where Debian keeps each package's copyright file and the full texts of the common licences.
const QString DocFolder = QStringLiteral("/usr/share/doc/");
const QString CommonLicences = QStringLiteral("/usr/share/common-licenses/");

} // namespace

// The macro has to expand to a quoted string, since QStringLiteral builds its text at compile
// time; a bare 1.2 would not compile.
QString AboutInfo::appVersion()
{
    return QStringLiteral(QUILLWAVE_VERSION);
}

// The versions here are fixed when the program is built: Flite's comes from its header, the others
// are written out by hand and must be edited when the bundled engine or data changes. Each name
// doubles as the key licenceTextOf searches for, so it must be unique across this list and
// libraries(); with a duplicate, the first match would win.
QList<AboutInfo::Component> AboutInfo::speechComponents()
{
    // Values are matched to Component's fields by position. The first five are all strings, so the
    // compiler would not notice two of them swapped.
    return {
        { QStringLiteral("Flite"),
          QStringLiteral(FLITE_PROJECT_VERSION),
          QStringLiteral("BSD-style Flite licence"),
          QStringLiteral("The small speech engine from Carnegie Mellon University behind the four built-in English "
                         "voices (US English male and female, Scottish English male, and a plainer US English "
                         "male). Always available, it runs entirely on this computer."),
          QStringLiteral("https://github.com/festvox/flite"),
          { DocFolder + QStringLiteral("libflite1/copyright") } },
        { QStringLiteral("Sherpa-ONNX"),
          QStringLiteral("1.13.2"),
          QStringLiteral("Apache License 2.0"),
          QStringLiteral("On-device speech engine, with ONNX Runtime, that runs the Piper voices you add in the "
                         "settings. Nothing is sent over the network."),
          QStringLiteral("https://github.com/k2-fsa/sherpa-onnx"),
          { CommonLicences + QStringLiteral("Apache-2.0") } },
        { QStringLiteral("Piper voices"),
          QStringLiteral("added by you"),
          QStringLiteral("Each voice's own licence"),
          QStringLiteral("Neural voices in Piper's format (NAME.onnx with NAME.onnx.json) that you add yourself. "
                         "None is packaged with Quillwave; each voice comes with its own licence, which its "
                         "download page states."),
          QStringLiteral("https://github.com/rhasspy/piper"),
          {} },
        { QStringLiteral("eSpeak NG"),
          QStringLiteral("bundled data"),
          QStringLiteral("GNU General Public License v3.0"),
          QStringLiteral("The pronunciation data Piper voices use to turn text into phonemes before the neural "
                         "model speaks them."),
          QStringLiteral("https://github.com/espeak-ng/espeak-ng"),
          { DocFolder + QStringLiteral("espeak-ng-data/copyright"), CommonLicences + QStringLiteral("GPL-3") } },
    };
}

// Apart from QCoro's, which the build passes in, these versions are asked of the libraries at run
// time. They therefore name the library actually loaded, which can be newer than the headers the
// program was compiled with.
QList<AboutInfo::Component> AboutInfo::libraries()
{
    return {
        { QStringLiteral("Qt"),
          QString::fromLatin1(qVersion()),
          QStringLiteral("GNU LGPL v3.0"),
          QStringLiteral("The user-interface toolkit the whole program is built with: windows, Material controls, "
                         "Qt Quick and the event loop."),
          QStringLiteral("https://code.qt.io/cgit/qt/qtbase.git/"),
          { DocFolder + QStringLiteral("libqt6core6/copyright"), CommonLicences + QStringLiteral("LGPL-3") } },
        { QStringLiteral("libmpv"),
          mpvClientVersion(),
          QStringLiteral("GNU GPL v2.0 or later"),
          QStringLiteral("Plays the synthesized audio files, with speed control and position reporting."),
          QStringLiteral("https://github.com/mpv-player/mpv"),
          { DocFolder + QStringLiteral("libmpv2/copyright"), CommonLicences + QStringLiteral("GPL-2") } },
        { QStringLiteral("SQLite"),
          QString::fromLatin1(sqlite3_libversion()),
          QStringLiteral("Public Domain"),
          QStringLiteral("Provides the local database for documents, text chunks and reading positions."),
          QStringLiteral("https://www.sqlite.org/"),
          { DocFolder + QStringLiteral("libsqlite3-0/copyright") } },
        { QStringLiteral("QCoro"),
          QStringLiteral(QUILLWAVE_QCORO_VERSION),
          QStringLiteral("MIT License"),
          QStringLiteral("Coroutines over Qt's signals and tasks, so the models can update step by step and the "
                         "screens observe and redraw on every change."),
          QStringLiteral("https://github.com/qcoro/qcoro"),
          { DocFolder + QStringLiteral("libqcoro6core0/copyright") } },
        { QStringLiteral("poppler"),
          QString::fromStdString(poppler::version_string()),
          QStringLiteral("GNU GPL v2.0 or later"),
          QStringLiteral("Extracts the text content of imported PDF documents."),
          QStringLiteral("https://poppler.freedesktop.org/"),
          { DocFolder + QStringLiteral("libpoppler-cpp0v5/copyright"), CommonLicences + QStringLiteral("GPL-2") } },
        { QStringLiteral("libzip"),
          QString::fromLatin1(zip_libzip_version()),
          QStringLiteral("BSD 3-Clause License"),
          QStringLiteral("Reads the ZIP container of .docx and .epub files."),
          QStringLiteral("https://libzip.org/"),
          { DocFolder + QStringLiteral("libzip4/copyright") } },
        { QStringLiteral("Qt Widgets (QFileDialog)"),
          QString::fromLatin1(qVersion()),
          QStringLiteral("GNU LGPL v3.0"),
          QStringLiteral("Lets the user pick documents to import from the file system (or the desktop's own "
                         "dialog, through its file chooser portal, where one runs)."),
          QStringLiteral("https://code.qt.io/cgit/qt/qtbase.git/"),
          { DocFolder + QStringLiteral("libqt6widgets6/copyright"), CommonLicences + QStringLiteral("LGPL-3") } },
    };
}

// The keys are what QML looks up by name, so renaming one here breaks its readers without a
// compile error. The licence file paths are left out; QML gets the texts themselves through
// licenceTextOf.
QVariantList AboutInfo::toVariantList(const QList<Component> &components)
{
    QVariantList list;
    for (const Component &c : components)
        list.append(QVariantMap { { QStringLiteral("name"), c.name },
                                  { QStringLiteral("version"), c.version },
                                  { QStringLiteral("licence"), c.licence },
                                  { QStringLiteral("description"), c.description },
                                  { QStringLiteral("sourceUrl"), c.sourceUrl } });
    return list;
}

namespace {

// Gives one part per path, in the order of the list, so a file that cannot be opened still leaves
// a visible trace. An empty list would give an empty string, which is why licenceText handles that
// case before calling.
QString filesText(const QStringList &files, const QString &sourceUrl)
{
    QStringList parts;
    for (const QString &path : files) {
        QFile file(path);
        // Passing the path and the contents to a single arg call matters: both places are filled
        // in one pass, so a "%1" or "%2" inside a licence text stays as it is. Trimming removes
        // the file's own blank edges, leaving the spacing to the separators.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            parts << QStringLiteral("%1\n\n%2").arg(path, QString::fromUtf8(file.readAll()).trimmed());
        else
            parts << QStringLiteral("%1 is not on this system; the licence is stated at %2").arg(path, sourceUrl);
    }
    // Two blank lines part one file from the next, against a single one between a path and its
    // text, so the boundaries stay visible.
    return parts.join(QStringLiteral("\n\n\n"));
}

} // namespace

QString AboutInfo::licenceText(const Component &component)
{
    // A component without files, such as the Piper voices, is answered with one sentence made from
    // its name, licence and source.
    if (component.licenceFiles.isEmpty())
        return QStringLiteral("%1: %2. See %3").arg(component.name, component.licence, component.sourceUrl);
    return filesText(component.licenceFiles, component.sourceUrl);
}

QString AboutInfo::programLicenceText()
{
    // The notice is part of the program, so it is shown even when the GPL-3 file cannot be opened;
    // only the full text after it is then replaced by a sentence.
    return QStringLiteral("Quillwave is free software: you can redistribute it and/or modify it under the terms of "
                          "the GNU General Public License as published by the Free Software Foundation, either "
                          "version 3 of the License, or (at your option) any later version.\n\n")
        + filesText({ CommonLicences + QStringLiteral("GPL-3") }, QStringLiteral("https://www.gnu.org/licenses/"));
}

QString AboutInfo::licenceTextOf(const QString &name) const
{
    // The program itself is in neither component list, so its name has to be checked before the
    // search.
    if (name == QLatin1String("Quillwave"))
        return programLicenceText();
    // The comparison is exact, including case. The joined list is a temporary that lives until the
    // loop is left, so the reference stays valid while licenceText uses it.
    for (const Component &component : speechComponents() + libraries())
        if (component.name == name)
            return licenceText(component);
    // An unknown name gives an empty string, not an error.
    return {};
}
