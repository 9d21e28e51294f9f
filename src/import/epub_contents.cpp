// SPDX-License-Identifier: GPL-3.0-or-later
#include "epub_contents.h"

#include "epub_extractor.h"
#include "mark_anchors.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <numeric>

namespace {

using RE = QRegularExpression;
constexpr auto Ci = RE::CaseInsensitiveOption;
// Lets "." cross line breaks, so an element whose content spans several source lines is still
// matched from its opening tag to its closing one.
constexpr auto DotAll = RE::DotMatchesEverythingOption;

// Strict UTF-8 first. The Stateless flag makes a sequence cut off at the end of the content count
// as an error too. After an error the whole content is read again as Latin-1, which has a
// character for every byte and so cannot fail.
QString textOf(const ZipEntry &entry)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(entry.content);
    return decoder.hasError() ? QString::fromLatin1(entry.content) : text;
}

// The exact name is looked for through the whole list before letter case is ignored, so a looser
// match early in the archive does not win over the exact one further on. The pointer leads into
// `entries` and is good only while that list stays unchanged; nullptr means no such file.
const ZipEntry *entryAt(const QList<ZipEntry> &entries, const QString &path)
{
    for (const ZipEntry &entry : entries)
        if (entry.name == path)
            return &entry;
    const QString lower = path.toLower();
    for (const ZipEntry &entry : entries)
        if (entry.name.toLower() == lower)
            return &entry;
    return nullptr;
}

// Tags go before the entities are decoded, so an escaped "&lt;i&gt;" stays in the title as text. A
// title of nothing but markup comes out empty, and readNav and readNcx then leave the entry out.
QString plainTitle(const QString &markup)
{
    static thread_local const RE tag(QStringLiteral("<[^>]*>"));
    return EpubExtractor::_decodeHtmlEntities(QString(markup).remove(tag)).simplified();
}

QString percentDecoded(const QString &href)
{
    return href.contains(u'%') ? QUrl::fromPercentEncoding(href.toUtf8()) : href;
}

// An href as a path and an anchor.
std::pair<QString, QString> splitHref(const QString &base, const QString &href)
{
    // The "#" is searched for before decoding, so an escaped one stays part of the file name:
    // "a%23b.xhtml#c" gives the file "a#b.xhtml" and the fragment "c".
    const qsizetype hash = href.indexOf(u'#');
    const QString file = percentDecoded(hash < 0 ? href : href.left(hash));
    const QString fragment = hash < 0 ? QString() : percentDecoded(href.mid(hash + 1));
    // An href that is only a fragment ("#c") points into the document it stands in, which is
    // `base` itself.
    return { file.isEmpty() ? base : EpubContents::resolve(base, file), fragment };
}

// The name has to stand at the start or after white space, so asking for "src" does not find
// "data-src". Group 1 holds a double-quoted value and group 2 a single-quoted one. A missing
// attribute and an empty one both give an empty string.
QString attribute(const QString &attributes, const QString &name)
{
    const RE expression(QStringLiteral("(?:^|\\s)") + QRegularExpression::escape(name)
                            + QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                        Ci);
    const QRegularExpressionMatch match = expression.match(attributes);
    if (!match.hasMatch())
        return {};
    return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
}

QList<EpubContents::Entry> readNav(const QString &markup, const QString &navPath)
{
    // The navigation element marked as the table of contents is preferred, as a document may hold
    // others, such as a list of landmarks. The first <nav> of any kind is the fallback.
    static thread_local const RE tocNav(
        QStringLiteral("<nav\\b[^>]*epub:type\\s*=\\s*[\"'][^\"']*\\btoc\\b[^\"']*[\"'][^>]*>(.*?)</nav>"),
        Ci | DotAll);
    QRegularExpressionMatch nav = tocNav.match(markup);
    QString body;
    if (nav.hasMatch()) {
        body = nav.captured(1);
    } else {
        static thread_local const RE anyNav(QStringLiteral("<nav\\b[^>]*>(.*?)</nav>"), Ci | DotAll);
        nav = anyNav.match(markup);
        if (!nav.hasMatch())
            return {};
        body = nav.captured(1);
    }
    static thread_local const RE token(QStringLiteral("<(/?)ol\\b[^>]*>|<a\\b([^>]*)>(.*?)</a>"), Ci | DotAll);
    QList<EpubContents::Entry> out;
    // Counts the lists open at this point. In "<ol><li><a>One</a><ol><li><a>Two</a>" the first
    // link is met at depth 1 and the second at depth 2. A link outside every list still gets level
    // 1, through the std::max below.
    int depth = 0;
    for (const QRegularExpressionMatch &match : token.globalMatch(body)) {
        if (!match.captured(0).startsWith(QLatin1String("<a"), Qt::CaseInsensitive)) {
            depth += match.captured(1).isEmpty() ? 1 : -1;
            continue;
        }
        const QString href = attribute(match.captured(2), QStringLiteral("href"));
        const QString title = plainTitle(match.captured(3));
        if (href.isEmpty() || title.isEmpty())
            continue;
        const auto [path, fragment] = splitHref(navPath, href);
        out.append({ title, std::max(1, depth), path, fragment });
    }
    return out;
}

// A title is held until the <content> that follows it supplies the target. Titles met outside a
// navPoint, such as the book's own, make no entry because the depth is 0 there.
QList<EpubContents::Entry> readNcx(const QString &markup, const QString &ncxPath)
{
    static thread_local const RE token(
        QStringLiteral("<(/?)navPoint\\b[^>]*>|<text\\b[^>]*>(.*?)</text>|<content\\b([^>]*)/?>"), Ci | DotAll);
    QList<EpubContents::Entry> out;
    int depth = 0;
    QString title;
    for (const QRegularExpressionMatch &match : token.globalMatch(markup)) {
        const QString whole = match.captured(0);
        if (whole.startsWith(QLatin1String("<navPoint"), Qt::CaseInsensitive)
            || whole.startsWith(QLatin1String("</navPoint"), Qt::CaseInsensitive)) {
            depth += match.captured(1).isEmpty() ? 1 : -1;
            // Cleared on opening and on closing, so a navPoint without a title of its own cannot
            // take over the title of its parent or neighbour.
            title.clear();
        } else if (whole.startsWith(QLatin1String("<text"), Qt::CaseInsensitive)) {
            title = plainTitle(match.captured(2));
        } else if (depth > 0 && !title.isEmpty()) {
            const QString src = attribute(match.captured(3), QStringLiteral("src"));
            if (src.isEmpty())
                continue;
            const auto [path, fragment] = splitHref(ncxPath, src);
            out.append({ title, depth, path, fragment });
            title.clear();
        }
    }
    return out;
}

} // namespace

// Works on path segments: "../text/c1.xhtml" against "OEBPS/nav/toc.xhtml" starts with OEBPS and
// nav, drops nav and gives "OEBPS/text/c1.xhtml". A leading slash means the archive's root, so
// just the slash is cut off.
QString EpubContents::resolve(const QString &base, const QString &href)
{
    if (href.startsWith(u'/'))
        return href.mid(1);
    const qsizetype slash = base.lastIndexOf(u'/');
    QStringList parts = slash < 0 ? QStringList() : base.left(slash).split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : href.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." at the root has nothing left to climb out of and is ignored.
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

QList<EpubContents::Entry> EpubContents::read(const QList<ZipEntry> &entries, const QString &opf,
                                              const QString &opfPath)
{
    static thread_local const RE item(QStringLiteral("<item\\b([^>]*)/?>"), Ci | DotAll);
    QString navHref, ncxHref;
    QHash<QString, QString> hrefById;
    for (const QRegularExpressionMatch &match : item.globalMatch(opf)) {
        const QString attributes = match.captured(1);
        const QString href = attribute(attributes, QStringLiteral("href"));
        hrefById.insert(attribute(attributes, QStringLiteral("id")), href);
        // The properties are a list separated by spaces, so "scripted nav" counts as well. The
        // first item that qualifies is kept.
        if (navHref.isEmpty() && attribute(attributes, QStringLiteral("properties")).split(u' ').contains(u"nav"))
            navHref = href;
        if (ncxHref.isEmpty() && attribute(attributes, QStringLiteral("media-type")) == u"application/x-dtbncx+xml")
            ncxHref = href;
    }
    // With no item of the NCX media type, the spine's toc attribute may still name the NCX by its
    // manifest id.
    if (ncxHref.isEmpty()) {
        static thread_local const RE spine(QStringLiteral("<spine\\b([^>]*)>"), Ci);
        if (const QRegularExpressionMatch match = spine.match(opf); match.hasMatch())
            ncxHref = hrefById.value(attribute(match.captured(1), QStringLiteral("toc")));
    }
    if (!navHref.isEmpty()) {
        const QString path = resolve(opfPath, percentDecoded(navHref));
        if (const ZipEntry *nav = entryAt(entries, path)) {
            QList<Entry> found = readNav(textOf(*nav), path);
            // A navigation document without usable entries does not end the search; the NCX gets
            // its turn.
            if (!found.isEmpty())
                return found;
        }
    }
    if (!ncxHref.isEmpty()) {
        const QString path = resolve(opfPath, percentDecoded(ncxHref));
        if (const ZipEntry *ncx = entryAt(entries, path))
            return readNcx(textOf(*ncx), path);
    }
    return {};
}

QString EpubContents::withAnchors(const QString &markup, const QStringList &ids, QList<qsizetype> &order)
{
    // Runs parallel to `ids`: at[i] is where the anchor of ids[i] goes.
    QList<qsizetype> at;
    static thread_local const RE body(QStringLiteral("<body\\b[^>]*>"), Ci);
    const QRegularExpressionMatch bodyMatch = body.match(markup);
    const qsizetype bodyStart = bodyMatch.hasMatch() ? bodyMatch.capturedEnd() : 0;
    for (const QString &id : ids) {
        qsizetype position = bodyStart;
        if (!id.isEmpty()) {
            const RE attributeExpression(QStringLiteral("\\sid\\s*=\\s*[\"']") + QRegularExpression::escape(id)
                                         + QStringLiteral("[\"']"));
            // The search starts behind the body tag, so an id in the head is not found. An id on
            // the body tag itself is not found either and keeps the start of the body, which is
            // the right place for it.
            const QRegularExpressionMatch match = attributeExpression.match(markup, bodyStart);
            if (match.hasMatch()) {
                // Back to the "<" of the tag that carries the id. An anchor inside the tag would
                // be lost when the tags are removed.
                const qsizetype open = markup.lastIndexOf(u'<', match.capturedStart());
                if (open >= bodyStart)
                    position = open;
            }
        }
        at.append(position);
    }
    // Sorts indexes, not positions. Positions 50, 10, 50 give the order 1, 0, 2; the stable sort
    // keeps ids that share a place in their given order, and inserting from the back leaves their
    // anchors in that order too.
    order.resize(at.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return at[a] < at[b]; });
    // Written from the back, so that the earlier positions stay where they are.
    QString out = markup;
    for (auto index = order.crbegin(); index != order.crend(); ++index)
        out.insert(at[*index], QChar(MarkAnchors::Anchor));
    return out;
}
