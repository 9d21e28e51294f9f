// SPDX-License-Identifier: GPL-3.0-or-later
#include "pronunciation_list.h"

#include <QStringView>
#include <optional>
#include <variant>

namespace {

// Reads pronunciation rules from three line formats and writes them in one of them, the program's
// own. parse() hands each line to the reader of the given format, which returns either a rule or a
// sentence saying what is wrong; bad lines become numbered problems and the others still load.
// fieldsOf() does the splitting and unquoting beneath the readers. detect() tries two of the same
// readers to choose a format, and what line() and write() produce follows the grammar that
// ownEntry() reads.
const QString Header = QStringLiteral("# Quillwave pronunciations");

// A quoted string of our format: "…" with \" \\ \t \n \r inside.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        // Line breaks must be escaped because parse() splits the text at them before it looks at
        // quotes. Quotes and backslashes have a meaning to fieldsOf(): the search \bDr\. is
        // written "\\bDr\\." and read back unchanged.
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

// Splits a line into its words: bare words end at white space (or at a comma, when commas
// separate), quoted ones at their closing quote. With commas, "" inside quotes is one quote;
// otherwise backslash escapes apply, unless `escapes` is false. Nothing on an unclosed quote.
struct Field
{
    QString text;
    // Lets the readers tell a keyword from the same letters in quotation marks, so "skip" can be
    // searched for.
    bool quoted = false;
};

std::optional<QList<Field>> fieldsOf(QStringView line, bool commas, bool escapes = true)
{
    QList<Field> fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    // Used for bare words only. With commas, spaces inside a bare field do not end it, and those
    // at its ends are trimmed.
    const auto isSeparator = [&](QChar c) { return commas ? c == u',' : c.isSpace(); };
    while (i < n) {
        // Runs of white space make no fields, whereas with commas an empty stretch does, which
        // keeps the positions fixed: a,,b has three fields.
        if (!commas && line[i].isSpace()) {
            ++i;
            continue;
        }
        if (commas)
            while (i < n && line[i].isSpace())
                ++i;
        Field field;
        // The bound is tested again because the skipping above may have reached the end of the
        // line.
        if (i < n && line[i] == u'"') {
            field.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line[i++];
                if (c == u'"') {
                    // A doubled quote stays inside the field: "say ""hi""" reads as say "hi". A
                    // single one closes it.
                    if (commas && i < n && line[i] == u'"') {
                        field.text += u'"';
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
                // A backslash that is the last character of the line is kept as it is, and the
                // field then counts as unclosed. With escapes off, a quotation mark cannot stand
                // inside a quoted word, since the first one closes it.
                if (!commas && escapes && c == u'\\' && i < n) {
                    // Any other backslash is kept with what follows, so a regular expression's
                    // "\\b" reads as written.
                    const QChar e = line[i++];
                    if (e == u't')
                        field.text += u'\t';
                    else if (e == u'n')
                        field.text += u'\n';
                    else if (e == u'r')
                        field.text += u'\r';
                    else if (e == u'"' || e == u'\\')
                        field.text += e;
                    else
                        field.text += QStringLiteral("\\") + e;
                    continue;
                }
                field.text += c;
            }
            if (!closed)
                return std::nullopt;
            // After a closing quote only a separator or the end of the line may follow, so "a"b is
            // refused in both modes.
            if (commas) {
                while (i < n && line[i].isSpace())
                    ++i;
                if (i < n && line[i] != u',')
                    return std::nullopt;
            } else if (i < n && !line[i].isSpace()) {
                return std::nullopt;
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isSeparator(line[i]))
                ++i;
            field.text = line.sliced(start, i - start).toString();
            if (commas)
                field.text = field.text.trimmed();
        }
        fields << field;
        if (commas) {
            if (i < n && line[i] == u',') {
                ++i;
                // A comma at the very end opens one more, empty field. The loop stops at the end
                // and would miss it: a,b, has three fields.
                if (i == n)
                    fields << Field {};
            }
        }
    }
    return fields;
}

QString problemLine(qsizetype number, const QString &why)
{
    return QStringLiteral("Line %1: %2").arg(number).arg(why);
}

// One line of our own format: [word|text|regex] [case] "find" (say "…" | ipa "…" | cmu "…" | skip)
std::variant<PronunciationRule, QString> ownEntry(QStringView line)
{
    const auto fields = fieldsOf(line, false);
    if (!fields)
        return QStringLiteral("a quotation mark is not closed");
    qsizetype at = 0;
    // Moves on only when the next field is this bare word, so a failed try uses nothing up and the
    // tries can be chained.
    const auto keyword = [&](const char *word) {
        if (at < fields->size() && !fields->at(at).quoted && fields->at(at).text == QLatin1String(word)) {
            ++at;
            return true;
        }
        return false;
    };
    PronunciationRule rule;
    if (keyword("word"))
        rule.match = PronunciationRule::Match::word;
    else if (keyword("text"))
        rule.match = PronunciationRule::Match::text;
    else if (keyword("regex"))
        rule.match = PronunciationRule::Match::regex;
    else
        return QStringLiteral("an entry begins with word, text or regex");
    // Optional: without it the position stays on the search, which must come next.
    rule.caseSensitive = keyword("case");
    if (at >= fields->size() || !fields->at(at).quoted)
        return QStringLiteral("what to find must be in quotation marks");
    rule.find = fields->at(at++).text;
    if (keyword("skip")) {
        rule.action = PronunciationRule::Action::skip;
    } else {
        if (keyword("say"))
            rule.action = PronunciationRule::Action::say;
        else if (keyword("ipa"))
            rule.action = PronunciationRule::Action::ipa;
        else if (keyword("cmu"))
            rule.action = PronunciationRule::Action::cmu;
        else
            return QStringLiteral("after what to find comes say, ipa, cmu or skip");
        if (at >= fields->size() || !fields->at(at).quoted)
            return QStringLiteral("the pronunciation must be in quotation marks");
        rule.replacement = fields->at(at++).text;
    }
    // Anything left over is refused and not dropped. The entry word case "Reading" say "Redding"
    // has five fields, and the position ends at 5.
    if (at != fields->size())
        return QStringLiteral("there is more on the line than one entry");
    return rule;
}

std::optional<bool> flag(const QString &text)
{
    // Three outcomes: true, false and not recognised. Callers must test for a value first, as an
    // unknown word is not the same as false.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// "search",mode,ignore-case,"pronunciation",type: mode 0 (or "word") a whole word, 1 ("text") text
// anywhere, 2 ("regex") a regular expression; type 0 ("text") a respelling, 1 ("ipa") phonemes; an
// empty pronunciation says nothing.
std::variant<PronunciationRule, QString> commaEntry(QStringView line)
{
    const auto fields = fieldsOf(line, true);
    if (!fields)
        return QStringLiteral("a quotation mark is not closed");
    // Empty fields count, so an empty pronunciation still needs its place. "etc",0,1,"",0 becomes
    // a whole-word rule that ignores case and skips the word.
    if (fields->size() != 5)
        return QStringLiteral("an entry has five fields: \"search\",mode,ignore-case,\"pronunciation\",type");
    PronunciationRule rule;
    rule.find = fields->at(0).text;
    const QString mode = fields->at(1).text.toLower();
    if (mode == QLatin1String("0") || mode == QLatin1String("word"))
        rule.match = PronunciationRule::Match::word;
    else if (mode == QLatin1String("1") || mode == QLatin1String("text"))
        rule.match = PronunciationRule::Match::text;
    else if (mode == QLatin1String("2") || mode == QLatin1String("regex"))
        rule.match = PronunciationRule::Match::regex;
    else
        return QStringLiteral("the mode \"%1\" is none of 0 (word), 1 (text) or 2 (regex)").arg(fields->at(1).text);
    const auto ignoreCase = flag(fields->at(2).text);
    if (!ignoreCase)
        return QStringLiteral("ignore-case \"%1\" is neither 0 nor 1").arg(fields->at(2).text);
    // The field says whether case is ignored, the rule whether it matters, hence the negation.
    rule.caseSensitive = !*ignoreCase;
    rule.replacement = fields->at(3).text;
    const QString type = fields->at(4).text.toLower();
    // Only the text type turns an empty pronunciation into a skip. A phoneme entry keeps its
    // action and is left to rule.problem(), which parse() asks.
    if (type == QLatin1String("0") || type == QLatin1String("text"))
        rule.action = rule.replacement.isEmpty() ? PronunciationRule::Action::skip : PronunciationRule::Action::say;
    else if (type == QLatin1String("1") || type == QLatin1String("ipa") || type == QLatin1String("phonemes"))
        rule.action = PronunciationRule::Action::ipa;
    else
        return QStringLiteral("the type \"%1\" is neither 0 (text) nor 1 (phonemes)").arg(fields->at(4).text);
    return rule;
}

// A search and its replacement: both quoted ("Dr." "Doctor"), or separated by a tab or by " = ".
// A search that begins with * inside its quotes is a regular expression; any other is literal text
// matched in any case. An empty replacement says nothing.
std::variant<PronunciationRule, QString> substitutionEntry(QStringView line)
{
    QString search;
    QString replacement;
    bool searchQuoted = false;
    if (line.trimmed().startsWith(u'"')) {
        // Backslashes are the regular expressions' own here.
        const auto fields = fieldsOf(line, false, false);
        if (!fields)
            return QStringLiteral("a quotation mark is not closed");
        // A lone quoted search is accepted: the replacement stays empty and the rule becomes a
        // skip.
        if (fields->size() < 1 || fields->size() > 2 || !fields->at(0).quoted)
            return QStringLiteral("a line holds a quoted search and its quoted replacement");
        search = fields->at(0).text;
        searchQuoted = true;
        if (fields->size() == 2)
            replacement = fields->at(1).text;
    } else {
        // A tab wins over " = ", so a replacement after a tab may hold an equals sign. Without a
        // tab the first " = " splits: a = b = c gives the search a and the replacement b = c.
        qsizetype split = line.indexOf(u'\t');
        qsizetype width = 1;
        if (split < 0) {
            split = line.indexOf(u" = ");
            width = 3;
        }
        if (split < 0)
            return QStringLiteral("a search and its replacement are separated by a tab or \" = \"");
        search = line.first(split).trimmed().toString();
        replacement = line.sliced(split + width).trimmed().toString();
    }
    PronunciationRule rule;
    // The star is only a marker and is cut off: "*\bSt\." searches for \bSt\. with case mattering.
    // Without quotation marks a leading star is literal text.
    if (searchQuoted && search.startsWith(u'*')) {
        rule.match = PronunciationRule::Match::regex;
        rule.find = search.mid(1);
        rule.caseSensitive = true;
    } else {
        rule.match = PronunciationRule::Match::text;
        rule.find = search;
    }
    rule.replacement = replacement;
    // A replacement made of blanks counts as empty too, and is cleared below so that a skip rule
    // carries no text.
    rule.action = replacement.trimmed().isEmpty() ? PronunciationRule::Action::skip : PronunciationRule::Action::say;
    if (rule.action == PronunciationRule::Action::skip)
        rule.replacement.clear();
    return rule;
}

} // namespace

namespace PronunciationList {

Format detect(const QString &text)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Tested before the comment check, because the header itself begins with "#" and would be
        // passed over.
        if (trimmed.startsWith(Header))
            return Format::own;
        if (trimmed.startsWith(u'#'))
            continue;
        // The first line that is neither blank nor a comment decides for the whole text. A line is
        // accepted on its form alone here; rule.problem() is not asked.
        if (std::holds_alternative<PronunciationRule>(commaEntry(trimmed)))
            return Format::commaSeparated;
        if (std::holds_alternative<PronunciationRule>(ownEntry(trimmed)))
            return Format::own;
        // The fallback is not tried on the line, so text that fits no format ends up here and its
        // problems appear in parse().
        return Format::substitution;
    }
    // Text with nothing but blanks and comments counts as our own format and parses to an empty
    // list.
    return Format::own;
}

Parsed parse(const QString &text, Format format)
{
    Parsed out;
    qsizetype number = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Counted before any line is skipped, so the numbers in problems are those of the text,
        // starting at 1.
        ++number;
        // Splitting at "\n" leaves the "\r" of a Windows line ending. Only the local view is
        // shortened; the text is not changed.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || (format != Format::substitution && trimmed.startsWith(u'#')))
            continue;
        std::variant<PronunciationRule, QString> entry;
        switch (format) {
        case Format::own:
            entry = ownEntry(line);
            break;
        case Format::commaSeparated:
            entry = commaEntry(line);
            break;
        case Format::substitution:
            // Comments are "#" lines here too, unless quoted.
            if (trimmed.startsWith(u'#'))
                continue;
            entry = substitutionEntry(line);
            break;
        }
        if (const auto *why = std::get_if<QString>(&entry)) {
            out.problems << problemLine(number, *why);
            continue;
        }
        const auto &rule = std::get<PronunciationRule>(entry);
        // A line can be well formed and still give a rule that cannot be used. Asking here means
        // the rules returned have all passed this check.
        if (const auto problem = rule.problem()) {
            out.problems << problemLine(number, *problem);
            continue;
        }
        out.rules << rule;
    }
    return out;
}

// The parts must come in the order ownEntry() expects: kind of match, case, search, action.
// PronunciationApplier::apply() hashes these lines, so changing the wording changes its signatures
// too.
QString line(const PronunciationRule &rule)
{
    QString out;
    switch (rule.match) {
    case PronunciationRule::Match::word:
        out = QStringLiteral("word");
        break;
    case PronunciationRule::Match::text:
        out = QStringLiteral("text");
        break;
    case PronunciationRule::Match::regex:
        out = QStringLiteral("regex");
        break;
    }
    if (rule.caseSensitive)
        out += QStringLiteral(" case");
    out += u' ' + quoted(rule.find);
    switch (rule.action) {
    case PronunciationRule::Action::say:
        out += QStringLiteral(" say ") + quoted(rule.replacement);
        break;
    case PronunciationRule::Action::ipa:
        out += QStringLiteral(" ipa ") + quoted(rule.replacement);
        break;
    case PronunciationRule::Action::cmu:
        out += QStringLiteral(" cmu ") + quoted(rule.replacement);
        break;
    case PronunciationRule::Action::skip:
        // No replacement is written for a skip, since ownEntry() refuses anything after that word.
        out += QStringLiteral(" skip");
        break;
    }
    return out;
}

QString write(const PronunciationRules &rules)
{
    // The header lets detect() recognise even a list without entries. Every entry ends in a line
    // break, and parse() passes over the empty line this leaves at the end.
    QString out = Header + u'\n';
    for (const PronunciationRule &rule : rules)
        out += line(rule) + u'\n';
    return out;
}

} // namespace PronunciationList
