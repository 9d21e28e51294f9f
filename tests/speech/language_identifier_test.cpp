// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/language_identifier.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *expected;
    const char16_t *text;
};

} // namespace

TEST(LanguageIdentifier, NamesTheLanguageOfAParagraph)
{
    const LanguageIdentifier identifier;
    const Case cases[] = {
        { "de", u"Der schnelle braune Fuchs springt über den faulen Hund, der den ganzen Tag im Garten liegt." },
        { "fr", u"Le renard brun rapide saute par-dessus le chien paresseux qui dort dans le jardin." },
        // Scots scores a hair better on this one: a language without a voice never wins.
        { "en", u"The quick brown fox jumps over the lazy dog near the river bank today." },
        { "es",
          u"Había una vez un pequeño pueblo en las montañas donde los niños jugaban todos los días junto al "
          u"río, mientras sus padres trabajaban en los campos." },
        { "it", u"La volpe veloce salta sopra il cane pigro che dorme nel giardino della casa di campagna." },
        { "sv", u"Det här är en mening på svenska som borde kännas igen utan några som helst problem." },
        { "ru", u"Быстрая коричневая лиса прыгает через ленивую собаку, которая спит в саду." },
        { "pl", u"Szybki brązowy lis przeskakuje nad leniwym psem, który śpi w ogrodzie za domem." },
    };
    for (const Case &c : cases)
        EXPECT_EQ(identifier.identify(QStringView(c.text)), QString::fromLatin1(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(LanguageIdentifier, GivesNoGuessWithoutAClearMargin)
{
    const LanguageIdentifier identifier;
    // Under the minimum length, however clear the words.
    EXPECT_EQ(identifier.identify(u"Der Hund schläft im Garten."), QString());
    // Forty characters of white space around a short text still count as short.
    EXPECT_EQ(identifier.identify(u"          Der Hund schläft.                         "), QString());
    // Digits and punctuation carry no language.
    EXPECT_EQ(identifier.identify(u"1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 ---- ****"), QString());
    // Danish and Bokmål lie within the guesser's margin of each other on this sentence.
    EXPECT_EQ(identifier.identify(u"Dette er en setning på norsk bokmål som burde bli gjenkjent."), QString());
    // Spanish and Catalan profiles score this one within a per cent of each other.
    EXPECT_EQ(identifier.identify(u"El veloz zorro marrón salta sobre el perro perezoso que duerme en el jardín."),
              QString());
    EXPECT_EQ(identifier.identify(QStringView()), QString());
}

TEST(LanguageIdentifier, ListsOnlyLanguagesWithAVoice)
{
    const LanguageIdentifier identifier;
    const QStringList languages = identifier.languages();
    for (const char *expected : { "de", "en", "fr", "nb", "zh", "ru" })
        EXPECT_TRUE(languages.contains(QString::fromLatin1(expected))) << expected;
    for (const char *absent : { "sco", "nn", "la", "nds", "sh" })
        EXPECT_FALSE(languages.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end()));
}

TEST(LanguageIdentifier, CutsALongTextWithoutSplittingACharacter)
{
    const LanguageIdentifier identifier;
    // The sample taken from a long text ends inside a pair of surrogates.
    QString text = QStringLiteral("x").repeated(999) + QString::fromUtf16(u"😀")
        + QStringLiteral(" Der Hund schläft im Garten hinter dem Haus.").repeated(20);
    EXPECT_NO_THROW((void)identifier.identify(text));
    const QString german
        = QStringLiteral("Der Hund schläft im Garten hinter dem Haus, und die Katze sieht ihm zu. ").repeated(100);
    EXPECT_EQ(identifier.identify(german), QStringLiteral("de"));
}

TEST(LanguageIdentifier, RefusesAFolderWithoutProfiles)
{
    const QTemporaryDir empty;
    EXPECT_THROW(LanguageIdentifier(empty.path()), std::runtime_error);
    EXPECT_NE(LanguageIdentifier::shared(), nullptr);
}
