// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_extractor.h"

#include "mark_anchors.h"
#include "utils/unicode_trim.h"
#include "word_list.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <optional>

namespace {

// How many lines at the top and at the bottom of a page may be running heads, footers or page
// numbers: a journal's head is often two lines (name and issue), a footer one or two.
constexpr qsizetype EdgeLines = 2;
// A repeated edge line counts as furniture when it stands on this share of the pages, or on two
// pages at most this far apart: odd and even pages often carry different heads, and a book's
// head changes with its chapter.
constexpr double FrequentShare = 0.3;
constexpr int NearbyPages = 2;

struct PageLines
{
    QStringList lines;
    QList<qsizetype> top; // indexes of the first non-empty lines
    QList<qsizetype> bottom; // indexes of the last non-empty lines
};

// The line as it repeats from page to page: runs of digits stand for any number (the page number
// inside a head changes), letter case and spacing are ignored.
QString repeatKey(QStringView line)
{
    QString key;
    key.reserve(line.size());
    bool inDigits = false, pendingSpace = false;
    for (const QChar c : unicodeTrimmed(line)) {
        if (c.isDigit()) {
            if (!inDigits) {
                if (pendingSpace && !key.isEmpty())
                    key.append(u' ');
                key.append(u'#');
            }
            inDigits = true;
            pendingSpace = false;
            continue;
        }
        inDigits = false;
        if (c.isSpace()) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !key.isEmpty())
            key.append(u' ');
        pendingSpace = false;
        key.append(c.toLower());
    }
    return key;
}

bool hasLetterOrDigit(QStringView text)
{
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

// A well-formed Roman numeral (of at least one letter, which the lookahead asks for): "xii" is
// one, "mild" and "did" are not.
#define ROMAN "(?=[ivxlcdm])m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})"

// "13", "- 2 -", "[14]", "Page 14", "page 3 of 20", "xii".
bool isPageNumberLine(const QString &line)
{
    static thread_local const QRegularExpression pageNumber(
        QStringLiteral("^\\s*[-\\x{2013}\\x{2014}(\\[]?\\s*(?:page\\s+|p\\.\\s*)?(?:\\d{1,5}|" ROMAN ")"
                       "(?:\\s*(?:of|/)\\s*\\d{1,5})?\\s*[-\\x{2013}\\x{2014})\\]]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pageNumber.match(line).hasMatch();
}

// A table-of-contents line with a dot leader: "1.1 Introduction . . . . . . 6", the next entry's
// number sometimes run into it ("Origins . . . . 1 1.2.").
bool isLeaderLine(const QString &line)
{
    if (!line.contains(QLatin1String("..")) && !line.contains(QLatin1String(". .")) && !line.contains(QChar(0x2026))
        && !line.contains(QChar(0x00B7)))
        return false;
    static thread_local const QRegularExpression leader(
        QStringLiteral("(?:[.\\x{00B7}\\x{2026}]\\s*){4,}(?:\\d{1,5}|" ROMAN
                       ")(?:\\s+\\d{1,3}(?:\\.\\d{1,3})*\\.?)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return leader.match(line).hasMatch();
}

// A contents line that ends in its page number without a leader: "2 The Pool of Tears 13". No
// regular expression: every line of a book is asked.
bool endsInPageNumber(const QString &line)
{
    const QStringView trimmed = unicodeTrimmed(line);
    const qsizetype space = trimmed.lastIndexOf(u' ');
    if (space <= 0)
        return false;
    const QStringView last = trimmed.sliced(space + 1);
    bool digits = !last.isEmpty() && last.size() <= 4;
    for (const QChar c : last)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        if (last.size() > 6)
            return false;
        static thread_local const QRegularExpression roman(QStringLiteral("^" ROMAN "$"),
                                                           QRegularExpression::CaseInsensitiveOption);
        if (!roman.match(last.toString()).hasMatch())
            return false;
    }
    for (const QChar c : trimmed.first(space))
        if (c.isLetter())
            return true;
    return false;
}

int trailingNumber(const QString &line)
{
    static thread_local const QRegularExpression number(QStringLiteral("(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch match = number.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool isContentsHeading(const QString &line)
{
    if (line.size() > 40)
        return false;
    static thread_local const QRegularExpression heading(
        QStringLiteral("^\\s*(?:(?:table\\s+of\\s+)?contents|inhalt|inhaltsverzeichnis|table\\s+des\\s+mati\\x{E8}res|"
                       "sommaire|\\x{7D22}\\x{5F15}|\\x{76EE}\\x{6B21}|\\x{76EE}\\x{5F55})\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return heading.match(line).hasMatch();
}

// The lines of a contents page left out: entries that end in their page numbers (with a leader
// or without), page and section numbers standing alone, and the page's "Contents" heading. A page is taken for
// one when most of its lines are such entries and their numbers go up, or when it says
// "Contents" above a few of them; a page of text with a number at a line's end here and there is
// not one.
// "2.1", "3", "A.1" alone on a line: an entry's number that the layout put on a line of its own.
bool isSectionNumberLine(const QString &line)
{
    const QStringView trimmed = unicodeTrimmed(line);
    if (trimmed.isEmpty() || trimmed.size() > 12)
        return false;
    static thread_local const QRegularExpression number(QStringLiteral("^(?:[A-Z]|\\d{1,3})(?:\\.\\d{1,3})*\\.?$"));
    return number.match(trimmed.toString()).hasMatch();
}

QStringList withoutContentsLines(const QStringList &lines)
{
    qsizetype nonEmpty = 0, entries = 0, steps = 0, rising = 0;
    int lastNumber = -1;
    bool heading = false;
    QList<bool> entry(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView trimmed = unicodeTrimmed(lines[i]);
        if (trimmed.isEmpty())
            continue;
        ++nonEmpty;
        heading = heading || isContentsHeading(lines[i]);
        if (!isLeaderLine(lines[i]) && !endsInPageNumber(lines[i]) && !isPageNumberLine(lines[i]))
            continue;
        entry[i] = true;
        ++entries;
        const int number = trailingNumber(lines[i]);
        if (number < 0)
            continue;
        if (lastNumber >= 0) {
            ++steps;
            rising += number >= lastNumber;
        }
        lastNumber = number;
    }
    const bool numbersRise = steps > 0 && double(rising) >= 0.75 * double(steps);
    const bool contents = (heading && entries >= 2) || (entries >= 4 && entries * 2 >= nonEmpty && numbersRise);
    if (!contents)
        return lines;
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!entry[i] && !isContentsHeading(lines[i]) && !isSectionNumberLine(lines[i]))
            kept.append(lines[i]);
    return kept;
}

// "P R E F A C E" set letter-spaced is the word "PREFACE": four letters or more, each alone, one
// space apart, all capitals (or a capital and small letters).
QString withoutLetterSpacing(const QString &line)
{
    // Most lines have no two one-letter words in a row: they are passed over without a regular
    // expression.
    bool candidate = false;
    for (qsizetype i = 0; !candidate && i + 3 < line.size(); ++i)
        candidate = line[i + 1] == u' ' && line[i + 3] == u' ' && line[i].isLetter() && line[i + 2].isLetter()
            && (i == 0 || line[i - 1] == u' ');
    if (!candidate)
        return line;
    static thread_local const QRegularExpression spaced(
        QStringLiteral("(?<![\\p{L}\\p{N}])\\p{Lu}(?: \\p{L}){3,}(?![\\p{L}\\p{N}])"));
    QRegularExpressionMatchIterator matches = spaced.globalMatch(line);
    if (!matches.hasNext())
        return line;
    QString out;
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString letters = match.captured();
        letters.remove(u' ');
        const QStringView rest = QStringView(letters).sliced(1);
        const bool oneCase = rest.toString().toUpper() == rest || rest.toString().toLower() == rest;
        if (!oneCase)
            continue;
        out.append(QStringView(line).sliced(copied, match.capturedStart() - copied));
        out.append(letters);
        copied = match.capturedEnd();
    }
    out.append(QStringView(line).sliced(copied));
    return out;
}

// A line that starts a list item: a bullet, or "2." / "b)" / "(3)" before a word.
bool startsListItem(const QString &line, bool afterSentenceEnd)
{
    const QStringView trimmed = unicodeTrimmed(line);
    if (trimmed.isEmpty())
        return false;
    const char16_t first = trimmed[0].unicode();
    if (first == 0x2022 || first == 0x25E6 || first == 0x25AA || first == 0x25CF || first == 0x2023 || first == 0x2043)
        return true;
    if (!afterSentenceEnd)
        return false;
    static thread_local const QRegularExpression numbered(
        QStringLiteral("^(?:\\d{1,2}[.)]|[a-z]\\)|\\(\\d{1,2}\\)|[ivx]{1,4}\\.)\\s+\\p{L}"));
    return numbered.match(trimmed).hasMatch();
}

bool endsSentenceOrIntroduction(QStringView line)
{
    const QStringView trimmed = unicodeTrimmed(line);
    if (trimmed.isEmpty())
        return true;
    const QChar last = trimmed.back();
    return last == u'.' || last == u'!' || last == u'?' || last == u':' || last == u';';
}

bool isWordLetter(QChar c)
{
    return c.isLetter();
}

// "ﬁ", "ﬂ" and the other Latin ligatures a typesetter joins are their letters again: a voice, and a
// search, know the letters only.
QString withoutLigatures(QString text)
{
    static const char16_t *const letters[] = { u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st" };
    const auto isLigature = [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; };
    if (std::none_of(text.cbegin(), text.cend(), isLigature))
        return text;
    QString out;
    out.reserve(text.size() + 64);
    for (const QChar c : std::as_const(text)) {
        if (isLigature(c))
            out.append(QStringView(letters[c.unicode() - 0xFB00]));
        else
            out.append(c);
    }
    return out;
}

// A word broken at a line end with a hyphen is one word again when its halves make a word of the
// dictionary ("hyphen-\nated" is "hyphenated"); else the hyphen is the word's own and stays
// ("well-\nknown" is "well-known"). Either way the line break goes: it is no space between words.
// poppler joins such words itself inside a text block, hyphen dropped; this is for the rest.
QString withJoinedHyphenations(QString text)
{
    qsizetype at = text.indexOf(QLatin1String("-\n"));
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (; at >= 0; at = text.indexOf(QLatin1String("-\n"), at + 2)) {
        if (at == 0 || !isWordLetter(text[at - 1]) || at + 2 >= text.size() || !isWordLetter(text[at + 2]))
            continue;
        qsizetype headStart = at;
        while (headStart > 0 && isWordLetter(text[headStart - 1]))
            --headStart;
        qsizetype tailEnd = at + 2;
        while (tailEnd < text.size() && isWordLetter(text[tailEnd]))
            ++tailEnd;
        const QStringView head = QStringView(text).sliced(headStart, at - headStart);
        const QStringView tail = QStringView(text).sliced(at + 2, tailEnd - at - 2);
        out.append(QStringView(text).sliced(copied, at - copied));
        const bool oneWord = tail[0].isLower() && WordList::contains(head.toString() + tail.toString());
        if (!oneWord)
            out.append(u'-');
        copied = at + 2;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

PageLines splitPage(const QString &text)
{
    PageLines page;
    page.lines = text.split(u'\n');
    for (QString &line : page.lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    for (qsizetype i = 0; i < page.lines.size() && page.top.size() < EdgeLines; ++i)
        if (!unicodeTrimmed(page.lines[i]).isEmpty())
            page.top.append(i);
    for (qsizetype i = page.lines.size() - 1; i >= 0 && page.bottom.size() < EdgeLines; --i)
        if (!unicodeTrimmed(page.lines[i]).isEmpty())
            page.bottom.append(i);
    return page;
}

// The keys of the edge lines (top or bottom) that repeat the way running heads and footers do.
QSet<QString> repeatedEdgeKeys(const QList<PageLines> &pages, QList<qsizetype> PageLines::*edge)
{
    QHash<QString, QList<int>> pagesByKey;
    for (int p = 0; p < pages.size(); ++p) {
        QSet<QString> seen;
        for (const qsizetype index : pages[p].*edge) {
            QString key = repeatKey(pages[p].lines[index]);
            if (!hasLetterOrDigit(key) || seen.contains(key))
                continue;
            seen.insert(key);
            pagesByKey[key].append(p);
        }
    }
    QSet<QString> repeated;
    const double frequent = std::max(2.0, FrequentShare * double(pages.size()));
    for (auto it = pagesByKey.cbegin(); it != pagesByKey.cend(); ++it) {
        const QList<int> &on = it.value();
        if (on.size() < 2)
            continue;
        bool near = double(on.size()) >= frequent;
        for (qsizetype i = 1; !near && i < on.size(); ++i)
            near = on[i] - on[i - 1] <= NearbyPages;
        if (near)
            repeated.insert(it.key());
    }
    return repeated;
}

// How the printed page numbers follow the page indexes: the number of a page is its index plus
// one offset for the document. Known only when enough pages agree on it, so that a number is
// taken for a page number only where it is the number that page must show.
struct PageNumbering
{
    bool known = false;
    int offset = 0;
};

// Page-number lines are short: a line of prose is passed over without a regular expression.
bool isShortLine(const QString &line)
{
    return unicodeTrimmed(line).size() <= 24;
}

// A page number poppler put inside the text stream, glued to the words about it: "files! -2The",
// "one can -8also", "-42.2. Tracking" (page 4, then section 2.2).
const QRegularExpression &gluedNumberPattern()
{
    static thread_local const QRegularExpression glued(QStringLiteral("(?<!\\S)[-\\x{2013}] ?(\\d{1,4})"));
    return glued;
}

int firstNumber(const QString &line)
{
    static thread_local const QRegularExpression number(QStringLiteral("\\d{1,5}"));
    const QRegularExpressionMatch match = number.match(line);
    return match.hasMatch() ? match.captured().toInt() : -1;
}

PageNumbering findPageNumbering(const QList<PageLines> &pages, const QList<int> &indexes)
{
    QHash<int, int> pagesByOffset;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QSet<int> offsets;
        for (const QString &line : pages[p].lines) {
            if (isShortLine(line) && isPageNumberLine(line)) {
                const int number = firstNumber(line);
                if (number >= 0)
                    offsets.insert(number - indexes[p]);
            }
            if (!line.contains(u'-') && !line.contains(QChar(0x2013)))
                continue;
            QRegularExpressionMatchIterator matches = gluedNumberPattern().globalMatch(line);
            while (matches.hasNext()) {
                // "-42.2." may be page 4 or page 42: each reading votes.
                const QString digits = matches.next().captured(1);
                for (qsizetype length = 1; length <= digits.size(); ++length)
                    offsets.insert(digits.first(length).toInt() - indexes[p]);
            }
        }
        for (const int offset : std::as_const(offsets))
            ++pagesByOffset[offset];
    }
    PageNumbering numbering;
    int best = 0;
    for (auto it = pagesByOffset.cbegin(); it != pagesByOffset.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            numbering.offset = it.key();
        }
    numbering.known = best >= 2 && double(best) >= 0.4 * double(pages.size());
    return numbering;
}

// The page's own number taken out of its lines: a line of only that number anywhere on the page,
// "Page 132" inside a line, and the number glued into the stream. A number glued to a following
// digit is taken only before a section number ("-42.2. Tracking"): "-80 degrees" on page 8 stays.
void removePageNumber(QStringList &lines, QList<bool> &dropped, int number)
{
    const QString digits = QString::number(number);
    const QRegularExpression inLine(QStringLiteral("(?:^|(?<=[.!?:]\\s))(?:Page|PAGE) %1(?!\\S) ?").arg(digits));
    bool gluedFound = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (dropped[i])
            continue;
        QString &line = lines[i];
        if (isShortLine(line) && isPageNumberLine(line)) {
            dropped[i] = firstNumber(line) == number;
            continue;
        }
        if (!line.contains(digits))
            continue;
        if (line.contains(QLatin1String("Page ")) || line.contains(QLatin1String("PAGE ")))
            line.remove(inLine);
        if (gluedFound || (!line.contains(u'-') && !line.contains(QChar(0x2013))))
            continue;
        QRegularExpressionMatchIterator matches = gluedNumberPattern().globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (!match.captured(1).startsWith(digits))
                continue;
            const qsizetype end = match.capturedStart(1) + digits.size();
            static thread_local const QRegularExpression sectionAfter(
                QStringLiteral("^\\d{1,2}(?:\\.\\d{1,2})*\\.?\\s+\\p{Lu}"));
            const bool wholeNumber = end == match.capturedEnd(1);
            if (!wholeNumber && !sectionAfter.match(QStringView(line).sliced(end)).hasMatch())
                continue;
            // "- 2 -The" closes with a dash of its own; nothing but a space or the line's end
            // after a whole number is a minus sign's number ("-2 degrees"), not a glued one.
            qsizetype cut = end;
            static thread_local const QRegularExpression closing(QStringLiteral("^ ?[-\\x{2013}]"));
            const QRegularExpressionMatch close = closing.match(QStringView(line).sliced(end));
            if (close.hasMatch())
                cut += close.capturedLength();
            else if (wholeNumber && end < line.size() && line[end].isSpace())
                continue;
            else if (end == line.size() && !endsSentenceOrIntroduction(QStringView(line).first(match.capturedStart())))
                continue;
            line.remove(match.capturedStart(), cut - match.capturedStart());
            gluedFound = true;
            break;
        }
    }
}

// Lines that carry a number and stand on half the pages or more, wherever poppler put them: a
// journal's footer ("The R Journal Vol. 6/1, June") that lands inside the page's text.
QSet<QString> frequentNumberedKeys(const QList<PageLines> &pages)
{
    QHash<QString, int> pagesByKey;
    for (const PageLines &page : pages) {
        QSet<QString> seen;
        for (const QString &line : page.lines) {
            if (line.size() > 80 || std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c.isDigit(); }))
                continue;
            QString key = repeatKey(line);
            if (key.endsWith(u'.') || !hasLetterOrDigit(key) || seen.contains(key))
                continue;
            seen.insert(key);
            ++pagesByKey[key];
        }
    }
    QSet<QString> frequent;
    const double needed = std::max(3.0, 0.5 * double(pages.size()));
    for (auto it = pagesByKey.cbegin(); it != pagesByKey.cend(); ++it)
        if (double(it.value()) >= needed)
            frequent.insert(it.key());
    return frequent;
}

// Footnote lines moved to the end of the paragraph they interrupt carry this mark (a private-use
// character no PDF text gives) until the page is put together.
constexpr char16_t NoteMark = 0xE000;

// The marker that opens a footnote line ("1 A file is…", "² See…", "* Also…"), if the line opens one.
std::optional<QString> footnoteMarker(const QString &line)
{
    static thread_local const QRegularExpression opening(
        QStringLiteral("^\\s*(\\d{1,2}|[\\x{00B9}\\x{00B2}\\x{00B3}\\x{2070}-\\x{2079}]{1,2}|\\*{1,3}|\\x{2020}|"
                       "\\x{2021})\\s*\\p{L}"));
    const QRegularExpressionMatch match = opening.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Where the body cites footnote `marker`: the number glued to a word ("files1", "files.1"), or the
// superscript or dagger sign.
QRegularExpression citationPattern(const QString &marker)
{
    if (marker[0].isDigit())
        return QRegularExpression(QStringLiteral("(?<=\\p{L}|\\p{L}[.,;:)\\x{201D}\"])%1(?!\\d)").arg(marker));
    return QRegularExpression(QStringLiteral("(?<=\\S)%1").arg(QRegularExpression::escape(marker)));
}

// A footnote at a page's foot cuts a sentence that goes on over the page: it is read after that
// paragraph's sentence ends on the next page, and its citation mark is not read. Taken for a
// footnote only when all of it holds: the page's text stops mid-sentence just before it, the next
// page goes on in small letters, and the body above cites its marker.
void withInterruptingFootnotesMoved(QList<QStringList> &pages)
{
    for (qsizetype p = 0; p + 1 < pages.size(); ++p) {
        QStringList &lines = pages[p];
        QStringList &next = pages[p + 1];
        if (next.isEmpty() || unicodeTrimmed(next.first()).isEmpty() || !unicodeTrimmed(next.first())[0].isLower())
            continue;
        // The first footnote of the foot: the earliest of the last few lines that opens one and
        // stands after an unfinished line.
        qsizetype first = -1;
        for (qsizetype i = std::max<qsizetype>(1, lines.size() - 6); i < lines.size() && first < 0; ++i)
            if (footnoteMarker(lines[i]) && !endsSentenceOrIntroduction(lines[i - 1]))
                first = i;
        if (first < 0)
            continue;
        QStringList markers;
        for (qsizetype i = first; i < lines.size(); ++i)
            if (const std::optional<QString> marker = footnoteMarker(lines[i]))
                markers.append(*marker);
        bool cited = true;
        QList<std::pair<qsizetype, QRegularExpression>> citations;
        for (const QString &marker : std::as_const(markers)) {
            QRegularExpression pattern = citationPattern(marker);
            qsizetype at = first - 1;
            while (at >= 0 && !pattern.match(lines[at]).hasMatch())
                --at;
            cited = cited && at >= 0;
            citations.append({ at, std::move(pattern) });
        }
        if (!cited)
            continue;
        for (const auto &[at, pattern] : std::as_const(citations)) {
            const QRegularExpressionMatch match = pattern.match(lines[at]);
            if (match.hasMatch())
                lines[at].remove(match.capturedStart(), match.capturedLength());
        }
        QStringList notes;
        for (qsizetype i = first; i < lines.size(); ++i)
            notes.append(QChar(NoteMark) + lines[i]);
        lines.resize(first);
        // After the line that ends the interrupted sentence: the paragraph's end as far as plain
        // lines tell it.
        qsizetype end = 0;
        while (end < next.size() && !endsSentenceOrIntroduction(next[end]))
            ++end;
        end = std::min(end + 1, next.size());
        for (qsizetype i = 0; i < notes.size(); ++i)
            next.insert(end + i, notes[i]);
    }
}

} // namespace

QString PdfExtractor::declaredLanguage(const QByteArray &bytes)
{
    // The document's language is the catalog's /Lang, a text string: "(de-DE)" or "<FEFF…>". Neither
    // poppler interface exposes it, and a catalog is plain in most files, so it is looked for in the
    // bytes: the last one wins, as an incremental update appends a newer catalog.
    static const QRegularExpression lang(
        QStringLiteral("^/Lang\\s*(?:\\(([A-Za-z0-9_-]{1,35})\\)|<([0-9A-Fa-f\\s]{4,160})>)"));
    QString found;
    for (qsizetype at = bytes.indexOf("/Lang"); at >= 0; at = bytes.indexOf("/Lang", at + 5)) {
        const QRegularExpressionMatch match = lang.match(QString::fromLatin1(bytes.mid(at, 200)));
        if (!match.hasMatch())
            continue;
        if (!match.captured(1).isEmpty()) {
            found = match.captured(1);
            continue;
        }
        const QByteArray raw = QByteArray::fromHex(match.captured(2).toLatin1());
        if (raw.startsWith("\xFE\xFF")) {
            QString text;
            for (qsizetype i = 2; i + 1 < raw.size(); i += 2)
                text.append(QChar(char16_t((uchar(raw[i]) << 8) | uchar(raw[i + 1]))));
            found = text;
        } else {
            found = QString::fromLatin1(raw);
        }
    }
    return found.trimmed();
}

PdfExtractor::PdfExtractor(std::unique_ptr<PdfReader> reader)
    : _reader(std::move(reader))
{
}

ExtractedDocument PdfExtractor::extract(const QString &filePath) const
{
    const QByteArray bytes = _readAllBytes(filePath);
    const std::unique_ptr<PdfDocument> document = _reader->open(bytes);
    QStringList pages;
    QList<int> indexes;
    const int count = document->pageCount();
    int firstTextPage = -1;
    for (int index = 0; index < count; ++index) {
        QString pageText = document->pageText(index);
        // The character that carries the outline's places through the clean-up is never text.
        pageText.remove(QChar(MarkAnchors::Anchor));
        if (firstTextPage < 0 && !unicodeTrimmed(pageText).isEmpty())
            firstTextPage = index;
        if (!pageText.isEmpty()) {
            pages.append(std::move(pageText));
            indexes.append(index);
        }
    }
    QString title = _cleanTitle(document->title());
    // Without a title in the document information, the first page with text shows it in its
    // largest type.
    if (title.isEmpty() && firstTextPage >= 0)
        title = _cleanTitle(document->largestTextLine(firstTextPage));
    const QList<PdfOutlineEntry> outline = document->outline();
    if (outline.isEmpty())
        return { _withoutPageFurniture(pages, indexes), title, {}, declaredLanguage(bytes) };
    // Each entry starts on its page, or on the next one with text when its own has none.
    QList<qsizetype> targets;
    for (const PdfOutlineEntry &entry : outline)
        targets.append(std::lower_bound(indexes.cbegin(), indexes.cend(), entry.pageIndex) - indexes.cbegin());
    const QSet<qsizetype> anchored(targets.cbegin(), targets.cend());
    QHash<qsizetype, qsizetype> anchorOf;
    QString text = _withoutPageFurniture(pages, indexes, anchored, &anchorOf);
    TextMarks marks = _outlineMarks(outline, targets, anchorOf, text);
    return { std::move(text), title, std::move(marks), declaredLanguage(bytes) };
}

TextMarks PdfExtractor::_outlineMarks(const QList<PdfOutlineEntry> &outline, const QList<qsizetype> &targets,
                                      const QHash<qsizetype, qsizetype> &anchorOf, QString &text)
{
    const QList<qsizetype> anchors = MarkAnchors::takeAnchors(text);
    TextMarks marks;
    for (qsizetype e = 0; e < outline.size(); ++e) {
        // An entry whose page and every page after it lost all their text leads nowhere.
        const qsizetype k = anchorOf.value(targets[e], -1);
        if (k < 0 || k >= anchors.size())
            continue;
        TextMark mark;
        mark.kind = TextMark::Kind::Heading;
        mark.level = outline[e].level;
        mark.value = outline[e].title;
        mark.start = mark.end = anchors[k];
        // A page that opens with the entry's title makes that line the heading, spoken as a
        // sentence of its own; otherwise the chapter starts at the page's first word.
        qsizetype lineEnd = text.indexOf(u'\n', mark.start);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QString firstLine = text.sliced(mark.start, lineEnd - mark.start).simplified();
        if (firstLine.compare(outline[e].title.simplified(), Qt::CaseInsensitive) == 0)
            mark.end = lineEnd;
        marks.append(std::move(mark));
    }
    return marks;
}

QString PdfExtractor::_withoutPageFurniture(const QStringList &pageTexts, const QList<int> &pageIndexes,
                                            const QSet<qsizetype> &anchoredPages, QHash<qsizetype, qsizetype> *anchorOf)
{
    QList<PageLines> pages;
    pages.reserve(pageTexts.size());
    for (const QString &text : pageTexts)
        pages.append(splitPage(text));
    const QSet<QString> heads = repeatedEdgeKeys(pages, &PageLines::top);
    const QSet<QString> feet = repeatedEdgeKeys(pages, &PageLines::bottom);
    const QSet<QString> frequent = frequentNumberedKeys(pages);
    const PageNumbering numbering = findPageNumbering(pages, pageIndexes);

    QList<QStringList> keptPages;
    keptPages.reserve(pages.size());
    for (qsizetype p = 0; p < pages.size(); ++p) {
        PageLines &page = pages[p];
        QList<bool> dropped(page.lines.size(), false);
        for (const qsizetype index : page.top)
            dropped[index] = isPageNumberLine(page.lines[index]) || heads.contains(repeatKey(page.lines[index]));
        for (const qsizetype index : page.bottom)
            dropped[index]
                = dropped[index] || isPageNumberLine(page.lines[index]) || feet.contains(repeatKey(page.lines[index]));
        if (!frequent.isEmpty())
            for (qsizetype i = 0; i < page.lines.size(); ++i)
                dropped[i] = dropped[i] || (page.lines[i].size() <= 80 && frequent.contains(repeatKey(page.lines[i])));
        if (numbering.known)
            removePageNumber(page.lines, dropped, pageIndexes[p] + numbering.offset);
        QStringList lines;
        for (qsizetype i = 0; i < page.lines.size(); ++i)
            if (!dropped[i])
                lines.append(page.lines[i]);
        keptPages.append(withoutContentsLines(lines));
    }
    withInterruptingFootnotesMoved(keptPages);

    QString out;
    bool inList = false; // the last line read belongs to a list item
    QList<qsizetype> anchorsWaiting; // anchored pages not given their anchor yet
    qsizetype anchorCount = 0;
    for (qsizetype p = 0; p < keptPages.size(); ++p) {
        const QStringList &lines = keptPages[p];
        if (anchoredPages.contains(p))
            anchorsWaiting.append(p);
        QString kept;
        bool firstIsItem = false;
        bool afterHeading = false;
        bool afterNote = false;
        for (const QString &line : std::as_const(lines)) {
            if (isLeaderLine(line))
                continue;
            if (!line.isEmpty() && line[0] == NoteMark) {
                const QString note = line.sliced(1);
                const bool opens = !afterNote || footnoteMarker(note).has_value();
                if (!kept.isEmpty())
                    kept.append(opens ? QStringLiteral("\n\n") : QStringLiteral("\n"));
                else
                    firstIsItem = true;
                kept.append(note);
                afterNote = true;
                inList = false;
                continue;
            }
            // A list item is a paragraph of its own, so the voice pauses before the next one; so
            // is a line set letter-spaced, a heading.
            const QString words = withoutLetterSpacing(line);
            const bool heading = words.size() != line.size() && words.size() <= 60;
            const bool listItem
                = startsListItem(line, inList || endsSentenceOrIntroduction(kept.isEmpty() ? out : kept));
            const bool item = heading || afterHeading || afterNote || listItem;
            afterNote = false;
            if (!kept.isEmpty())
                kept.append(item ? QStringLiteral("\n\n") : QStringLiteral("\n"));
            else
                firstIsItem = item;
            kept.append(words);
            afterHeading = heading;
            if (!unicodeTrimmed(line).isEmpty())
                inList = listItem || (inList && !endsSentenceOrIntroduction(line));
        }
        // The page's own blank lines at its ends would make a paragraph break of the page break.
        const QStringView trimmed = unicodeTrimmed(kept);
        if (trimmed.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append(firstIsItem ? QStringLiteral("\n\n") : QStringLiteral("\n"));
        if (!anchorsWaiting.isEmpty()) {
            out.append(QChar(MarkAnchors::Anchor));
            for (const qsizetype page : std::as_const(anchorsWaiting))
                if (anchorOf)
                    anchorOf->insert(page, anchorCount);
            ++anchorCount;
            anchorsWaiting.clear();
        }
        out.append(trimmed);
    }
    return withJoinedHyphenations(withoutLigatures(std::move(out)));
}
