// SPDX-License-Identifier: GPL-3.0-or-later
#include "pronunciation_rule.h"

#include "speech/phoneme_notation.h"

// Decides whether one list entry can be used and turns it into a compiled expression. problem()
// runs its checks in order and returns the first failure, while pattern() checks nothing itself,
// so a malformed regex entry yields an invalid object.
std::optional<QString> PronunciationRule::problem() const
{
    if (find.isEmpty())
        return QStringLiteral("there is nothing to find");
    if (match == Match::word && find.trimmed() != find)
        return QStringLiteral("a word to find cannot begin or end with a space");
    if (match == Match::regex) {
        const QRegularExpression compiled(find);
        if (!compiled.isValid())
            return QStringLiteral("the regular expression is not valid (%1)").arg(compiled.errorString());
        // Tried against an empty string: "a*" matches there and is refused, "a+" does not and
        // passes.
        if (compiled.match(QString()).hasMatch())
            return QStringLiteral("the regular expression matches empty text");
    }
    if (action == Action::say && replacement.trimmed().isEmpty())
        return QStringLiteral("the respelling is empty (use skip to say nothing)");
    if (action == Action::ipa) {
        if (const auto bad = PhonemeNotation::ipaProblem(replacement))
            return *bad;
    }
    if (action == Action::cmu) {
        if (const auto bad = PhonemeNotation::cmuProblem(replacement))
            return *bad;
    }
    return std::nullopt;
}

QRegularExpression PronunciationRule::pattern() const
{
    QString source;
    switch (match) {
    // With find "cat" this matches in "cat." but not in "cats" or "cat_1".
    case Match::word:
        // Letters of any script, digits and the underscore make a word; a match never starts or
        // ends inside one.
        source = QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_])") + QRegularExpression::escape(find)
            + QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_])");
        break;
    case Match::text:
        // Escaped, so "3.5" finds only those characters and never "315".
        source = QRegularExpression::escape(find);
        break;
    case Match::regex:
        source = find;
        break;
    }
    // Makes \w, \d and \b in a regex entry follow Unicode, so \w also matches "é".
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(source, options);
}
