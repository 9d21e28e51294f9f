// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/about_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

// Pins what the about screen shows: the speech components with fixed texts, the libraries in a
// fixed order, and the conversion of both kinds of entry's list type to variant maps. Versions of
// Qt and SQLite are compared with what the linked libraries report at run time, so upgrading those
// does not break the tests, while the fixed strings must be changed together with the code.
TEST(AboutInfo, SpeechComponentsComeFirstWithTextVersions)
{
    const auto speech = AboutInfo::speechComponents();
    ASSERT_EQ(speech.size(), 3);
    EXPECT_EQ(speech[0].name, "Sherpa-ONNX");
    EXPECT_EQ(speech[0].version, "1.13.2");
    EXPECT_EQ(speech[0].licence, "Apache License 2.0");
    EXPECT_EQ(speech[1].name, "Piper TTS (en_US-amy-medium)");
    EXPECT_EQ(speech[1].version, "bundled voice model");
    EXPECT_EQ(speech[1].licence, "MIT License");
    EXPECT_EQ(speech[2].name, "eSpeak NG");
    EXPECT_EQ(speech[2].version, "bundled data");
    EXPECT_EQ(speech[2].licence, "GNU General Public License v3.0");
}

TEST(AboutInfo, LibrariesInTheirRolesWithVersionsFromTheLibrariesThemselves)
{
    const auto libraries = AboutInfo::libraries();
    QStringList names;
    for (const auto &library : libraries)
        names << library.name;
    // The whole list is compared at once, so order matters as well as content; the indexes used
    // below rely on it.
    EXPECT_EQ(names,
              (QStringList { "Qt", "libmpv", "SQLite", "QCoro", "poppler", "libzip", "Qt Widgets (QFileDialog)" }));

    EXPECT_EQ(libraries[0].version, QString::fromLatin1(qVersion()));
    EXPECT_EQ(libraries[2].version, QString::fromLatin1(sqlite3_libversion()));
    EXPECT_EQ(libraries[3].version, "0.8.0");
    // Two or three numeric parts pass, such as "1.2" or "1.2.3"; a suffix as in "1.2.3-rc" fails.
    const QRegularExpression dotted(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)?$"));
    for (int i : { 0, 2, 3, 4, 5 })
        EXPECT_TRUE(dotted.match(libraries[i].version).hasMatch()) << libraries[i].version.toStdString();
    // Only the major number of the client API is fixed, so any 2.x passes.
    EXPECT_TRUE(libraries[1].version.startsWith("client API 2.")) << libraries[1].version.toStdString();

    // Both lists go through the same check, so a new entry without a licence, description or https
    // source fails without a test of its own.
    for (const auto &component : AboutInfo::speechComponents() + libraries) {
        EXPECT_FALSE(component.licence.isEmpty()) << component.name.toStdString();
        EXPECT_FALSE(component.description.isEmpty()) << component.name.toStdString();
        EXPECT_EQ(QUrl(component.sourceUrl).scheme(), "https") << component.name.toStdString();
    }
}

TEST(AboutInfo, ScreensGetPlainMaps)
{
    const QVariantList list = AboutInfo::toVariantList(AboutInfo::speechComponents());
    ASSERT_EQ(list.size(), 3);
    // The keys are plain strings that the receiving side looks up by name, so a renamed key shows
    // up only as an empty value.
    const QVariantMap first = list[0].toMap();
    EXPECT_EQ(first.value("name"), "Sherpa-ONNX");
    EXPECT_EQ(first.value("sourceUrl"), "https://github.com/k2-fsa/sherpa-onnx");
    EXPECT_EQ(AboutInfo::appVersion(), "1.0.0");
}
