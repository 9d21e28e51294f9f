// SPDX-License-Identifier: GPL-3.0-or-later
#include "phoneme_notation.h"

#include <QHash>
#include <QSet>
#include <utility>

namespace {

// Turns a pronunciation written in IPA or in CMU phones into a list of lower-case CMU phones, and
// puts into words why a spelling cannot be used. IPA is matched against a table, longest spelling
// first, by one reader that yields either the phones or a problem; the IPA check and the IPA
// conversion both run it, so they cannot disagree. CMU text is checked phone by phone against two
// fixed sets, and its conversion runs that check first. In both lists a vowel ends in 0 or 1,
// while a consonant has no digit.
struct Sound
{
    const char16_t *ipa;
    const char *cmu;
    // A vowel takes a stress digit after its cmu name and uses up a pending stress mark; a
    // consonant does neither.
    bool vowel;
};

// Longest IPA spellings first, so that a diphthong or an affricate is read as one sound.
const QList<Sound> &sounds()
{
    static const QList<Sound> table = [] {
        QList<Sound> out {
            { u"aɪ", "ay", true }, { u"aʊ", "aw", true },  { u"eɪ", "ey", true },  { u"oʊ", "ow", true },
            { u"əʊ", "ow", true }, { u"ɔɪ", "oy", true },  { u"ɪə", "ih", true },  { u"ɛə", "eh", true },
            { u"ʊə", "uh", true }, { u"tʃ", "ch", false }, { u"dʒ", "jh", false }, { u"ʧ", "ch", false },
            { u"ʤ", "jh", false }, { u"ɑ", "aa", true },   { u"ɒ", "aa", true },   { u"a", "aa", true },
            { u"æ", "ae", true },  { u"ʌ", "ah", true },   { u"ɐ", "ah", true },   { u"ə", "ax", true },
            { u"ɚ", "er", true },  { u"ɝ", "er", true },   { u"ɜ", "er", true },   { u"ɔ", "ao", true },
            { u"ɛ", "eh", true },  { u"e", "eh", true },   { u"ɪ", "ih", true },   { u"ɨ", "ih", true },
            { u"i", "iy", true },  { u"o", "ow", true },   { u"ʊ", "uh", true },   { u"u", "uw", true },
            { u"y", "uw", true },  { u"b", "b", false },   { u"d", "d", false },   { u"ð", "dh", false },
            { u"f", "f", false },  { u"ɡ", "g", false },   { u"g", "g", false },   { u"h", "hh", false },
            { u"k", "k", false },  { u"x", "k", false },   { u"l", "l", false },   { u"ɫ", "l", false },
            { u"m", "m", false },  { u"n", "n", false },   { u"ŋ", "ng", false },  { u"p", "p", false },
            { u"ɹ", "r", false },  { u"r", "r", false },   { u"ɾ", "t", false },   { u"s", "s", false },
            { u"ʃ", "sh", false }, { u"t", "t", false },   { u"θ", "th", false },  { u"v", "v", false },
            { u"w", "w", false },  { u"j", "y", false },   { u"z", "z", false },   { u"ʒ", "zh", false },
        };
        // The reader takes the first entry that matches, so "tʃ" must come before "t", or "tʃ"
        // would be read as "t" and then "sh". Entries added to the table may stand anywhere, since
        // this sort puts them in place.
        std::stable_sort(out.begin(), out.end(), [](const Sound &a, const Sound &b) {
            return QStringView(a.ipa).size() > QStringView(b.ipa).size();
        });
        return out;
    }();
    return table;
}

// Marks that shape a sound without being one: stress, length, syllable breaks, ties, and the
// slashes or brackets an IPA transcription is often written between.
bool isIgnorable(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'.':
    case u'/':
    case u'[':
    case u']':
    case 0x02D0: // ː
    case 0x02D1: // ˑ
    case 0x0361: // tie above
    case 0x035C: // tie below
    case 0x0329: // syllabic
    case 0x02B0: // aspiration
    case 0x0303: // nasalised
    case 0x02BC: // ejective
    case 0x0294: // glottal stop: no CMU phone; left out
        return true;
    default:
        return false;
    }
}

// Primary stress, secondary stress and a plain apostrophe count alike, so a word with both IPA
// marks gets two vowels ending in 1.
bool isStressMark(QChar c)
{
    return c == QChar(0x02C8) || c == QChar(0x02CC) || c == u'\'';
}

// Both sets hold lower-case names only, so text must be lowered before it is looked up.
const QSet<QString> &cmuConsonants()
{
    static const QSet<QString> set { "b",  "ch", "d", "dh", "f",  "g", "hh", "jh", "k", "l", "m", "n",
                                     "ng", "p",  "r", "s",  "sh", "t", "th", "v",  "w", "y", "z", "zh" };
    return set;
}

const QSet<QString> &cmuVowels()
{
    static const QSet<QString> set { "aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh",
                                     "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw" };
    return set;
}

// Reads IPA sound by sound; the failure names the first symbol that is not one.
std::pair<QStringList, std::optional<QString>> readIpa(const QString &ipa)
{
    QStringList phones;
    // Stays set across consonants until a vowel takes it, since IPA puts the mark before the whole
    // syllable: "ˈtɛst" gives "t", "eh1", "s", "t".
    bool stressNext = false;
    bool anyStress = false;
    // An index into phones, not into ipa; -1 until a vowel is read.
    qsizetype firstVowel = -1;
    qsizetype i = 0;
    const qsizetype n = ipa.size();
    if (ipa.trimmed().isEmpty())
        return { {}, QStringLiteral("there are no phonemes") };
    while (i < n) {
        const QChar c = ipa.at(i);
        if (isStressMark(c)) {
            stressNext = true;
            anyStress = true;
            ++i;
            continue;
        }
        // Skipping leaves stressNext as it is, so a mark still reaches its vowel across a dot or a
        // space.
        if (isIgnorable(c)) {
            ++i;
            continue;
        }
        const Sound *found = nullptr;
        for (const Sound &sound : sounds()) {
            const QStringView spelling(sound.ipa);
            if (QStringView(ipa).sliced(i).startsWith(spelling)) {
                found = &sound;
                break;
            }
        }
        if (!found)
            return { {}, QStringLiteral("the phoneme symbol \"%1\" is not one a voice can read").arg(c) };
        i += QStringView(found->ipa).size();
        QString phone = QString::fromLatin1(found->cmu);
        if (found->vowel) {
            if (firstVowel < 0)
                firstVowel = phones.size();
            // Unstressed "ə" is the lexicon's reduced vowel; stressed, it is the vowel of "but".
            if (phone == QLatin1String("ax") && stressNext)
                phone = QStringLiteral("ah");
            phone += stressNext ? QLatin1Char('1') : QLatin1Char('0');
            stressNext = false;
        }
        phones << phone;
    }
    // Also catches text made of nothing but marks, such as "//", which passes the empty test
    // above.
    if (firstVowel < 0)
        return { {}, QStringLiteral("the phonemes hold no vowel") };
    // With no mark at all, the first vowel gets the stress: "kæt" first reads as "k", "ae0", "t"
    // and ends as "k", "ae1", "t". A lone "ə" goes from "ax0" through "ah0" to "ah1", as a marked
    // one would.
    if (!anyStress) {
        QString &first = phones[firstVowel];
        if (first == QLatin1String("ax0"))
            first = QStringLiteral("ah0");
        first.back() = QLatin1Char('1');
    }
    return { phones, std::nullopt };
}

} // namespace

namespace PhonemeNotation {

std::optional<QString> ipaProblem(const QString &ipa)
{
    return readIpa(ipa).second;
}

// Empty when ipaProblem() reports a problem; phones read before a bad symbol are not returned.
QStringList cmuFromIpa(const QString &ipa)
{
    return readIpa(ipa).first;
}

// Case and repeated spaces do not matter. The first bad phone decides the message.
std::optional<QString> cmuProblem(const QString &cmu)
{
    const QStringList phones = cmu.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (phones.isEmpty())
        return QStringLiteral("there are no phones");
    for (const QString &phone : phones) {
        if (cmuConsonants().contains(phone))
            continue;
        // Splits "ae1" into "ae" and "1". A bare "ae" splits into "a" and "e" and fails here, then
        // the whole-phone lookup below recognises it as a vowel without its digit.
        const QString vowel = phone.chopped(phone.isEmpty() ? 0 : 1);
        const QChar stress = phone.isEmpty() ? QChar() : phone.back();
        if (cmuVowels().contains(vowel) && (stress == u'0' || stress == u'1' || stress == u'2'))
            continue;
        if (cmuVowels().contains(phone))
            return QStringLiteral("the vowel \"%1\" needs its stress digit (0, 1 or 2)").arg(phone);
        return QStringLiteral("\"%1\" is not a CMU phone").arg(phone);
    }
    return std::nullopt;
}

// Returns an empty list for text that cmuProblem() rejects. Secondary stress becomes unstressed,
// so "HH AH0 L OW2" gives "hh", "ah0", "l", "ow0".
QStringList cmuPhones(const QString &cmu)
{
    if (cmuProblem(cmu))
        return {};
    QStringList phones = cmu.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &phone : phones) {
        // After the check only a vowel can end in a digit, so no consonant is altered.
        if (phone.endsWith(QLatin1Char('2')))
            phone.back() = QLatin1Char('0');
    }
    return phones;
}

} // namespace PhonemeNotation
