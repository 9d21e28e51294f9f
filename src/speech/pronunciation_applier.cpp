// SPDX-License-Identifier: GPL-3.0-or-later
#include "pronunciation_applier.h"

#include "speech/phoneme_notation.h"
#include "speech/pronunciation_list.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {

// A stretch of the original text: left as it is, or said as `spoken`.
struct Segment
{
    // Rewrites a text by pronunciation rules and records which stretch of the original each spoken
    // stretch stands for. apply() starts with one untouched segment over the whole text, and each
    // accepted match splits the untouched segment that holds it. The segments stay sorted and
    // without gaps, so the final loop can join them into the spoken text in one pass. Phoneme
    // rules put a word from placeholderFor() into the text and its phones into the lexicon.
    qsizetype start = 0;
    qsizetype end = 0;
    // No value means untouched; an empty string is a replacement that says nothing. The two must
    // stay distinct.
    std::optional<QString> spoken;
};

bool isWordChar(QChar c)
{
    // Combining marks count, so a letter followed by a separate accent is not taken for the end of
    // a word.
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

QString hexDigest(const QByteArray &bytes, int length)
{
    // The length is in hex digits of four bits each, so 12 keeps 48 bits of the hash.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(length));
}

} // namespace

namespace PronunciationApplier {

QString placeholderFor(const QStringList &cmuPhones)
{
    static const char consonants[] = "bdfgklmnprstvz";
    static const char vowels[] = "aeiou";
    const QByteArray digest = QCryptographicHash::hash(cmuPhones.join(u' ').toUtf8(), QCryptographicHash::Sha1);
    QString out;
    // Five syllables of consonant and vowel: pronounceable, so no engine spells it out, and one
    // in some 1.7 thousand million, so it is no word of a text.
    for (int i = 0; i < 5; ++i) {
        // One digest byte makes one syllable. Byte 100 gives 100 % 14 = 2, "f", then 100 / 14 = 7
        // and 7 % 5 = 2, "i", so "fi". The unsigned cast keeps the indexes from going negative
        // where char is signed.
        const auto byte = static_cast<unsigned char>(digest.at(i));
        out += QLatin1Char(consonants[byte % 14]);
        out += QLatin1Char(vowels[(byte / 14) % 5]);
    }
    return out;
}

SpeechText apply(const QString &text, const PronunciationRules &rules)
{
    if (rules.isEmpty() || text.isEmpty())
        return SpeechText::unchanged(text);

    QList<Segment> segments { { 0, text.size(), std::nullopt } };
    std::vector<TtsWorkerProtocol::LexiconWord> lexicon;
    std::map<QString, size_t> lexiconIndex;
    QStringList matched;

    for (const PronunciationRule &rule : rules) {
        if (rule.problem())
            continue;
        const QRegularExpression pattern = rule.pattern();
        bool any = false;
        // Matching runs on the original text for every rule, so the offsets stay valid after
        // earlier replacements, and no rule can match what another one put in.
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (end <= start)
                continue;
            // The untouched segment that holds the whole match, if any.
            const auto holder
                = std::upper_bound(segments.begin(), segments.end(), start,
                                   [](qsizetype position, const Segment &s) { return position < s.start; });
            if (holder == segments.begin())
                continue;
            // The search found the first segment starting after the match, so the one before it is
            // the only candidate.
            const qsizetype index = (holder - segments.begin()) - 1;
            // A copy, because the list entry is removed below while its bounds are still needed.
            const Segment segment = segments.at(index);
            // Untouched segments are never neighbours, so a match that runs past this one's end
            // would reach into a replaced stretch. The earlier rule keeps its place.
            if (segment.spoken || end > segment.end)
                continue;

            QString spoken;
            switch (rule.action) {
            case PronunciationRule::Action::say:
                spoken = rule.replacement;
                break;
            case PronunciationRule::Action::skip:
                break;
            case PronunciationRule::Action::ipa:
            case PronunciationRule::Action::cmu: {
                const bool ipa = rule.action == PronunciationRule::Action::ipa;
                const QStringList phones = ipa ? PhonemeNotation::cmuFromIpa(rule.replacement)
                                               : PhonemeNotation::cmuPhones(rule.replacement);
                spoken = placeholderFor(phones);
                // Equal phones give an equal placeholder and share one lexicon entry, which keeps
                // the IPA and the matched spelling of the first match.
                if (!lexiconIndex.count(spoken)) {
                    lexiconIndex.emplace(spoken, lexicon.size());
                    lexicon.push_back({ spoken.toStdString(), phones.join(u' ').toStdString(),
                                        ipa ? rule.replacement.toStdString() : std::string(),
                                        match.captured().toStdString() });
                }
                break;
            }
            }
            // A word said as more than one, or as nothing, stays apart from its neighbours.
            const bool wordBefore = start > 0 && isWordChar(text.at(start - 1));
            const bool wordAfter = end < text.size() && isWordChar(text.at(end));
            // Skipping "&" in "R&D" leaves "R D", and saying it as "and" gives "R and D". The
            // added spaces belong to the replacement and count in its piece's length.
            if (spoken.isEmpty()) {
                if (wordBefore && wordAfter)
                    spoken = QStringLiteral(" ");
            } else {
                if (wordBefore && isWordChar(spoken.front()))
                    spoken.prepend(u' ');
                if (wordAfter && isWordChar(spoken.back()))
                    spoken.append(u' ');
            }

            // Empty remainders are left out: in a segment 0 to 6, a match 2 to 4 gives three
            // parts, but a match 0 to 2 gives two.
            QList<Segment> replacement;
            if (start > segment.start)
                replacement.append({ segment.start, start, std::nullopt });
            replacement.append({ start, end, spoken });
            if (end < segment.end)
                replacement.append({ end, segment.end, std::nullopt });
            segments.remove(index);
            for (qsizetype k = 0; k < replacement.size(); ++k)
                segments.insert(index + k, replacement.at(k));
            any = true;
        }
        // A rule whose matches were all passed over is not listed and so does not affect the
        // signature.
        if (any)
            matched << PronunciationList::line(rule);
    }

    if (matched.isEmpty())
        return SpeechText::unchanged(text);

    SpeechText out;
    out.original = text;
    for (const Segment &segment : std::as_const(segments)) {
        const QString spoken
            = segment.spoken ? *segment.spoken : text.sliced(segment.start, segment.end - segment.start);
        // The size of the output before the append is where this piece starts in the spoken text.
        out.pieces.append(
            { out.text.size(), spoken.size(), segment.start, segment.end - segment.start, segment.spoken.has_value() });
        out.text += spoken;
    }
    out.lexicon = std::move(lexicon);
    // Built from the rules that changed this text, in their order. Editing a rule that does not
    // apply here leaves the signature as it was.
    out.signature = hexDigest(matched.join(u'\n').toUtf8(), 12);
    return out;
}

} // namespace PronunciationApplier
