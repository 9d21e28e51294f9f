// SPDX-License-Identifier: GPL-3.0-or-later
#include "docx_extractor.h"

#include "epub_extractor.h"
#include "table_text.h"
#include "utils/ecma_whitespace.h"
#include "utils/unicode_trim.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>

// WordprocessingML is read with a forgiving tag scanner rather than an XML parser: a producer's
// broken markup then costs at most the text around the fault, never the import, and the parts
// need not be whole documents (the tests hand in fragments). Each part is one linear pass.
namespace {

struct Tag
{
    QStringView name; // qualified, "w:t"
    QStringView attributes;
    bool closing = false;
    bool selfClosing = false;
};

// The value of one attribute ("w:val"), or a null view.
QStringView attributeOf(QStringView attributes, QStringView name)
{
    qsizetype at = 0;
    while ((at = attributes.indexOf(name, at)) >= 0) {
        const bool startsName = at == 0 || isEcmaSpace(attributes[at - 1]);
        qsizetype i = at + name.size();
        while (i < attributes.size() && isEcmaSpace(attributes[i]))
            ++i;
        if (startsName && i < attributes.size() && attributes[i] == u'=') {
            ++i;
            while (i < attributes.size() && isEcmaSpace(attributes[i]))
                ++i;
            if (i < attributes.size() && (attributes[i] == u'"' || attributes[i] == u'\'')) {
                const qsizetype end = attributes.indexOf(attributes[i], i + 1);
                if (end > i)
                    return attributes.sliced(i + 1, end - i - 1);
            }
            return {};
        }
        at += name.size();
    }
    return {};
}

// Calls onText(text between tags) and onTag(tag) in document order. Comments, processing
// instructions and declarations are passed over.
template<typename OnText, typename OnTag> void scanTags(QStringView xml, OnText onText, OnTag onTag)
{
    qsizetype pos = 0;
    while (pos < xml.size()) {
        const qsizetype open = xml.indexOf(u'<', pos);
        if (open < 0) {
            onText(xml.sliced(pos));
            return;
        }
        if (open > pos)
            onText(xml.sliced(pos, open - pos));
        if (xml.sliced(open).startsWith(u"<!--")) {
            const qsizetype end = xml.indexOf(u"-->", open + 4);
            if (end < 0)
                return;
            pos = end + 3;
            continue;
        }
        // The tag ends at the first '>' outside quotes.
        qsizetype end = open + 1;
        QChar quote;
        while (end < xml.size()) {
            const QChar c = xml[end];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
            ++end;
        }
        if (end >= xml.size())
            return;
        pos = end + 1;
        QStringView inner = xml.sliced(open + 1, end - open - 1);
        if (inner.isEmpty() || inner[0] == u'?' || inner[0] == u'!')
            continue;
        Tag tag;
        if (inner[0] == u'/') {
            tag.closing = true;
            inner = inner.sliced(1);
        }
        if (inner.endsWith(u'/')) {
            tag.selfClosing = true;
            inner.chop(1);
        }
        qsizetype nameEnd = 0;
        while (nameEnd < inner.size() && !isEcmaSpace(inner[nameEnd]))
            ++nameEnd;
        tag.name = inner.first(nameEnd);
        tag.attributes = inner.sliced(nameEnd);
        onTag(tag);
    }
}

// One level of a list definition.
struct ListLevel
{
    int start = 1;
    QString format = QStringLiteral("decimal");
    QString text; // "%1.", "%1.%2.", a bullet character
};

// The numbering part: which list each numId is, and the levels of that list.
struct Numbering
{
    QHash<QString, std::array<ListLevel, 9>> levelsByAbstractId;
    QHash<QString, QString> abstractIdByNumId;

    static Numbering read(QStringView xml)
    {
        Numbering numbering;
        QString abstractId, numId;
        int level = -1;
        scanTags(
            xml, [](QStringView) {},
            [&](const Tag &tag) {
                if (tag.name == u"w:abstractNum") {
                    abstractId = tag.closing ? QString() : attributeOf(tag.attributes, u"w:abstractNumId").toString();
                    level = -1;
                } else if (tag.name == u"w:lvl" && !abstractId.isNull()) {
                    level = tag.closing ? -1 : attributeOf(tag.attributes, u"w:ilvl").toInt();
                    if (level < 0 || level > 8)
                        level = -1;
                } else if (level >= 0 && !tag.closing) {
                    ListLevel &target = numbering.levelsByAbstractId[abstractId][level];
                    const QStringView value = attributeOf(tag.attributes, u"w:val");
                    if (tag.name == u"w:start")
                        target.start = value.toInt();
                    else if (tag.name == u"w:numFmt")
                        target.format = value.toString();
                    else if (tag.name == u"w:lvlText")
                        target.text = EpubExtractor::_decodeHtmlEntities(value.toString());
                } else if (tag.name == u"w:num") {
                    numId = tag.closing ? QString() : attributeOf(tag.attributes, u"w:numId").toString();
                } else if (tag.name == u"w:abstractNumId" && !numId.isNull() && !tag.closing) {
                    numbering.abstractIdByNumId.insert(numId, attributeOf(tag.attributes, u"w:val").toString());
                }
            });
        return numbering;
    }
};

QString roman(int value, bool upper)
{
    static const std::pair<int, const char *> digits[]
        = { { 1000, "m" }, { 900, "cm" }, { 500, "d" }, { 400, "cd" }, { 100, "c" }, { 90, "xc" }, { 50, "l" },
            { 40, "xl" },  { 10, "x" },   { 9, "ix" },  { 5, "v" },    { 4, "iv" },  { 1, "i" } };
    QString out;
    for (const auto &[amount, letters] : digits)
        for (; value >= amount && out.size() < 20; value -= amount)
            out += QLatin1String(letters);
    return upper ? out.toUpper() : out;
}

QString letters(int value, bool upper)
{
    // Word's lettering: a … z, then aa … zz, bbb …
    if (value < 1)
        return QString::number(value);
    const QChar letter(char16_t((upper ? u'A' : u'a') + (value - 1) % 26));
    return QString((value - 1) / 26 + 1, letter);
}

QString formatNumber(int value, const QString &format)
{
    if (format == QLatin1String("lowerLetter"))
        return letters(value, false);
    if (format == QLatin1String("upperLetter"))
        return letters(value, true);
    if (format == QLatin1String("lowerRoman"))
        return roman(value, false);
    if (format == QLatin1String("upperRoman"))
        return roman(value, true);
    if (format == QLatin1String("decimalZero") && value < 10)
        return QStringLiteral("0%1").arg(value);
    return QString::number(value);
}

// The numbers of the automatic lists as the reader sees them printed, counted through the body.
class ListCounter
{
public:
    explicit ListCounter(const Numbering &numbering)
        : _numbering(numbering)
    {
    }

    // The label of the next item of list numId at level ilvl: "3.", "b)", "2.1." — or empty for
    // bullets, which a reader does not say.
    QString next(const QString &numId, int ilvl)
    {
        const auto abstractId = _numbering.abstractIdByNumId.constFind(numId);
        if (numId == QLatin1String("0") || ilvl < 0 || ilvl > 8 || abstractId == _numbering.abstractIdByNumId.cend())
            return {};
        const auto levels = _numbering.levelsByAbstractId.constFind(*abstractId);
        if (levels == _numbering.levelsByAbstractId.cend())
            return {};
        std::array<std::optional<int>, 9> &counts = _counts[numId];
        counts[ilvl] = counts[ilvl] ? *counts[ilvl] + 1 : (*levels)[ilvl].start;
        for (int deeper = ilvl + 1; deeper < 9; ++deeper)
            counts[deeper].reset();

        const ListLevel &level = (*levels)[ilvl];
        if (level.format == QLatin1String("bullet") || level.format == QLatin1String("none"))
            return {};
        QString label = level.text;
        for (int k = 0; k < 9; ++k) {
            const QString placeholder = QStringLiteral("%%1").arg(k + 1);
            if (!label.contains(placeholder))
                continue;
            const int value = counts[k] ? *counts[k] : (*levels)[k].start;
            label.replace(placeholder, formatNumber(value, (*levels)[k].format));
        }
        return unicodeTrimmed(label).toString();
    }

private:
    const Numbering &_numbering;
    QHash<QString, std::array<std::optional<int>, 9>> _counts;
};

// The paragraph styles of a table of contents: Word's "TOC1" … "TOC9" and "TOCHeading", and
// LibreOffice's "Contents1" … "Contents10" and "ContentsHeading".
bool isContentsStyle(QStringView style)
{
    return style.startsWith(u"TOC") || style.startsWith(u"Contents");
}

// A bare number ("6", no full stop or bracket) in front of a paragraph of prose that is no list
// item by its style: a manual's or a report's paragraph numbering, printed for reference, not read.
// A list's numbers ("6.", "b)") and the items of a List style stay.
bool isParagraphNumber(QStringView label, QStringView style, QStringView text)
{
    if (label.size() > 4 || std::any_of(label.begin(), label.end(), [](QChar c) { return !c.isDigit(); }))
        return false;
    if (style.contains(u"List", Qt::CaseInsensitive) || style.contains(u"Heading", Qt::CaseInsensitive)
        || style.contains(u"Title", Qt::CaseInsensitive))
        return false;
    if (text.size() < 80)
        return false;
    const QChar last = text.back();
    return last == u'.' || last == u'!' || last == u'?' || last == u':' || last == u'\u201D' || last == u')';
}

// The text of one part: its paragraphs (the body's, or each note's), the notes it cites.
struct PartText
{
    QStringList paragraphs;
    QString title; // the first paragraph in the Title style
    QList<std::pair<QString, QStringList>> notes; // footnotes.xml / endnotes.xml: id, paragraphs
    // Paragraphs of the part itself (not of its tables or notes) that carry a style or an outline
    // level: by index in `paragraphs`, the style id and the outline level (-1 when none is set).
    QHash<qsizetype, std::pair<QString, int>> paragraphStyles;
    QStringList footnoteReferences, endnoteReferences; // in order of citation
};

PartText readPart(QStringView xml, ListCounter *lists)
{
    PartText part;
    struct Paragraph
    {
        QString text;
        QString numId;
        QString style;
        int ilvl = 0;
        bool pendingBreak = false;
        bool contents = false; // some of it lies inside a table of contents
        int outlineLevel = -1;
    };
    // The outermost table being read: its rows, each row's cells, each cell's paragraphs. A table
    // inside a cell is read as part of that cell.
    int tableDepth = 0;
    QList<QStringList> tableRows;
    QStringList cellParagraphs;
    // A table of contents is a field ("TOC \o …") or a content control of that gallery: its
    // paragraphs are page-numbered links the listener does not want read.
    int fieldDepth = 0;
    int contentsFieldDepth = -1;
    bool inInstruction = false;
    QList<bool> contentControls; // per open w:sdt: whether it is a table of contents
    const auto inContents = [&] { return contentsFieldDepth >= 0 || contentControls.contains(true); };
    QList<Paragraph> open; // text boxes put paragraphs inside paragraphs
    int skipDepth = 0; // inside mc:Fallback: the same content again, in an older form
    bool inText = false;
    bool runShifted = false; // the run is a superscript or subscript
    bool inNote = false;
    bool skippedNote = false;

    // A break is written only between two words: never doubled, never at a paragraph's ends.
    auto append = [&](const QString &text) {
        if (open.isEmpty() || text.isEmpty())
            return;
        Paragraph &paragraph = open.last();
        if (paragraph.pendingBreak && !paragraph.text.isEmpty() && !isEcmaSpace(paragraph.text.back())
            && !isEcmaSpace(text.front()))
            paragraph.text.append(u' ');
        paragraph.pendingBreak = false;
        paragraph.text.append(text);
    };
    auto wordBreak = [&] {
        if (!open.isEmpty())
            open.last().pendingBreak = true;
    };
    auto target = [&]() -> QStringList & { return inNote ? part.notes.last().second : part.paragraphs; };

    scanTags(
        xml,
        [&](QStringView text) {
            if (inInstruction && contentsFieldDepth < 0 && unicodeTrimmed(text).startsWith(u"TOC")) {
                contentsFieldDepth = fieldDepth;
                for (Paragraph &paragraph : open)
                    paragraph.contents = true;
            }
            if (inText && skipDepth == 0 && !skippedNote)
                append(EpubExtractor::_decodeHtmlEntities(text.toString()));
        },
        [&](const Tag &tag) {
            const QStringView name = tag.name;
            if (name == u"mc:Fallback") {
                if (!tag.selfClosing)
                    skipDepth = std::max(0, skipDepth + (tag.closing ? -1 : 1));
                return;
            }
            if (skipDepth > 0 || skippedNote) {
                if ((name == u"w:footnote" || name == u"w:endnote") && tag.closing)
                    skippedNote = false;
                return;
            }
            if (name == u"w:t") {
                inText = !tag.closing && !tag.selfClosing;
            } else if (name == u"w:p") {
                if (tag.selfClosing)
                    return;
                if (!tag.closing) {
                    open.append(Paragraph {});
                    open.last().contents = inContents();
                    return;
                }
                if (open.isEmpty())
                    return;
                Paragraph paragraph = open.takeLast();
                QString text = unicodeTrimmed(paragraph.text).toString();
                if (text.isEmpty() || paragraph.contents || inContents() || isContentsStyle(paragraph.style))
                    return;
                if (lists && !paragraph.numId.isEmpty()) {
                    const QString label = lists->next(paragraph.numId, paragraph.ilvl);
                    if (!label.isEmpty() && !isParagraphNumber(label, paragraph.style, text))
                        text = label + u' ' + text;
                }
                if (part.title.isEmpty() && paragraph.style == u"Title")
                    part.title = text;
                if (tableDepth > 0) {
                    cellParagraphs.append(text);
                } else {
                    if (!inNote && (!paragraph.style.isEmpty() || paragraph.outlineLevel >= 0))
                        part.paragraphStyles.insert(part.paragraphs.size(),
                                                    { paragraph.style, paragraph.outlineLevel });
                    target().append(text);
                }
            } else if (name == u"w:tbl" && !tag.selfClosing) {
                if (!tag.closing) {
                    if (tableDepth++ == 0) {
                        tableRows.clear();
                        cellParagraphs.clear();
                    }
                } else if (tableDepth > 0 && --tableDepth == 0) {
                    for (const QString &row : TableText::paragraphs(tableRows))
                        target().append(row);
                    tableRows.clear();
                }
            } else if (name == u"w:tr" && tableDepth == 1 && !tag.selfClosing) {
                if (!tag.closing)
                    tableRows.append(QStringList());
            } else if (name == u"w:tc" && tableDepth == 1) {
                if (tag.closing && !tableRows.isEmpty()) {
                    tableRows.last().append(cellParagraphs.join(u' '));
                    cellParagraphs.clear();
                } else if (!tag.closing) {
                    cellParagraphs.clear();
                }
            } else if (name == u"w:pStyle" && !tag.closing && !open.isEmpty()) {
                open.last().style = attributeOf(tag.attributes, u"w:val").toString();
            } else if (name == u"w:outlineLvl" && !tag.closing && !open.isEmpty()) {
                open.last().outlineLevel = attributeOf(tag.attributes, u"w:val").toInt();
            } else if (name == u"w:instrText") {
                inInstruction = !tag.closing && !tag.selfClosing;
            } else if (name == u"w:fldChar" && !tag.closing) {
                const QStringView type = attributeOf(tag.attributes, u"w:fldCharType");
                if (type == u"begin") {
                    ++fieldDepth;
                } else if (type == u"end") {
                    if (fieldDepth == contentsFieldDepth)
                        contentsFieldDepth = -1;
                    fieldDepth = std::max(0, fieldDepth - 1);
                }
            } else if (name == u"w:fldSimple" && !tag.selfClosing) {
                // A simple field holds its result inside it, as a content control does.
                if (!tag.closing)
                    contentControls.append(unicodeTrimmed(attributeOf(tag.attributes, u"w:instr")).startsWith(u"TOC"));
                else if (!contentControls.isEmpty())
                    contentControls.removeLast();
            } else if (name == u"w:sdt" && !tag.selfClosing) {
                if (!tag.closing)
                    contentControls.append(false);
                else if (!contentControls.isEmpty())
                    contentControls.removeLast();
            } else if (name == u"w:docPartGallery" && !tag.closing && !contentControls.isEmpty()) {
                if (attributeOf(tag.attributes, u"w:val").startsWith(u"Table of Contents"))
                    contentControls.last() = true;
            } else if (name == u"w:tab" || name == u"w:br" || name == u"w:cr") {
                wordBreak();
            } else if (name == u"w:r") {
                if (runShifted)
                    wordBreak();
                runShifted = false;
            } else if (name == u"w:vertAlign" && !tag.closing) {
                const QStringView value = attributeOf(tag.attributes, u"w:val");
                if (value == u"superscript" || value == u"subscript") {
                    runShifted = true;
                    wordBreak();
                }
            } else if (name == u"w:numId" && !tag.closing && !open.isEmpty()) {
                open.last().numId = attributeOf(tag.attributes, u"w:val").toString();
            } else if (name == u"w:ilvl" && !tag.closing && !open.isEmpty()) {
                open.last().ilvl = attributeOf(tag.attributes, u"w:val").toInt();
            } else if (name == u"w:footnoteReference" && !tag.closing) {
                part.footnoteReferences.append(attributeOf(tag.attributes, u"w:id").toString());
            } else if (name == u"w:endnoteReference" && !tag.closing) {
                part.endnoteReferences.append(attributeOf(tag.attributes, u"w:id").toString());
            } else if (name == u"w:footnote" || name == u"w:endnote") {
                if (tag.closing || tag.selfClosing) {
                    inNote = false;
                    return;
                }
                // The separator lines Word keeps among the notes are not notes.
                const QStringView type = attributeOf(tag.attributes, u"w:type");
                if (!type.isEmpty() && type != u"normal") {
                    skippedNote = true;
                    return;
                }
                inNote = true;
                part.notes.append({ attributeOf(tag.attributes, u"w:id").toString(), {} });
            }
        });
    // Paragraphs the markup never closed still count.
    while (!open.isEmpty()) {
        const QString text = unicodeTrimmed(open.takeFirst().text).toString();
        if (!text.isEmpty())
            target().append(text);
    }
    return part;
}

const ZipEntry *findEntry(const QList<ZipEntry> &entries, QLatin1String name)
{
    for (const ZipEntry &entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// The notes in the order the body cites them, then any the body never cites, each "n. text".
QStringList numberedNotes(const PartText &notesPart, const QStringList &citations)
{
    QStringList ordered;
    QList<bool> used(notesPart.notes.size(), false);
    auto add = [&](qsizetype index) {
        used[index] = true;
        ordered.append(QString::number(ordered.size() + 1) + QStringLiteral(". ")
                       + notesPart.notes[index].second.join(u' '));
    };
    for (const QString &id : citations)
        for (qsizetype i = 0; i < notesPart.notes.size(); ++i)
            if (!used[i] && notesPart.notes[i].first == id && !notesPart.notes[i].second.isEmpty())
                add(i);
    for (qsizetype i = 0; i < notesPart.notes.size(); ++i)
        if (!used[i] && !notesPart.notes[i].second.isEmpty())
            add(i);
    return ordered;
}

// The language the document declares for its text: the default run language of its styles
// (w:docDefaults), else the language of its core properties; empty when it declares none.
QString declaredLanguage(const QString &stylesXml, const QString &coreXml)
{
    static thread_local const QRegularExpression defaults(
        QStringLiteral("<w:docDefaults\\b.*?<w:lang\\b[^>]*?\\bw:val=\"([^\"]+)\"(?:.*?)</w:docDefaults>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch styles = defaults.match(stylesXml);
    if (styles.hasMatch())
        return styles.captured(1).trimmed();
    static thread_local const QRegularExpression core(QStringLiteral("<dc:language(?:\\s[^>]*)?>(.*?)</dc:language>"),
                                                      QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = core.match(coreXml);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The document's title from its core properties (dc:title), tags inside it dropped.
QString coreTitle(const QString &coreXml)
{
    static thread_local const QRegularExpression title(QStringLiteral("<dc:title(?:\\s[^>]*)?>(.*?)</dc:title>"),
                                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(coreXml);
    if (!match.hasMatch())
        return {};
    static thread_local const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return EpubExtractor::_decodeHtmlEntities(match.captured(1).remove(tag)).simplified();
}

// The outline level (0 for the top) of every paragraph style that has one in styles.xml, by style
// id: set on the style itself, or the built-in heading styles by their name ("heading 2").
QHash<QString, int> styleOutlineLevels(const QString &stylesXml)
{
    QHash<QString, int> levels;
    QString styleId;
    scanTags(
        stylesXml, [](QStringView) {},
        [&](const Tag &tag) {
            if (tag.name == u"w:style") {
                styleId = tag.closing ? QString() : attributeOf(tag.attributes, u"w:styleId").toString();
            } else if (styleId.isEmpty() || tag.closing) {
                return;
            } else if (tag.name == u"w:outlineLvl") {
                levels.insert(styleId, attributeOf(tag.attributes, u"w:val").toInt());
            } else if (tag.name == u"w:name") {
                const QString name = attributeOf(tag.attributes, u"w:val").toString().toLower();
                if (name.startsWith(QLatin1String("heading ")) && !levels.contains(styleId)) {
                    bool ok = false;
                    const int number = name.mid(8).toInt(&ok);
                    if (ok && number >= 1)
                        levels.insert(styleId, number - 1);
                }
            }
        });
    return levels;
}

// Paragraphs in the Heading 1 to 3 styles (by the style id, by the style's outline level, or by
// an outline level set on the paragraph itself), as heading marks on the body's text as joined.
TextMarks headingMarks(const PartText &body, const QHash<QString, int> &styleLevels)
{
    constexpr int DeepestLevel = 3;
    TextMarks marks;
    qsizetype position = 0;
    for (qsizetype i = 0; i < body.paragraphs.size(); ++i) {
        const qsizetype length = body.paragraphs[i].size();
        if (const auto style = body.paragraphStyles.constFind(i); style != body.paragraphStyles.cend()) {
            const auto &[styleId, ownLevel] = *style;
            int level = 0;
            if (ownLevel >= 0 && ownLevel < 9) {
                level = ownLevel + 1;
            } else if (const auto known = styleLevels.constFind(styleId); known != styleLevels.cend()) {
                level = *known + 1;
            } else if (styleId.startsWith(u"Heading", Qt::CaseInsensitive)) {
                level = QStringView(styleId).mid(7).trimmed().toInt();
            }
            if (level >= 1 && level <= DeepestLevel) {
                TextMark mark;
                mark.kind = TextMark::Kind::Heading;
                mark.level = level;
                mark.start = position;
                mark.end = position + length;
                marks.append(std::move(mark));
            }
        }
        position += length + 2;
    }
    return marks;
}

} // namespace

DocxExtractor::DocxExtractor(std::unique_ptr<ZipReader> reader)
    : _reader(std::move(reader))
{
}

ExtractedDocument DocxExtractor::extract(const QString &filePath) const
{
    return extractFromArchive(_readAllBytes(filePath));
}

ExtractedDocument DocxExtractor::extractFromArchive(const QByteArray &archive) const
{
    const QList<ZipEntry> entries = _reader->readEntries(archive);
    const ZipEntry *document = findEntry(entries, QLatin1String("word/document.xml"));
    if (!document || document->content.isEmpty())
        return {};
    const auto partText = [](const ZipEntry *entry) {
        return entry && !entry->content.isEmpty() ? _decodeUtf8OrLatin1(entry->content) : QString();
    };

    const Numbering numbering = Numbering::read(partText(findEntry(entries, QLatin1String("word/numbering.xml"))));
    ListCounter lists(numbering);
    const PartText body = readPart(partText(document), &lists);
    QStringList paragraphs = body.paragraphs;

    // Notes are read after the body under a heading of their own, not where they are cited: read
    // inside a paragraph they would break its sentence, and the printed page keeps them apart too.
    const PartText footnotes = readPart(partText(findEntry(entries, QLatin1String("word/footnotes.xml"))), nullptr);
    const PartText endnotes = readPart(partText(findEntry(entries, QLatin1String("word/endnotes.xml"))), nullptr);
    const QStringList footnoteTexts = numberedNotes(footnotes, body.footnoteReferences);
    const QStringList endnoteTexts = numberedNotes(endnotes, body.endnoteReferences);
    if (!footnoteTexts.isEmpty()) {
        paragraphs.append(QStringLiteral("Notes"));
        paragraphs += footnoteTexts;
    }
    if (!endnoteTexts.isEmpty()) {
        paragraphs.append(QStringLiteral("Endnotes"));
        paragraphs += endnoteTexts;
    }
    // Without a title in the properties, the paragraph the author styled as the title names it.
    QString title = coreTitle(partText(findEntry(entries, QLatin1String("docProps/core.xml"))));
    if (title.isEmpty())
        title = _cleanTitle(body.title);
    ExtractedDocument extracted { paragraphs.join(QStringLiteral("\n\n")), title, {}, {} };
    const QString styles = partText(findEntry(entries, QLatin1String("word/styles.xml")));
    extracted.marks = headingMarks(body, styleOutlineLevels(styles));
    extracted.language = declaredLanguage(styles, partText(findEntry(entries, QLatin1String("docProps/core.xml"))));
    return extracted;
}

QString DocxExtractor::_extractTextFromXml(const QString &xml)
{
    return readPart(xml, nullptr).paragraphs.join(QStringLiteral("\n\n"));
}
