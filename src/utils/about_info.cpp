// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_info.h"

#include <QVariantMap>
#include <mpv/client.h>
#include <poppler/cpp/poppler-version.h>
#include <sqlite3.h>
#include <zip.h>

#ifndef QUILLWAVE_QCORO_VERSION
#error "QUILLWAVE_QCORO_VERSION comes from QCoro's CMake package"
#endif

namespace {

// Describes the third-party components the program credits and turns those descriptions into
// generic variants. Two builders return lists in the order written: the speech components carry
// literal versions, while the libraries are mostly asked for theirs as the program runs.
// toVariantList() accepts either list and produces maps with string keys, which a reader can use
// without knowing the Component type. No state is kept, so the calls may come in any order.
QString mpvClientVersion()
{
    // The client API packs major and minor into one number.
    const unsigned long version = mpv_client_api_version();
    // For example 0x00020003 shifts down to 2 and masks to 3, giving "client API 2.3".
    return QStringLiteral("client API %1.%2").arg(version >> 16).arg(version & 0xffff);
}

} // namespace

QList<AboutInfo::Component> AboutInfo::speechComponents()
{
    // The values fill Component by position: name, version, licence, description, source address.
    // They are all strings, so two swapped values would still compile. The versions here are plain
    // text that nothing checks against the bundled parts; replacing a part means editing its entry
    // by hand.
    return {
        { QStringLiteral("Sherpa-ONNX"), QStringLiteral("1.13.2"), QStringLiteral("Apache License 2.0"),
          QStringLiteral("On-device speech synthesis engine powered by next-gen Kaldi and ONNX Runtime. Provides the "
                         "neural TTS capability that runs entirely offline on your device."),
          QStringLiteral("https://github.com/k2-fsa/sherpa-onnx") },
        { QStringLiteral("Piper TTS (en_US-amy-medium)"), QStringLiteral("bundled voice model"),
          QStringLiteral("MIT License"),
          QStringLiteral("High-quality neural text-to-speech voice model trained using the VITS architecture. The Amy "
                         "voice provides natural-sounding US English speech synthesis."),
          QStringLiteral("https://github.com/rhasspy/piper") },
        { QStringLiteral("eSpeak NG"), QStringLiteral("bundled data"),
          QStringLiteral("GNU General Public License v3.0"),
          QStringLiteral(
              "Compact speech synthesizer used as the phonemizer/front-end for Piper TTS. Converts text into "
              "phoneme sequences that the neural model uses to generate speech."),
          QStringLiteral("https://github.com/espeak-ng/espeak-ng") },
    };
}

QList<AboutInfo::Component> AboutInfo::libraries()
{
    // Qt, libmpv, SQLite, poppler and libzip report the version of the library loaded at run time,
    // which can differ from the headers used for the build. QCoro's version is fixed at compile
    // time instead, and its macro has to expand to a string literal for QStringLiteral to accept
    // it.
    return {
        { QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("GNU LGPL v3.0"),
          QStringLiteral("The user-interface toolkit the whole program is built with: windows, Material controls, "
                         "Qt Quick and the event loop."),
          QStringLiteral("https://code.qt.io/cgit/qt/qtbase.git/") },
        { QStringLiteral("libmpv"), mpvClientVersion(), QStringLiteral("GNU GPL v2.0 or later"),
          QStringLiteral("Plays the synthesized audio files, with speed control and position reporting."),
          QStringLiteral("https://github.com/mpv-player/mpv") },
        { QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()), QStringLiteral("Public Domain"),
          QStringLiteral("Provides the local database for documents, text chunks and reading positions."),
          QStringLiteral("https://www.sqlite.org/") },
        { QStringLiteral("QCoro"), QStringLiteral(QUILLWAVE_QCORO_VERSION), QStringLiteral("MIT License"),
          QStringLiteral("Coroutines over Qt's signals and tasks, so the models can update step by step and the "
                         "screens observe and redraw on every change."),
          QStringLiteral("https://github.com/qcoro/qcoro") },
        { QStringLiteral("poppler"), QString::fromStdString(poppler::version_string()),
          QStringLiteral("GNU GPL v2.0 or later"),
          QStringLiteral("Extracts the text content of imported PDF documents."),
          QStringLiteral("https://poppler.freedesktop.org/") },
        { QStringLiteral("libzip"), QString::fromLatin1(zip_libzip_version()), QStringLiteral("BSD 3-Clause License"),
          QStringLiteral("Reads the ZIP container of .docx and .epub files."), QStringLiteral("https://libzip.org/") },
        { QStringLiteral("Qt Widgets (QFileDialog)"), QString::fromLatin1(qVersion()), QStringLiteral("GNU LGPL v3.0"),
          QStringLiteral("Lets the user pick documents to import from the file system."),
          QStringLiteral("https://code.qt.io/cgit/qt/qtbase.git/") },
    };
}

QVariantList AboutInfo::toVariantList(const QList<Component> &components)
{
    // The keys are a contract with whoever reads the maps: renaming one here compiles cleanly, and
    // the reader merely finds no value under the old name. An empty input gives an empty list.
    QVariantList list;
    for (const Component &c : components)
        list.append(QVariantMap { { QStringLiteral("name"), c.name },
                                  { QStringLiteral("version"), c.version },
                                  { QStringLiteral("licence"), c.licence },
                                  { QStringLiteral("description"), c.description },
                                  { QStringLiteral("sourceUrl"), c.sourceUrl } });
    return list;
}
