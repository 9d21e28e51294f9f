// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout_check.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace {

// Sub-pixel differences come from rounding in the layouts, not from a cut.
constexpr qreal Slack = 1.0;

bool inherits(const QObject *object, const char *className)
{
    return object->inherits(className);
}

bool isText(const QQuickItem *item)
{
    return inherits(item, "QQuickText") && !item->property("text").toString().trimmed().isEmpty();
}

// The controls a person points at or types in: they must neither overlap one another nor a text.
bool isControl(const QQuickItem *item)
{
    return inherits(item, "QQuickAbstractButton") || inherits(item, "QQuickComboBox")
        || inherits(item, "QQuickTextField") || inherits(item, "QQuickSpinBox") || inherits(item, "QQuickSlider");
}

// An animation eased to its end may stop a hair short of it.
bool scaled(const QQuickItem *item)
{
    return std::abs(item->scale() - 1.0) > 0.002;
}

bool isShown(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0 && item->height() > 0;
}

QString nameOf(const QQuickItem *item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        return QStringLiteral("\"%1\"").arg(text.left(40));
    // An unnamed part of a control: named by the control, e.g. a button's label.
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            return QStringLiteral("%1 in %2")
                .arg(QString::fromLatin1(item->metaObject()->className()), up->objectName());
    return QString::fromLatin1(item->metaObject()->className());
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The box an item is drawn within: the nearest clipping ancestor, or the window. A list or page
// that scrolls sideways is no cut: its content may run past its edge.
bool scrollsSideways(const QQuickItem *item)
{
    return inherits(item, "QQuickFlickable") && item->property("contentWidth").toReal() > item->width() + Slack;
}

void checkText(const QQuickItem *text, const QRectF &window, QStringList &found)
{
    const QString name = nameOf(text);
    const bool elides = text->property("elide").toInt() != 0; // Text.ElideNone
    const bool wraps = text->property("wrapMode").toInt() != 0; // Text.NoWrap
    const qreal wanted = text->implicitWidth();
    if (!elides && !wraps && wanted > text->width() + Slack)
        found << QStringLiteral("%1 is cut: needs %2 px, has %3").arg(name).arg(wanted).arg(text->width());
    if (wraps && !elides && text->property("contentWidth").toReal() > text->width() + Slack)
        found << QStringLiteral("%1 is cut: a word of it is wider than its box (%2 px > %3)")
                     .arg(name)
                     .arg(text->property("contentWidth").toReal())
                     .arg(text->width());
    // A text that wraps to more lines than its box holds runs into what lies below it; a
    // text limited to some lines elides instead.
    const qreal tall = text->property("contentHeight").toReal();
    if (!text->property("truncated").toBool() && tall > text->height() + Slack && text->height() > 0
        && tall > text->implicitHeight() - Slack && text->implicitHeight() > text->height() + Slack)
        found << QStringLiteral("%1 is cut: %2 px tall in a box of %3").arg(name).arg(tall).arg(text->height());

    const QRectF box = sceneRect(text);
    // Wholly outside the window is not drawn at all: a page slid away, a row scrolled off.
    if (!box.intersects(window))
        return;
    QRectF bounds = window;
    // Up and down, only what does not scroll: a list or page cuts its rows at its edges.
    QRectF fixed = window;
    bool scrolls = false;
    for (const QQuickItem *up = text->parentItem(); up; up = up->parentItem()) {
        if (scrollsSideways(up))
            return;
        scrolls = scrolls || inherits(up, "QQuickFlickable");
        if (up->clip()) {
            bounds = bounds.intersected(sceneRect(up));
            if (!scrolls)
                fixed = fixed.intersected(sceneRect(up));
        }
    }
    const qreal paintedHeight = std::min(text->property("contentHeight").toReal(), box.height());
    qreal top = box.top();
    const int vertical = text->property("verticalAlignment").toInt();
    if (vertical & Qt::AlignBottom)
        top = box.bottom() - paintedHeight;
    else if (vertical & Qt::AlignVCenter)
        top = box.center().y() - paintedHeight / 2;
    if (!scrolls && (top < fixed.top() - Slack || top + paintedHeight > fixed.bottom() + Slack))
        found << QStringLiteral("%1 is cut at its top or bottom").arg(name);
    // What is drawn of the text, not its box: a centred or right-aligned text leaves room in it.
    const qreal painted = std::min(text->property("contentWidth").toReal(), box.width());
    qreal left = box.left();
    const int alignment = text->property("horizontalAlignment").toInt();
    if (alignment & Qt::AlignRight)
        left = box.right() - painted;
    else if (alignment & Qt::AlignHCenter)
        left = box.center().x() - painted / 2;
    if (!QRectF(left, box.top(), painted, box.height()).intersects(bounds))
        return; // scrolled out of its view
    if (left < bounds.left() - Slack || left + painted > bounds.right() + Slack)
        found << QStringLiteral("%1 runs past the edge of its view").arg(name);
}

void checkControl(const QQuickItem *control, QStringList &found)
{
    // A button or a drop-down must fit its label; icon-only buttons have no text to cut. What it
    // needs is its label and padding (a drop-down's takes in its arrow): a list entry's
    // background asks for more than a narrow list gives. A label that elides shows it is cut.
    const bool button = inherits(control, "QQuickAbstractButton") && !control->property("text").toString().isEmpty()
        && control->property("display").toInt() != 0; // AbstractButton.IconOnly
    if (!button && !inherits(control, "QQuickComboBox"))
        return;
    const auto *label = control->property("contentItem").value<QQuickItem *>();
    if (!label || (inherits(label, "QQuickText") && label->property("elide").toInt() != 0))
        return;
    const qreal needed = label->implicitWidth() + control->property("leftPadding").toReal()
        + control->property("rightPadding").toReal();
    if (needed > control->width() + Slack)
        found << QStringLiteral("%1 is narrower than its label: needs %2 px, has %3")
                     .arg(nameOf(control))
                     .arg(needed)
                     .arg(control->width());
}

// Texts and controls side by side under one parent (a row, a bar, a card) must not overlap.
void checkSiblings(const QQuickItem *parent, QStringList &found)
{
    QList<const QQuickItem *> parts;
    for (const QQuickItem *child : parent->childItems())
        if (isShown(child) && (isText(child) || isControl(child)))
            parts << child;
    for (qsizetype i = 0; i < parts.size(); ++i)
        for (qsizetype j = i + 1; j < parts.size(); ++j) {
            const QRectF a = sceneRect(parts[i]).adjusted(Slack, Slack, -Slack, -Slack);
            const QRectF b = sceneRect(parts[j]).adjusted(Slack, Slack, -Slack, -Slack);
            if (a.intersects(b))
                found << QStringLiteral("%1 overlaps %2").arg(nameOf(parts[i]), nameOf(parts[j]));
        }
}

// The content of a dialog, pane or page is given a box by its control; a text running out of that
// box is drawn over the control's buttons or past its edge.
void checkContent(const QQuickItem *content, QStringList &found)
{
    const QRectF box = sceneRect(content).adjusted(-Slack, -Slack, Slack, Slack);
    for (const QQuickItem *child : content->childItems())
        if (isShown(child) && isText(child) && !box.contains(sceneRect(child)))
            found << QStringLiteral("%1 runs out of the box its dialog or panel gives it").arg(nameOf(child));
}

void walk(const QQuickItem *item, const QRectF &window, QStringList &found)
{
    // A box of no size still shows what it holds: its content overflows it.
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    // A popup still opening or closing is drawn scaled or fading: its layout is not settled.
    if (scaled(item) || (inherits(item, "QQuickPopupItem") && item->opacity() < 0.99))
        return;
    if (isText(item) && isShown(item))
        checkText(item, window, found);
    if (isControl(item) && isShown(item))
        checkControl(item, found);
    checkSiblings(item, found);
    if (inherits(item, "QQuickContentItem"))
        checkContent(item, found);
    for (const QQuickItem *child : item->childItems())
        walk(child, window, found);
}

bool moving(const QQuickItem *item)
{
    if (!item->isVisible())
        return false;
    if (inherits(item, "QQuickStackView") && item->property("busy").toBool())
        return true;
    // A popup faded out to nothing is as good as closed.
    if (inherits(item, "QQuickPopupItem") && item->opacity() > 0.01 && (item->opacity() < 0.99 || scaled(item)))
        return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](const QQuickItem *child) { return moving(child); });
}

} // namespace

bool LayoutCheck::atRest(QQuickWindow *window)
{
    return !moving(window->contentItem());
}

QStringList LayoutCheck::problems(QQuickWindow *window)
{
    QStringList found;
    const QRectF bounds(0, 0, window->width(), window->height());
    walk(window->contentItem(), bounds, found);
    found.removeDuplicates();
    return found;
}
