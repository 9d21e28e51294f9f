// SPDX-License-Identifier: GPL-3.0-or-later
#include "epub_extractor.h"

#include "epub_contents.h"
#include "mark_anchors.h"
#include "table_text.h"
#include "utils/ecma_whitespace.h"
#include "utils/unicode_trim.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace {

// The expressions are per thread: extractions run on worker threads side by side, and a
// QRegularExpression is reentrant, not thread-safe.
using RE = QRegularExpression;
constexpr auto Ci = RE::CaseInsensitiveOption;
constexpr auto DotAll = RE::DotMatchesEverythingOption;

// ECMAScript's \s, spelled out: PCRE's \s lacks U+FEFF and, with Unicode properties, adds U+0085.
#define ECMA_S                                                                                                         \
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"

QString removeAll(QString text, const RE &expression)
{
    return text.remove(expression);
}

QString lastComponent(const QString &path)
{
    // Without a separator both searches give -1, and the sum of 0 returns the whole path.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

QString joinParagraphs(const QStringList &parts)
{
    return parts.join(QStringLiteral("\n\n"));
}

// "[^\S\n]+" to " ", then "\n\s*\n" to "\n\n", then every line trimmed: three linear scans.
QString foldWhiteSpace(const QString &text)
{
    // First pass: each stretch of white space between line feeds shrinks to one space, while the
    // line feeds themselves are kept for the second pass.
    QString spaced;
    spaced.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'\n' && isEcmaSpace(text[i])) {
            while (i < text.size() && text[i] != u'\n' && isEcmaSpace(text[i]))
                ++i;
            spaced.append(u' ');
        } else {
            spaced.append(text[i++]);
        }
    }

    // Within a run of white space the match runs from its first line feed to its last.
    QString breaks;
    breaks.reserve(spaced.size());
    for (qsizetype i = 0; i < spaced.size();) {
        if (!isEcmaSpace(spaced[i])) {
            breaks.append(spaced[i++]);
            continue;
        }
        qsizetype end = i;
        qsizetype first = -1, last = -1;
        while (end < spaced.size() && isEcmaSpace(spaced[end])) {
            if (spaced[end] == u'\n') {
                if (first < 0)
                    first = end;
                last = end;
            }
            ++end;
        }
        // Two or more line feeds in one run make a paragraph break, however many there are: in "a
        // \n \n b" everything from the first to the last becomes "\n\n", and the spaces outside
        // them are left to the trimming below. A single line feed has first == last and stays as
        // it is, which is how a <br> remains a line break inside its paragraph.
        if (first >= 0 && last > first) {
            breaks.append(QStringView(spaced).sliced(i, first - i));
            breaks.append(u"\n\n");
            breaks.append(QStringView(spaced).sliced(last + 1, end - last - 1));
        } else {
            breaks.append(QStringView(spaced).sliced(i, end - i));
        }
        i = end;
    }

    QString out;
    out.reserve(breaks.size());
    // Third pass: cuts at the line feeds, trims each line and puts the line feeds back between
    // them. The last line has no line feed behind it and ends the loop.
    qsizetype start = 0;
    for (;;) {
        qsizetype end = breaks.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = breaks.size();
        if (start > 0)
            out.append(u'\n');
        out.append(unicodeTrimmed(QStringView(breaks).sliced(start, end - start)));
        if (last)
            break;
        start = end + 1;
    }
    // Line feeds at the very start and end, left by the first and last blocks of a page, are
    // removed here. A page without words thus comes out empty, which the callers test for.
    return unicodeTrimmed(out).toString();
}

// The character for a numeric reference, or "" for a code outside 1 … U+10FFFE.
QString characterFor(QStringView digits, int base)
{
    // Digits too many for 64 bits make the conversion fail, and the reference then vanishes from
    // the text like one out of range.
    bool ok = false;
    const qint64 code = digits.toLongLong(&ok, base);
    if (!ok || code <= 0 || code >= 0x10FFFF)
        return {};
    const char32_t ucs4 = char32_t(code);
    return QString::fromUcs4(&ucs4, 1);
}

bool isDecimalDigit(QChar c)
{
    // ASCII digits only. QChar::isDigit would also accept the digits of other scripts, which do
    // not belong in a numeric reference.
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDecimalDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Replaces every "&#<digits>;" (or "&#x<hex digits>;") in one left-to-right pass.
QString decodeNumericReferences(const QString &text, bool hex)
{
    const QString opener = hex ? QStringLiteral("&#x") : QStringLiteral("&#");
    QString out;
    // Everything before `copied` has been dealt with. For "a&#66;c" the opener is at 1 and the
    // digits run from 3 to 5; "a" and "B" are written, `copied` becomes 6, and the "c" follows
    // after the loop.
    qsizetype copied = 0;
    qsizetype at = text.indexOf(opener);
    if (at < 0)
        return text;
    out.reserve(text.size());
    while (at >= 0) {
        const qsizetype digitsStart = at + opener.size();
        qsizetype end = digitsStart;
        while (end < text.size() && (hex ? isHexDigit(text[end]) : isDecimalDigit(text[end])))
            ++end;
        // At least one digit and a closing semicolon are required. Anything else is left in the
        // uncopied stretch and so reaches the output as it stands.
        if (end > digitsStart && end < text.size() && text[end] == u';') {
            out.append(QStringView(text).sliced(copied, at - copied));
            out.append(characterFor(QStringView(text).sliced(digitsStart, end - digitsStart), hex ? 16 : 10));
            copied = end + 1;
            at = text.indexOf(opener, copied);
        } else {
            at = text.indexOf(opener, at + 1);
        }
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

// The arrows that lead from a footnote back to its citation ("↩", often with a text-style
// selector) are a link, not text.
QString withoutBackLinks(QString text)
{
    if (!text.contains(QChar(0x21A9)))
        return text;
    // The variation selector goes with its arrow; left behind, it would be an invisible character
    // in the text.
    static thread_local const RE arrow(QStringLiteral("\\x{21A9}[\\x{FE0E}\\x{FE0F}]?"));
    return text.remove(arrow);
}

// A paragraph's printed number in an element of its own whose class says so ("para-num",
// "paranum", "paragraph-number", "pnum"): a reference mark for the eye, not a word of the text.
QString withoutParagraphNumbers(QString text)
{
    // A cheap test that spares most texts the long expression below.
    if (!text.contains(QLatin1String("class"), Qt::CaseInsensitive))
        return text;
    // The element goes only if its whole content is a number, with or without brackets and a full
    // stop: "[12.3]" in a span of class "para-num" is removed, the same span around words is kept.
    // The class has to be a complete name in the list, so "para-numbers" does not count, and the
    // back reference asks for the closing tag of the same element.
    static thread_local const RE number(
        QStringLiteral(
            "<(span|a|b|strong|small|em|i|sup)\\b[^>]*\\bclass" ECMA_S "*=" ECMA_S
            "*[\"'](?:[^\"']*\\s)?(?:para(?:graph)?|par|p)[-_]?(?:num(?:ber)?|no|nr)(?:\\s[^\"']*)?[\"'][^>]*>" ECMA_S
            "*[\\[(]?\\d{1,4}(?:\\.\\d{1,3})*[\\])]?\\.?" ECMA_S "*</\\1" ECMA_S "*>"),
        Ci);
    return text.remove(number);
}

// A table cell or caption as one line of plain text; entities stay for the whole text's decoding.
QString cellText(const QString &markup)
{
    // A tag becomes a space rather than nothing, so two paragraphs in one cell do not run
    // together; simplified() then folds the surplus spaces and line breaks.
    static thread_local const RE tag(QStringLiteral("<[^>]+>"));
    QString text = markup;
    text.replace(tag, QStringLiteral(" "));
    return EpubExtractor::_decodeHtmlEntities(text).simplified();
}

// A table read a row at a time (see TableText), its caption first.
QString tableText(const QString &tableMarkup)
{
    // The expressions take header cells and data cells alike, in the order they stand in the row,
    // whatever section of the table the row belongs to.
    static thread_local const RE caption(QStringLiteral("<caption\\b[^>]*>(.*?)</caption>"), Ci | DotAll);
    static thread_local const RE row(QStringLiteral("<tr\\b[^>]*>(.*?)</tr>"), Ci | DotAll);
    static thread_local const RE cell(QStringLiteral("<t[dh]\\b[^>]*>(.*?)</t[dh]>"), Ci | DotAll);
    QStringList paragraphs;
    if (const QRegularExpressionMatch match = caption.match(tableMarkup); match.hasMatch())
        if (QString text = cellText(match.captured(1)); !text.isEmpty())
            paragraphs.append(text);
    QList<QStringList> rows;
    for (const QRegularExpressionMatch &rowMatch : row.globalMatch(tableMarkup)) {
        QStringList cells;
        for (const QRegularExpressionMatch &cellMatch : cell.globalMatch(rowMatch.captured(1)))
            cells.append(cellText(cellMatch.captured(1)));
        rows.append(std::move(cells));
    }
    paragraphs += TableText::paragraphs(rows);
    // The breaks on both sides keep the table apart from text that touches it. Where this makes
    // more than one break in a row, foldWhiteSpace reduces them to one.
    return QStringLiteral("\n\n") + paragraphs.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n");
}

// Copies the markup between the tables unchanged and puts the readable text in place of each
// matched table. A table without a closing tag is not matched; its cells then end as plain blocks
// in _extractTextFromXhtml.
QString withReadableTables(const QString &markup)
{
    if (!markup.contains(QLatin1String("<table"), Qt::CaseInsensitive))
        return markup;
    static thread_local const RE table(QStringLiteral("<table\\b[^>]*>(.*?)</table>"), Ci | DotAll);
    QString out;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch &match : table.globalMatch(markup)) {
        out.append(QStringView(markup).sliced(copied, match.capturedStart() - copied));
        out.append(tableText(match.captured(1)));
        copied = match.capturedEnd();
    }
    out.append(QStringView(markup).sliced(copied));
    return out;
}

// A contents page: the book's navigation document, or a page whose text is nearly all links (to
// its chapters). The listener gets the chapters themselves; their list with its page numbers is
// noise when read aloud.
bool isContentsPage(const QString &markup)
{
    static thread_local const RE nav(QStringLiteral("<nav\\b[^>]*epub:type" ECMA_S "*=" ECMA_S "*\"[^\"]*\\btoc\\b"),
                                     Ci);
    if (nav.match(markup).hasMatch())
        return true;
    static thread_local const RE link(QStringLiteral("<a\\b[^>]*\\bhref\\b[^>]*>(.*?)</a>"), Ci | DotAll);
    static thread_local const RE tag(QStringLiteral("<[^>]+>"));
    static thread_local const RE body(QStringLiteral("<body[^>]*>(.*?)</body>"), Ci | DotAll);
    const QRegularExpressionMatch bodyMatch = body.match(markup);
    const QString content = bodyMatch.hasMatch() ? bodyMatch.captured(1) : markup;
    // Only letters and digits are counted, so dot leaders, spaces and punctuation do not shift the
    // proportion.
    qsizetype links = 0, linkLetters = 0;
    for (const QRegularExpressionMatch &match : link.globalMatch(content)) {
        ++links;
        const QString text = match.captured(1).remove(tag);
        for (const QChar c : text)
            linkLetters += c.isLetterOrNumber();
    }
    // One or two links say too little: a short page, such as a dedication with a single link, is
    // kept as text.
    if (links < 3)
        return false;
    qsizetype letters = 0;
    const QString text = QString(content).remove(tag);
    for (const QChar c : text)
        letters += c.isLetterOrNumber();
    // Five links reading "Chapter 1" to "Chapter 5" have 8 letters and digits each, 40 together.
    // With the heading "Contents" the page has 48, and 40 is above 0.8 * 48 = 38.4, so it is a
    // contents page. A sentence or two of running text brings the share below the limit.
    return double(linkLetters) >= 0.8 * double(letters);
}

} // namespace

// Takes over the reader, which must not be null: reading an archive uses it without a check.
EpubExtractor::EpubExtractor(std::unique_ptr<ZipReader> reader)
    : _reader(std::move(reader))
{
}

ExtractedDocument EpubExtractor::extract(const QString &filePath) const
{
    return extractFromArchive(_readAllBytes(filePath));
}

// Tries four ways and takes the first that gives text: the package document with its declared
// contents, the same package read without marks, the first .opf file in the archive, and finally
// every XHTML file. Title and language found on the way are kept for the later attempts, so even
// the last one can return them.
ExtractedDocument EpubExtractor::extractFromArchive(const QByteArray &archive) const
{
    Entries entries = _reader->readEntries(archive);
    // Folders carry no content, and without them the lookups by name can only find files.
    entries.removeIf([](const ZipEntry &entry) { return entry.isFolder; });

    QString title;
    QString language;
    if (const std::optional<QString> opfPath = _findOpfPath(entries)) {
        title = _titleFromOpf(entries, *opfPath);
        language = _languageFromOpf(entries, *opfPath);
        // Empty text stands for "no usable contents" here, not for an error; the plain reading of
        // the spine follows.
        if (ExtractedDocument withContents = _extractWithContents(entries, *opfPath); !withContents.text.isEmpty()) {
            withContents.title = title;
            withContents.language = language;
            return withContents;
        }
        QString text = _extractFromOpf(entries, *opfPath);
        if (!text.isEmpty())
            return { std::move(text), title, {}, language };
    }
    // Reached when the container names no package document or the named one led to no text. The
    // extension alone decides, in any letter case.
    const auto firstOpf = std::find_if(entries.cbegin(), entries.cend(), [](const ZipEntry &entry) {
        return entry.name.toLower().endsWith(QLatin1String(".opf"));
    });
    if (firstOpf != entries.cend()) {
        // What the container's package document supplied takes precedence; this one only fills
        // gaps.
        if (title.isEmpty())
            title = _titleFromOpf(entries, firstOpf->name);
        if (language.isEmpty())
            language = _languageFromOpf(entries, firstOpf->name);
        QString text = _extractFromOpf(entries, firstOpf->name);
        if (!text.isEmpty())
            return { std::move(text), title, {}, language };
    }
    return { _fallbackExtractAllXhtml(entries), title, {}, language };
}

EpubExtractor::Details EpubExtractor::detailsOf(const QString &filePath) const
{
    return detailsFromArchive(_readAllBytes(filePath));
}

// Without a package document all details stay at their defaults. Author and cover are independent
// of each other, so a book may have either one alone.
EpubExtractor::Details EpubExtractor::detailsFromArchive(const QByteArray &archive) const
{
    Entries entries = _reader->readEntries(archive);
    entries.removeIf([](const ZipEntry &entry) { return entry.isFolder; });
    const std::optional<QString> opfPath = _findOpfPath(entries);
    const ZipEntry *opfEntry = opfPath ? _findEntry(entries, *opfPath) : nullptr;
    if (!opfEntry)
        return {};
    const QString opf = _readAsString(*opfEntry);
    Details details;
    static thread_local const RE creator(QStringLiteral("<dc:creator(?:" ECMA_S "[^>]*)?>(.*?)</dc:creator>"),
                                         Ci | DotAll);
    static thread_local const RE tag(QStringLiteral("<[^>]*>"));
    // The first creator is the one taken, even if the book names several. Tags are removed before
    // decoding, so escaped angle brackets in a name stay.
    if (const QRegularExpressionMatch match = creator.match(opf); match.hasMatch())
        details.author = _cleanTitle(_decodeHtmlEntities(match.captured(1).remove(tag)));

    static thread_local const RE item(QStringLiteral("<item" ECMA_S "([^>]*)/?>"), Ci | DotAll);
    static thread_local const RE coverProperty(
        QStringLiteral("properties" ECMA_S "*=" ECMA_S "*\"[^\"]*\\bcover-image\\b"));
    static thread_local const RE href(QStringLiteral("href" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""));
    static thread_local const RE coverMeta(
        QStringLiteral("<meta" ECMA_S "[^>]*name" ECMA_S "*=" ECMA_S "*\"cover\"[^>]*>"), Ci);
    static thread_local const RE content(QStringLiteral("content" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""));
    // Two conventions are tried in turn: the manifest item with the "cover-image" property (EPUB
    // 3), then the "cover" meta element, whose content is the id of a manifest item (EPUB 2).
    QString coverHref;
    for (const QRegularExpressionMatch &match : item.globalMatch(opf)) {
        if (coverProperty.match(match.captured(1)).hasMatch()) {
            coverHref = _decodeHref(href.match(match.captured(1)).captured(1));
            break;
        }
    }
    if (coverHref.isEmpty()) {
        // Without such a meta element the inner match captures nothing, the outer one then finds
        // nothing in the empty string, and the id stays empty. The test in the loop keeps an empty
        // id from selecting an item.
        const QString coverId = content.match(coverMeta.match(opf).captured(0)).captured(1);
        for (const auto &[id, itemHref] : _parseManifest(opf)) {
            if (!coverId.isEmpty() && id == coverId)
                coverHref = itemHref;
        }
    }
    // The href is relative to the folder of the package document, like the hrefs of the chapters.
    // The first bytes of the file found decide whether it is taken as a picture, not its name or
    // its declared media type.
    const ZipEntry *cover
        = coverHref.isEmpty() ? nullptr : _findEntry(entries, _resolvePath(_baseFolderOf(*opfPath), coverHref));
    // Only what the audiobook formats can hold as a picture; a cover page in XHTML is not one.
    if (cover && (cover->content.startsWith("\xFF\xD8\xFF") || cover->content.startsWith("\x89PNG\r\n\x1A\n")))
        details.cover = cover->content;
    return details;
}

QString EpubExtractor::_languageFromOpf(const Entries &entries, const QString &opfPath)
{
    const ZipEntry *opfEntry = _findEntry(entries, opfPath);
    if (!opfEntry)
        return {};
    // The first dc:language is the book's own; more than one names the others it uses.
    static thread_local const RE language(QStringLiteral("<dc:language(?:" ECMA_S "[^>]*)?>(.*?)</dc:language>"),
                                          Ci | DotAll);
    const QRegularExpressionMatch match = language.match(_readAsString(*opfEntry));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// Reads the spine as _extractFromOpf does, but gives each contents entry that finds a place a
// heading mark in the joined text. An anchor character is put into the markup for each entry,
// travels through the extraction and is then turned into a position in the finished text. An empty
// document tells extractFromArchive to read the book without marks.
ExtractedDocument EpubExtractor::_extractWithContents(const Entries &entries, const QString &opfPath)
{
    // A heading is the short paragraph an entry points at; a longer one is text that merely starts there.
    constexpr qsizetype LongestHeading = 120;
    const ZipEntry *opfEntry = _findEntry(entries, opfPath);
    if (!opfEntry)
        return {};
    const QString opf = _readAsString(*opfEntry);
    const QList<EpubContents::Entry> contents = EpubContents::read(entries, opf, opfPath);
    if (contents.isEmpty())
        return {};
    // Runs parallel to `contents`. An entry whose file is missing holds nullptr and matches no
    // spine file. Comparing pointers works because _findEntry and _spineFiles both point into the
    // same `entries`.
    QList<const ZipEntry *> contentsFiles;
    for (const EpubContents::Entry &item : contents)
        contentsFiles.append(_findEntry(entries, item.path));

    ExtractedDocument out;
    QStringList chapters;
    qsizetype offset = 0;
    QList<qsizetype> waiting; // entries of files that gave no text: they start the next one
    for (const ZipEntry *entry : _spineFiles(entries, opf, _baseFolderOf(opfPath), _parseManifest(opf))) {
        // `here` holds the indexes of the entries that point into this file and `ids` their
        // fragments, in step with each other, so an index from `order` fits both.
        QList<qsizetype> here;
        QStringList ids;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            if (contentsFiles[i] == entry) {
                here.append(i);
                ids.append(contents[i].fragment);
            }
        }
        const QString markup = _readAsString(*entry);
        // A skipped page may still be the target of entries, for example a part title that leads
        // to a list of links. They are carried over to the next file with text.
        if (markup.isEmpty() || isContentsPage(markup)) {
            waiting += here;
            continue;
        }
        QList<qsizetype> order;
        QString text = _extractTextFromXhtml(EpubContents::withAnchors(markup, ids, order));
        // The anchors have to be taken before the text is tested for emptiness and measured: they
        // are no part of what the reader gets, and they would shift every length and offset that
        // follows.
        QList<qsizetype> anchors = MarkAnchors::takeAnchors(text);
        if (text.isEmpty()) {
            waiting += here;
            continue;
        }
        // With fewer or more anchors than ids there is no telling which belongs to which, so none
        // of the positions is used.
        if (anchors.size() != order.size())
            anchors = QList<qsizetype>(order.size(), 0); // an anchor lost in the markup: the file's start
        QList<std::pair<qsizetype, qsizetype>> placed; // entry, position in this file's text
        // The carried-over entries go in first: they stand earlier in the book, and position 0
        // cannot lie behind one of this file's own anchors.
        for (const qsizetype entryIndex : std::as_const(waiting))
            placed.append({ entryIndex, 0 });
        waiting.clear();
        // The k-th anchor in the text belongs to the id that order[k] names, not to the k-th id.
        for (qsizetype k = 0; k < order.size(); ++k)
            placed.append({ here[order[k]], anchors[k] });
        for (const auto &[entryIndex, position] : placed) {
            TextMark mark;
            mark.kind = TextMark::Kind::Heading;
            mark.level = contents[entryIndex].level;
            mark.value = contents[entryIndex].title;
            mark.start = offset + position;
            // The mark reaches to the end of the paragraph it starts in. With offset 500, position
            // 40 and a paragraph end at 65, the 25 characters count as a heading and the mark
            // covers 540 to 565. If the paragraph ended at 340 instead, the mark would start and
            // end at 540 and cover no text.
            qsizetype paragraphEnd = text.indexOf(QLatin1String("\n\n"), position);
            if (paragraphEnd < 0)
                paragraphEnd = text.size();
            mark.end = paragraphEnd - position <= LongestHeading ? offset + paragraphEnd : mark.start;
            out.marks.append(std::move(mark));
        }
        // The 2 is the length of the "\n\n" that joinParagraphs puts between chapters. After a
        // first chapter of 100 characters the second starts at 102. A different separator there
        // would need the same change here, or the marks of all later chapters would be off.
        offset += text.size() + 2;
        chapters.append(std::move(text));
    }
    // Entries still waiting after the last file have no text to start and get no mark. If no entry
    // found a place, the result is empty and the caller goes on to the plain reading.
    if (out.marks.isEmpty())
        return {};
    out.text = joinParagraphs(chapters);
    return out;
}

QString EpubExtractor::_titleFromOpf(const Entries &entries, const QString &opfPath)
{
    const ZipEntry *opfEntry = _findEntry(entries, opfPath);
    if (!opfEntry)
        return {};
    static thread_local const RE title(QStringLiteral("<dc:title(?:" ECMA_S "[^>]*)?>(.*?)</dc:title>"), Ci | DotAll);
    const QRegularExpressionMatch match = title.match(_readAsString(*opfEntry));
    if (!match.hasMatch())
        return {};
    static thread_local const RE tag(QStringLiteral("<[^>]*>"));
    return _cleanTitle(_decodeHtmlEntities(match.captured(1).remove(tag)));
}

// The container file has a fixed place in an EPUB and says where the package document is; its name
// is compared without regard to case. The first rootfile is taken as written, without checking
// that it exists, so callers have to be ready for _findEntry to give nullptr.
std::optional<QString> EpubExtractor::_findOpfPath(const Entries &entries)
{
    const auto container = std::find_if(entries.cbegin(), entries.cend(), [](const ZipEntry &entry) {
        return entry.name.toLower() == QLatin1String("meta-inf/container.xml");
    });
    if (container == entries.cend())
        return std::nullopt;
    const QString text = _readAsString(*container);
    if (text.isEmpty())
        return std::nullopt;
    static thread_local const RE rootfile(QStringLiteral("<rootfile[^>]*full-path" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""),
                                          Ci | DotAll);
    const QRegularExpressionMatch match = rootfile.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString EpubExtractor::_extractFromOpf(const Entries &entries, const QString &opfPath)
{
    const ZipEntry *opfEntry = _findEntry(entries, opfPath);
    if (!opfEntry)
        return {};
    const QString opf = _readAsString(*opfEntry);
    if (opf.isEmpty())
        return {};

    const QString baseFolder = _baseFolderOf(opfPath);
    const Manifest manifest = _parseManifest(opf);
    QStringList chapters;
    // The spine gives the reading order. _appendChapter leaves out pages without text, so an empty
    // list afterwards means that the spine gave nothing to read.
    for (const ZipEntry *entry : _spineFiles(entries, opf, baseFolder, manifest))
        _appendChapter(chapters, *entry);
    if (!chapters.isEmpty())
        return joinParagraphs(chapters);
    // Reached when the spine is missing, names unknown files or leads only to pages without text.
    // The manifest's order is then the best one available.
    return _extractFromManifestItems(entries, manifest, baseFolder);
}

// "OEBPS/content.opf" gives "OEBPS". A package document at the root gives ".", which _resolvePath
// takes as no folder at all.
QString EpubExtractor::_baseFolderOf(const QString &opfPath)
{
    QString folder = opfPath;
    while (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        folder.chop(1);
    const qsizetype separator = std::max(folder.lastIndexOf(u'/'), folder.lastIndexOf(u'\\'));
    return separator < 0 ? QStringLiteral(".") : folder.left(separator);
}

// Files in reading order. An id without a manifest item, or an item without a file in the archive,
// is skipped rather than ending the list. No pointer in the result is null, and each is good only
// as long as `entries` is left unchanged.
QList<const ZipEntry *> EpubExtractor::_spineFiles(const Entries &entries, const QString &opf,
                                                   const QString &baseFolder, const Manifest &manifest)
{
    QHash<QString, QString> hrefById;
    for (const auto &[id, href] : manifest)
        hrefById.insert(id, href);
    QList<const ZipEntry *> files;
    for (const QString &id : _parseSpine(opf)) {
        const auto item = hrefById.constFind(id);
        if (item == hrefById.cend())
            continue;
        if (const ZipEntry *entry = _findEntry(entries, _resolvePath(baseFolder, *item)))
            files.append(entry);
    }
    return files;
}

EpubExtractor::Manifest EpubExtractor::_parseManifest(const QString &opf)
{
    // The white space required after "<item" keeps the spine's <itemref> elements out.
    static thread_local const RE item(QStringLiteral("<item" ECMA_S "([^>]*)/?>"), Ci | DotAll);
    static thread_local const RE id(QStringLiteral("id" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""));
    static thread_local const RE href(QStringLiteral("href" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""));

    Manifest manifest;
    // Maps an id to its index in the list, so that a repeated id replaces the earlier href without
    // moving it: a=1, b=2, a=3 gives a=3, b=2. The list keeps the document's order, which a hash
    // alone would lose and _extractFromManifestItems depends on.
    QHash<QString, qsizetype> positions;
    for (const QRegularExpressionMatch &match : item.globalMatch(opf)) {
        const QString attributes = match.captured(1);
        const QRegularExpressionMatch idMatch = id.match(attributes);
        const QRegularExpressionMatch hrefMatch = href.match(attributes);
        if (!idMatch.hasMatch() || !hrefMatch.hasMatch())
            continue;
        const QString itemId = idMatch.captured(1);
        const QString itemHref = _decodeHref(hrefMatch.captured(1));
        if (const auto known = positions.constFind(itemId); known != positions.cend()) {
            manifest[*known].second = itemHref;
        } else {
            positions.insert(itemId, manifest.size());
            manifest.append({ itemId, itemHref });
        }
    }
    return manifest;
}

QStringList EpubExtractor::_parseSpine(const QString &opf)
{
    // The itemrefs are searched for inside the spine element alone. A package document without a
    // spine gives an empty list, which leads _extractFromOpf to the manifest.
    static thread_local const RE spine(QStringLiteral("<spine[^>]*>(.*?)</spine>"), Ci | DotAll);
    static thread_local const RE itemref(QStringLiteral("<itemref[^>]*idref" ECMA_S "*=" ECMA_S "*\"([^\"]+)\""), Ci);

    QStringList ids;
    const QRegularExpressionMatch spineMatch = spine.match(opf);
    if (!spineMatch.hasMatch())
        return ids;
    for (const QRegularExpressionMatch &match : itemref.globalMatch(spineMatch.captured(1)))
        ids.append(match.captured(1));
    return ids;
}

// All or nothing: a malformed escape, or bytes that are not UTF-8, return the href exactly as it
// came. A file name with a literal "%" in it, such as "100%.xhtml", can so still be found.
QString EpubExtractor::_decodeHref(const QString &href)
{
    if (!href.contains(u'%'))
        return href;
    QString out;
    out.reserve(href.size());
    for (qsizetype i = 0; i < href.size();) {
        if (href[i] != u'%') {
            out.append(href[i++]);
            continue;
        }
        // Neighbouring escapes are collected and decoded together, as one character may need
        // several: "%C3%A9" is a single "é", and neither half is valid alone.
        QByteArray bytes;
        while (i < href.size() && href[i] == u'%') {
            if (i + 2 >= href.size() || !isHexDigit(href[i + 1]) || !isHexDigit(href[i + 2]))
                return href;
            bytes.append(char(QStringView(href).sliced(i + 1, 2).toUInt(nullptr, 16)));
            i += 3;
        }
        // A byte order mark at the start of the run is part of the name and is kept as a character
        // instead of being dropped.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            return href;
        out.append(decoded);
    }
    return out;
}

// Joins without resolving "..": "OEBPS" and "./c1.xhtml" give "OEBPS/c1.xhtml", but "../c1.xhtml"
// gives "OEBPS/../c1.xhtml", which _findEntry can then match by its file name.
QString EpubExtractor::_resolvePath(const QString &baseFolder, const QString &href)
{
    if (baseFolder.isEmpty() || baseFolder == QLatin1String("."))
        return href;
    const QString relative = href.startsWith(QLatin1String("./")) ? href.mid(2) : href;
    return baseFolder + u'/' + relative;
}

// Three searches, each looser than the one before: the exact path, the path in any letter case,
// the file name alone. Each goes through the whole archive before the next begins, so a loose
// match cannot hide a better one. Within a search the first entry in archive order is taken.
const ZipEntry *EpubExtractor::_findEntry(const Entries &entries, const QString &path)
{
    QString wanted = path;
    // Names are compared with forward slashes and without a leading one, so the wanted path is
    // brought into that form first.
    wanted.replace(u'\\', u'/');
    if (wanted.startsWith(u'/'))
        wanted.remove(0, 1);

    for (const ZipEntry &entry : entries)
        if (entry.name == wanted)
            return &entry;
    const QString wantedLower = wanted.toLower();
    for (const ZipEntry &entry : entries)
        if (entry.name.toLower() == wantedLower)
            return &entry;
    // Hrefs that climb out with ".." are not resolved; the file name alone still finds the chapter.
    const QString wantedName = lastComponent(wanted).toLower();
    for (const ZipEntry &entry : entries)
        if (lastComponent(entry.name).toLower() == wantedName)
            return &entry;
    return nullptr;
}

QString EpubExtractor::_readAsString(const ZipEntry &entry)
{
    if (entry.content.isEmpty())
        return {};
    return _decodeUtf8OrLatin1(entry.content);
}

QString EpubExtractor::_extractFromManifestItems(const Entries &entries, const Manifest &manifest,
                                                 const QString &baseFolder)
{
    QStringList chapters;
    for (const auto &[id, href] : manifest) {
        // The manifest also lists pictures, style sheets and fonts; the extension of the href
        // picks out what can be read as a chapter.
        if (!_isXhtmlFile(href))
            continue;
        const ZipEntry *entry = _findEntry(entries, _resolvePath(baseFolder, href));
        if (!entry)
            continue;
        _appendChapter(chapters, *entry);
    }
    return joinParagraphs(chapters);
}

// Adds nothing for an empty file, a contents page or a page without words. This keeps
// joinParagraphs from producing empty paragraphs and lets callers take an empty list to mean that
// no text was found.
void EpubExtractor::_appendChapter(QStringList &chapters, const ZipEntry &entry)
{
    const QString markup = _readAsString(entry);
    if (markup.isEmpty() || isContentsPage(markup))
        return;
    QString text = _extractTextFromXhtml(markup);
    if (!text.isEmpty())
        chapters.append(std::move(text));
}

bool EpubExtractor::_isXhtmlFile(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".xhtml")) || lower.endsWith(QLatin1String(".html"))
        || lower.endsWith(QLatin1String(".htm")) || lower.endsWith(QLatin1String(".xml"));
}

QString EpubExtractor::_fallbackExtractAllXhtml(const Entries &entries)
{
    QList<const ZipEntry *> files;
    for (const ZipEntry &entry : entries)
        if (_isXhtmlFile(entry.name))
            files.append(&entry);
    // No package document gives a reading order here, so the names do: "ch01.xhtml" comes before
    // "ch02.xhtml". Names are compared by character code, independent of the user's locale, and
    // equal names keep their order in the archive.
    std::stable_sort(files.begin(), files.end(), [](const ZipEntry *a, const ZipEntry *b) {
        return QStringView(a->name).compare(QStringView(b->name), Qt::CaseSensitive) < 0;
    });
    QStringList chapters;
    for (const ZipEntry *entry : files) {
        _appendChapter(chapters, *entry);
    }
    return joinParagraphs(chapters);
}

// The order of the steps matters: whatever needs the tags comes first, then the tags go, then the
// entities are decoded, and white space is folded last. "<h1>One</h1><p>Area 10<sup>2</sup></p>"
// becomes "One" and "Area 10 2", with a paragraph break between them.
QString EpubExtractor::_extractTextFromXhtml(const QString &markup)
{
    static thread_local const RE xmlDeclaration(QStringLiteral("<\\?xml[^>]*\\?>"), DotAll);
    static thread_local const RE doctype(QStringLiteral("<!DOCTYPE[^>]*>"), Ci | DotAll);
    static thread_local const RE head(QStringLiteral("<head[^>]*>.*?</head>"), Ci | DotAll);
    static thread_local const RE script(QStringLiteral("<script[^>]*>.*?</script>"), Ci | DotAll);
    static thread_local const RE style(QStringLiteral("<style[^>]*>.*?</style>"), Ci | DotAll);
    static thread_local const RE body(QStringLiteral("<body[^>]*>(.*?)</body>"), Ci | DotAll);
    // Every block is a paragraph of its own, whatever the source's line breaks: a heading, a list
    // item or a term never runs into what follows it. Definition lists, captions and preformatted
    // blocks end a block too; tables are read a row at a time before this.
    static thread_local const RE blockEnd(
        QStringLiteral("</(p|div|h[1-6]|li|blockquote|tr|section|article|dt|dd|td|th|caption|figcaption|pre)>"), Ci);
    // A superscript or subscript is a word of its own: "100<sup>0.75</sup>" is not "1000.75".
    static thread_local const RE shifted(QStringLiteral("</?su[bp](" ECMA_S "[^>]*)?>"), Ci);
    static thread_local const RE lineBreak(QStringLiteral("<br" ECMA_S "*/?>"), Ci);
    static thread_local const RE tag(QStringLiteral("<[^>]+>"));

    QString text = removeAll(markup, xmlDeclaration);
    text = removeAll(std::move(text), doctype);
    // Head, scripts and styles are removed together with their content. Removing just their tags,
    // as the last expression does, would leave page titles, code and style rules in the text.
    text = removeAll(std::move(text), head);
    text = removeAll(std::move(text), script);
    text = removeAll(std::move(text), style);
    // Without a complete body element, everything that is left is read as the body.
    if (const QRegularExpressionMatch match = body.match(text); match.hasMatch())
        text = match.captured(1);
    // Has to come before the block ends are replaced, since that would take away the closing tags
    // by which rows and cells are recognised.
    text = withReadableTables(text);
    // Has to come while the tags are still there: the class is all that tells a printed paragraph
    // number from a number in the text.
    text = withoutParagraphNumbers(std::move(text));
    text.replace(blockEnd, QStringLiteral("\n\n"));
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(shifted, QStringLiteral(" "));
    text.remove(tag);
    // Decoding after the tags are gone keeps an escaped "&lt;b&gt;" in a paragraph as text. The
    // arrows are looked for after decoding, as they may be written as "&#8617;". Folding comes
    // last, so it also covers white space that was written as an entity.
    return foldWhiteSpace(withoutBackLinks(_decodeHtmlEntities(text)));
}

QString EpubExtractor::_decodeHtmlEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    // Built once and then only read, so all threads can share it, unlike the expressions. The
    // order counts: "&amp;" is first, which lets the later entries and the numeric passes see what
    // it uncovers. Names that are not in the table stay in the text as written.
    static const std::pair<QLatin1String, QString> named[] = {
        { QLatin1String("&amp;"), QStringLiteral("&") },        { QLatin1String("&lt;"), QStringLiteral("<") },
        { QLatin1String("&gt;"), QStringLiteral(">") },         { QLatin1String("&quot;"), QStringLiteral("\"") },
        { QLatin1String("&#39;"), QStringLiteral("'") },        { QLatin1String("&apos;"), QStringLiteral("'") },
        { QLatin1String("&nbsp;"), QStringLiteral(" ") },       { QLatin1String("&mdash;"), QStringLiteral("\u2014") },
        { QLatin1String("&ndash;"), QStringLiteral("\u2013") }, { QLatin1String("&hellip;"), QStringLiteral("\u2026") },
        { QLatin1String("&lsquo;"), QStringLiteral("\u2018") }, { QLatin1String("&rsquo;"), QStringLiteral("\u2019") },
        { QLatin1String("&ldquo;"), QStringLiteral("\u201C") }, { QLatin1String("&rdquo;"), QStringLiteral("\u201D") },
        { QLatin1String("&trade;"), QStringLiteral("\u2122") }, { QLatin1String("&copy;"), QStringLiteral("\u00A9") },
        { QLatin1String("&reg;"), QStringLiteral("\u00AE") },   { QLatin1String("&deg;"), QStringLiteral("\u00B0") },
    };
    // One replacement after the other, as each works on the result of the one before
    // ("&amp;lt;" ends as "<").
    QString out = text;
    for (const auto &[entity, character] : named)
        if (out.contains(entity))
            out.replace(entity, character);
    // The decimal pass leaves "&#x41;" alone, because no decimal digit follows its "&#"; the
    // hexadecimal pass then turns it into "A". As both run after the names, "&amp;#x41;" ends as
    // "A" too.
    out = decodeNumericReferences(out, false);
    return decodeNumericReferences(out, true);
}
