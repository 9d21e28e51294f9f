// SPDX-License-Identifier: GPL-3.0-or-later
#include "heading_finder.h"

#include "utils/unicode_trim.h"

#include <QHash>
#include <QRegularExpression>

namespace {

constexpr qsizetype MaximumHeadingLength = 80;
constexpr qsizetype MaximumTitleLineLength = 70;
constexpr int MinimumCapitalHeadings = 3;

struct Line
{
    qsizetype start = 0;
    qsizetype end = 0; // without the line end
    QStringView text; // trimmed
    bool blank() const { return text.isEmpty(); }
};

// The lines of a text, made when asked for: a big book keeps only where each line starts.
class Lines
{
public:
    explicit Lines(const QString &text)
        : _text(text)
    {
        _starts.append(0);
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            _starts.append(at + 1);
    }
    qsizetype size() const { return _starts.size(); }
    Line operator[](qsizetype i) const
    {
        const qsizetype start = _starts[i];
        qsizetype end = i + 1 < _starts.size() ? _starts[i + 1] - 1 : _text.size();
        if (end > start && _text[end - 1] == u'\r')
            --end;
        const QStringView raw = QStringView(_text).sliced(start, end - start);
        const QStringView trimmed = unicodeTrimmed(raw);
        const qsizetype lead = trimmed.isEmpty() ? 0 : trimmed.data() - raw.data();
        return { start + lead, start + lead + trimmed.size(), trimmed };
    }

private:
    const QString &_text;
    QList<qsizetype> _starts;
};

enum class Strength
{
    None,
    Capital, // a capital line alone: weak
    Numbered, // "Chapter 4", "BOOK TWO", a roman numeral
    Named, // "PREFACE", "Epilogue"
};

struct Reading
{
    Strength strength = Strength::None;
    bool part = false; // a book, part or volume: above chapters
    QString key; // what tells two listings of one heading apart from two headings
};

// A short line in title case or capitals with no sentence end: the title under "Chapter 4".
bool isTitleLine(QStringView line)
{
    if (line.isEmpty() || line.size() > MaximumTitleLineLength)
        return false;
    const QChar last = line.back();
    if (last == u',' || last == u';' || last == u'?' || last == u'!')
        return false;
    if (last == u'.' && line.size() > 1 && line[line.size() - 2].isLower())
        return false;
    return line[0].isUpper() || line[0] == u'"' || line[0] == QChar(0x201C);
}

bool startsCapital(QStringView word)
{
    return !word.isEmpty() && word[0].isUpper();
}

Reading readHeading(QStringView line)
{
    if (line.isEmpty() || line.size() > MaximumHeadingLength)
        return {};
    static thread_local const QRegularExpression numbered(
        QStringLiteral(
            "^(chapter|book|part|volume|section|canto|letter|stave)\\s+"
            "([0-9]{1,4}|[ivxlcdm]{1,8}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|"
            "thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|first|second|third|"
            "fourth|fifth|sixth|seventh|eighth|ninth|tenth|last)\\b[.:]?(?:\\s*[-\\x{2013}\\x{2014}:.]?\\s*(.*))?$"),
        QRegularExpression::CaseInsensitiveOption);
    static thread_local const QRegularExpression named(
        QStringLiteral("^(preface|prologue|epilogue|introduction|foreword|afterword|appendix|conclusion|"
                       "acknowledgements|acknowledgments|postscript|dedication)\\.?$"),
        QRegularExpression::CaseInsensitiveOption);
    static thread_local const QRegularExpression roman(QStringLiteral("^[IVXLCDM]{1,8}\\.?$"));

    const QString text = line.toString();
    if (const QRegularExpressionMatch match = numbered.match(text); match.hasMatch() && startsCapital(line)) {
        const QString keyword = match.captured(1).toLower();
        // "Chapter one was dull." is a sentence, not a heading.
        const QString rest = match.captured(3);
        if (!rest.isEmpty() && !isTitleLine(rest))
            return {};
        const bool part = keyword == u"book" || keyword == u"part" || keyword == u"volume";
        return { Strength::Numbered, part, keyword + u' ' + match.captured(2).toLower() };
    }
    if (named.match(text).hasMatch() && startsCapital(line))
        return { Strength::Named, false, text.toLower().remove(u'.') };
    if (roman.match(text).hasMatch())
        return { Strength::Numbered, false, QStringLiteral("chapter ") + text.toLower().remove(u'.') };

    // A capital line: letters all upper case, a few words, no clause left open.
    qsizetype letters = 0, words = 1;
    for (const QChar c : line) {
        if (c.isLetter()) {
            if (!c.isUpper())
                return {};
            ++letters;
        } else if (c == u' ') {
            ++words;
        }
    }
    const QChar last = line.back();
    if (letters < 3 || words > 8 || last == u',' || last == u';' || last == u':' || last == u'-')
        return {};
    return { Strength::Capital, false, text.toLower() };
}

struct Found
{
    qsizetype start = 0;
    qsizetype end = 0;
    Reading reading;
};

} // namespace

TextMarks HeadingFinder::find(const QString &text)
{
    const Lines lines(text);
    QList<Found> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].blank() || (i > 0 && !lines[i - 1].blank()))
            continue;
        const Reading reading = readHeading(lines[i].text);
        if (reading.strength == Strength::None)
            continue;
        const bool alone = i + 1 >= lines.size() || lines[i + 1].blank();
        // "CHAPTER IV." over "The Rabbit Sends in a Little Bill", then a blank line.
        const bool titled = reading.strength == Strength::Numbered && i + 1 < lines.size()
            && isTitleLine(lines[i + 1].text) && (i + 2 >= lines.size() || lines[i + 2].blank());
        if (!alone && !titled)
            continue;
        Found heading { lines[i].start, lines[i].end, reading };
        if (titled) {
            heading.end = lines[i + 1].end;
            ++i;
        } else if (alone && reading.strength == Strength::Numbered && i + 2 < lines.size() && lines[i + 1].blank()
                   && isTitleLine(lines[i + 2].text) && readHeading(lines[i + 2].text).strength == Strength::None
                   && (i + 3 >= lines.size() || lines[i + 3].blank()) && lines[i + 2].text.size() <= 50) {
            // "Chapter 2", a blank line, "The Pool of Tears", a blank line: one heading.
            heading.end = lines[i + 2].end;
            i += 2;
        }
        found.append(heading);
    }

    qsizetype strong = 0, capital = 0;
    for (const Found &heading : found)
        (heading.reading.strength == Strength::Capital ? capital : strong) += 1;
    // Capital lines alone are headings only where they are several and nothing better is there;
    // numbered headings need company too: one "Chapter 1" is a line, not a table of contents.
    const bool useCapitals = strong == 0 && capital >= MinimumCapitalHeadings;
    found.removeIf([&](const Found &heading) {
        return heading.reading.strength == Strength::Capital ? !useCapitals : strong < 2;
    });

    // One heading listed twice counts where its chapter starts: the last time, within its part.
    QHash<QString, qsizetype> lastOf;
    QString part;
    QList<QString> keys;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found[i].reading.part)
            part = found[i].reading.key;
        const QString key = found[i].reading.part ? found[i].reading.key : part + u'/' + found[i].reading.key;
        keys.append(key);
        lastOf.insert(key, i);
    }
    bool hasParts = false, hasChapters = false;
    for (const Found &heading : found)
        (heading.reading.part ? hasParts : hasChapters) = true;

    TextMarks marks;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (lastOf.value(keys[i]) != i)
            continue;
        TextMark mark;
        mark.kind = TextMark::Kind::Heading;
        mark.level = hasParts && hasChapters && !found[i].reading.part ? 2 : 1;
        mark.start = found[i].start;
        mark.end = found[i].end;
        mark.value = QStringView(text).sliced(mark.start, mark.end - mark.start).toString().simplified();
        marks.append(std::move(mark));
    }
    return marks;
}
