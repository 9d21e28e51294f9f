// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/about_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

// The voices the program really has: Flite's built-in voices and the Piper voices a user adds,
// with no claim of a packaged neural voice.
TEST(AboutInfo, SpeechComponentsDescribeTheVoicesTheProgramHas)
{
    const auto speech = AboutInfo::speechComponents();
    QStringList names;
    for (const auto &component : speech)
        names << component.name;
    // The order counts as well as the names, because the checks below pick components by index. A
    // component added in the middle shifts every index after it.
    EXPECT_EQ(names, (QStringList { "Flite", "Sherpa-ONNX", "Piper voices", "eSpeak NG" }));
    EXPECT_EQ(speech[0].version, "2.2");
    EXPECT_TRUE(speech[0].description.contains("built-in")) << speech[0].description.toStdString();
    EXPECT_EQ(speech[1].version, "1.13.2");
    EXPECT_EQ(speech[1].licence, "Apache License 2.0");
    EXPECT_EQ(speech[2].version, "added by you");
    EXPECT_TRUE(speech[2].description.contains("None is packaged")) << speech[2].description.toStdString();
    EXPECT_EQ(speech[3].version, "bundled data");
    EXPECT_EQ(speech[3].licence, "GNU General Public License v3.0");
    // This is a plain substring search that ignores case, so a longer word containing these three
    // letters would fail it too.
    for (const auto &component : speech) {
        EXPECT_FALSE(component.description.contains("amy", Qt::CaseInsensitive)) << component.name.toStdString();
        EXPECT_FALSE(component.name.contains("amy", Qt::CaseInsensitive));
    }
}

// The licences page shows real texts: the distribution's copyright files and the full licences.
TEST(AboutInfo, LicenceTextsComeFromTheSystemsFiles)
{
    // Looking a text up by component name goes through an object, while the component lists and
    // licenceText are called on the class.
    const AboutInfo info;
    const QString gpl = info.licenceTextOf("Quillwave");
    EXPECT_TRUE(gpl.contains("GNU GENERAL PUBLIC LICENSE")) << gpl.left(200).toStdString();
    EXPECT_TRUE(gpl.contains("Version 3, 29 June 2007"));

    const QString flite = info.licenceTextOf("Flite");
    EXPECT_TRUE(flite.contains("/usr/share/doc/libflite1/copyright"));
    EXPECT_TRUE(flite.contains("Carnegie Mellon University")) << flite.left(300).toStdString();

    const QString sqlite = info.licenceTextOf("SQLite");
    EXPECT_TRUE(sqlite.contains("public domain", Qt::CaseInsensitive)) << sqlite.left(300).toStdString();

    // An unknown name gives an empty text, unlike a known component whose file is missing, which
    // gives an explanation.
    EXPECT_TRUE(info.licenceTextOf("no such component").isEmpty());
}

TEST(AboutInfo, AMissingLicenceFileSaysWhereTheTextIs)
{
    // The last field is a list of paths to try, here a single one that does not exist. The address
    // before it is what the text offers instead.
    AboutInfo::Component component {
        "Thing", "1", "MIT", "Does things", "https://github.com/thing/thing", { "/nonexistent/thing/copyright" }
    };
    const QString text = AboutInfo::licenceText(component);
    EXPECT_TRUE(text.contains("/nonexistent/thing/copyright is not on this system")) << text.toStdString();
    EXPECT_TRUE(text.contains("https://github.com/thing/thing"));
}

TEST(AboutInfo, LibrariesInTheirRolesWithVersionsFromTheLibrariesThemselves)
{
    const auto libraries = AboutInfo::libraries();
    QStringList names;
    for (const auto &library : libraries)
        names << library.name;
    EXPECT_EQ(names,
              (QStringList { "Qt", "libmpv", "SQLite", "QCoro", "poppler", "libzip", "Qt Widgets (QFileDialog)" }));

    // qVersion() and sqlite3_libversion() report the library loaded at run time, which can differ
    // from the headers used to build.
    EXPECT_EQ(libraries[0].version, QString::fromLatin1(qVersion()));
    EXPECT_EQ(libraries[2].version, QString::fromLatin1(sqlite3_libversion()));
    EXPECT_EQ(libraries[3].version, "0.8.0");
    // Two or three numeric parts are accepted: "1.11" and "0.8.0" match, "1.11-rc1" does not.
    // Index 1 is left out of the loop because its version begins with words, which have a check of
    // their own.
    const QRegularExpression dotted(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)?$"));
    for (int i : { 0, 2, 3, 4, 5 })
        EXPECT_TRUE(dotted.match(libraries[i].version).hasMatch()) << libraries[i].version.toStdString();
    EXPECT_TRUE(libraries[1].version.startsWith("client API 2.")) << libraries[1].version.toStdString();

    // The rules for all components run over both lists joined, so a new entry in either is covered
    // without a change here.
    for (const auto &component : AboutInfo::speechComponents() + libraries) {
        EXPECT_FALSE(component.licence.isEmpty()) << component.name.toStdString();
        EXPECT_FALSE(component.description.isEmpty()) << component.name.toStdString();
        EXPECT_EQ(QUrl(component.sourceUrl).scheme(), "https") << component.name.toStdString();
    }
}

TEST(AboutInfo, ScreensGetPlainMaps)
{
    const QVariantList list = AboutInfo::toVariantList(AboutInfo::speechComponents());
    // Stops here on a wrong size, before list[1] is read. The keys looked up below are plain
    // strings, so renaming one in toVariantList is not caught by the compiler.
    ASSERT_EQ(list.size(), 4);
    const QVariantMap second = list[1].toMap();
    EXPECT_EQ(second.value("name"), "Sherpa-ONNX");
    EXPECT_EQ(second.value("sourceUrl"), "https://github.com/k2-fsa/sherpa-onnx");
    // The one version of the program: the project's, which --version and the metadata also say.
    EXPECT_EQ(AboutInfo::appVersion(), QUILLWAVE_VERSION);
}
