// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen, drawer, menu and dialog seen as a screen reader and a keyboard see them: the
// accessible tree Qt builds from the items, walked from the window, and the real Tab key.
#include "fake_reader_model.h"
#include "providers/theme_palette.h"
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/screen_harness.h"
#include "support/seed_document.h"

#include <QAccessible>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Roles a user acts on: each needs a name a person would say.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Where an item is, for a failure message: its object names up to the window.
QString pathOf(QObject *object)
{
    QStringList names;
    for (QObject *o = object; o;) {
        if (!o->objectName().isEmpty())
            names.prepend(o->objectName());
        else if (names.isEmpty())
            names.prepend(QString::fromLatin1(o->metaObject()->className()));
        auto *item = qobject_cast<QQuickItem *>(o);
        o = item && item->parentItem() ? item->parentItem() : o->parent();
    }
    return names.join(QLatin1Char('/'));
}

struct Node
{
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    QObject *object;
};

void collect(QAccessibleInterface *iface, QList<Node> &nodes, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 80)
        return;
    nodes.append({ iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description), iface->state(),
                   iface->object() });
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), nodes, depth + 1);
}

// The top popup that keeps the keyboard to itself (a dialog, a menu, an open list), as the item
// that holds its parts on the window's overlay; null when none is open.
QQuickItem *topPopupItem(QQuickWindow *window)
{
    QQuickItem *topmost = nullptr;
    for (QObject *popup : window->findChildren<QObject *>()) {
        if (!popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip") || !popup->property("visible").toBool())
            continue;
        const bool modal = popup->property("modal").toBool();
        const bool escapes = (popup->property("closePolicy").toInt() & 0x10 /* CloseOnEscape */) != 0;
        auto *item = popup->property("contentItem").value<QQuickItem *>();
        while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
            item = item->parentItem();
        if ((modal || escapes) && item && (!topmost || item->z() >= topmost->z()))
            topmost = item;
    }
    return topmost;
}

bool isInOverlay(QQuickItem *item)
{
    for (QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickOverlay"))
            return true;
    return false;
}

// Visible, enabled controls that Tab is meant to stop at, under the root.
void focusables(QQuickItem *root, QList<QQuickItem *> &found, bool skipOverlay)
{
    if (!root->isVisible() || !root->isEnabled() || root->opacity() <= 0.0)
        return;
    if (skipOverlay && root->inherits("QQuickOverlay"))
        return;
    if (root->activeFocusOnTab() && root->width() > 0 && root->height() > 0)
        found << root;
    for (QQuickItem *child : root->childItems())
        focusables(child, found, skipOverlay);
}

class AccessibilityTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        models.setSettings([&](AppSettings &s) {
            s.theme = GetParam() ? "dark" : "light";
            s.sleepTimerEnabled = true;
        });
        models.settings.setAvailableVoiceModels(
            { ScreenModels::voice("flite-cmu_us_rms", "Built-in: US English, male", "en_US"),
              ScreenModels::voice("flite-cmu_us_slt", "Built-in: US English, female", "en_US") });
        models.addDocument("Pride and Prejudice", FileType::epub, 2, 42.5, 1);
        models.addDocument("Walden", FileType::txt, 30, 0.0);
        reader.update([](FakeReaderModel &r) {
            r.hasDocument = true;
            r.title = "Pride and Prejudice";
            r.totalChunks = 12;
            r.positionLabel = "3/12";
            r.hasChunk = true;
            r.chunkText = "It is a truth universally acknowledged. However little known the feelings may be.";
            r.progressPercent = 25.0;
            r.status = "paused";
            r.highlightStart = 8;
            r.highlightLength = 5;
            r.sleepTimerText = "Sleep in 9:59";
            r.currentVoiceId = "flite-cmu_us_slt";
        });
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, &reader, 1000, 760);
        ASSERT_TRUE(harness->isValid());
        harness->window()->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return models.library.documents().size() == 2; }));
        harness->settle(200);
    }
    void TearDown() override
    {
        EXPECT_TRUE(harness->qmlWarnings().isEmpty()) << harness->qmlWarnings().join("\n").toStdString();
    }

    // The window's accessible tree, and the open popup's parts: Qt 6.4 hangs a popup's item under
    // the window without listing its parts among the popup's children, so they are read item by
    // item (a screen reader meets them as the focus moves through them).
    QList<Node> tree() const
    {
        QList<Node> nodes;
        collect(QAccessible::queryAccessibleInterface(harness->window()), nodes);
        if (QQuickItem *popup = topPopupItem(harness->window()))
            collectItems(popup, nodes);
        return nodes;
    }
    static void collectItems(QQuickItem *item, QList<Node> &nodes)
    {
        if (!item->isVisible())
            return;
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item); iface && iface->isValid())
            nodes.append({ iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                           iface->state(), item });
        for (QQuickItem *child : item->childItems())
            collectItems(child, nodes);
    }

    // Every interactive element that is shown has a name; answers the names seen.
    QStringList checkNames(const char *view) const
    {
        QStringList names;
        for (const Node &node : tree()) {
            if (node.state.invisible || !isInteractive(node.role))
                continue;
            EXPECT_FALSE(node.name.trimmed().isEmpty())
                << view << ": a " << node.role << " without a name at " << pathOf(node.object).toStdString();
            names << node.name;
        }
        return names;
    }

    // Presses Tab round the whole view and fails on any control it never stops at.
    void checkTabCycle(const char *view) const
    {
        QQuickWindow *window = harness->window();
        QQuickItem *popup = topPopupItem(window);
        QList<QQuickItem *> wanted;
        if (popup)
            focusables(popup, wanted, false);
        else
            focusables(window->contentItem(), wanted, true);
        ASSERT_FALSE(wanted.isEmpty()) << view;

        QList<QQuickItem *> reached;
        for (int i = 0; i < 3 * wanted.size() + 10; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (QQuickItem *item = window->activeFocusItem())
                reached << item;
        }
        for (QQuickItem *item : wanted) {
            const bool hit = std::any_of(reached.begin(), reached.end(), [&](QQuickItem *r) {
                // A list is reached through its current row.
                return r == item || ((item->flags() & QQuickItem::ItemIsFocusScope) && item->isAncestorOf(r));
            });
            EXPECT_TRUE(hit) << view << ": Tab never reaches " << pathOf(item).toStdString();
        }
        // Tab stays among the view's own controls: nothing behind a dialog takes the focus.
        if (popup)
            for (QQuickItem *item : reached)
                EXPECT_TRUE(popup->isAncestorOf(item) || item == popup)
                    << view << ": Tab left the dialog for " << pathOf(item).toStdString();
        // Shift+Tab goes round too.
        QQuickItem *before = window->activeFocusItem();
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Backtab);
        EXPECT_EQ(window->activeFocusItem(), before) << view;
    }

    void checkView(const char *view)
    {
        harness->settle(300);
        SCOPED_TRACE(view);
        checkNames(view);
        checkTabCycle(view);
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(harness->window(), Qt::Key(key), modifiers);
        harness->settle(200);
    }
    // Whether the popup comes up (or goes) within a generous while: they slide in and out.
    bool isOpen(const char *name) const
    {
        QObject *popup = harness->find(name);
        return popup && waitUntil([&] { return popup->property("opened").toBool(); }, 5000);
    }
    bool isClosed(const char *name) const
    {
        QObject *popup = harness->find(name);
        return popup && waitUntil([&] { return !popup->property("visible").toBool(); }, 5000);
    }
    bool isOnTop(const char *page) const
    {
        return waitUntil(
            [&] { return harness->top()->objectName() == page && harness->top()->property("onTop").toBool(); }, 5000);
    }

    ReadingModels models;
    FakeReaderModel reader { models.repository, models.controller };
    std::unique_ptr<ScreenHarness> harness;
};

} // namespace

TEST_P(AccessibilityTest, EveryViewNamesItsControlsAndTabReachesThemAll)
{
    checkView("library");
    const QStringList library = checkNames("library");
    for (const char *name : { "Settings", "Search documents", "Import a document", "Pride and Prejudice",
                              "Delete Pride and Prejudice", "Delete Walden", "Continue Pride and Prejudice" })
        EXPECT_TRUE(library.contains(name)) << name << " not in " << library.join(", ").toStdString();

    QObject *screen = harness->top();
    QObject *row = harness->find("documentRow_1");
    ASSERT_NE(row, nullptr);
    QMetaObject::invokeMethod(screen, "openRowMenu", Q_ARG(QVariant, QVariant::fromValue(row)), Q_ARG(QVariant, 1),
                              Q_ARG(QVariant, "Pride and Prejudice"), Q_ARG(QVariant, 20), Q_ARG(QVariant, 20));
    checkView("row menu");
    key(Qt::Key_Escape);
    EXPECT_TRUE(isClosed("rowMenu"));

    QMetaObject::invokeMethod(screen, "deleteAfterConfirmation", Q_ARG(QVariant, 1),
                              Q_ARG(QVariant, "Pride and Prejudice"));
    checkView("delete dialog");
    key(Qt::Key_Escape);
    EXPECT_TRUE(isClosed("deleteDialog"));
    EXPECT_EQ(models.library.documents().size(), 2);

    QMetaObject::invokeMethod(screen, "openRename", Q_ARG(QVariant, 1), Q_ARG(QVariant, "Pride and Prejudice"));
    checkView("rename dialog");
    key(Qt::Key_Escape);
    EXPECT_TRUE(isClosed("renameDialog"));

    harness->openRoute("/reader", 1);
    checkView("reader");
    const QStringList readerNames = checkNames("reader");
    for (const char *name : { "Back to the library", "Play", "Stop", "Next paragraph", "Previous paragraph",
                              "Speech speed", "Voice", "Increase text size", "Decrease text size", "Text being read" })
        EXPECT_TRUE(readerNames.contains(name)) << name << " not in " << readerNames.join(", ").toStdString();

    // An open list is walked with the arrows, not Tab: its entries only need their names.
    qobject_cast<QQuickItem *>(harness->find("readerSpeedBox"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    harness->settle(300);
    checkNames("speed list");
    key(Qt::Key_Escape);
    QObject *speedList = harness->find("readerSpeedBox")->property("popup").value<QObject *>();
    EXPECT_TRUE(waitUntil([&] { return !speedList->property("visible").toBool(); }, 5000));
    harness->goBack();

    harness->openRoute("/settings");
    checkView("settings");
    harness->click("voiceRow");
    checkView("voice dialog");
    key(Qt::Key_Escape);
    harness->click("clearCacheRow");
    checkView("clear cache dialog");
    key(Qt::Key_Escape);
    harness->click("clearLibraryRow");
    checkView("clear library dialog");
    key(Qt::Key_Escape);
    EXPECT_EQ(models.library.documents().size(), 2);

    for (const char *page : { "AboutScreen", "LicencesPage", "TermsPage", "PrivacyPage", "ShortcutsPage" }) {
        harness->pushPage(page);
        checkView(page);
        harness->goBack();
    }
}

// The states a screen reader reads: checked switches, the reading text as read-only text, the
// speed's value, the row's progress and last use.
TEST_P(AccessibilityTest, StatesAndDescriptionsAreExposed)
{
    const auto find = [&](const QString &name, bool checkable = false) -> std::optional<Node> {
        for (const Node &node : tree())
            if (node.name == name && !node.state.invisible && (!checkable || node.state.checkable))
                return node;
        return std::nullopt;
    };
    const auto row = find("Pride and Prejudice");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role, QAccessible::ListItem);
    EXPECT_TRUE(row->description.contains("Progress: 43%")) << row->description.toStdString();
    EXPECT_TRUE(row->description.contains("Last opened")) << row->description.toStdString();

    harness->openRoute("/reader", 1);
    harness->settle(300);
    const auto text = find("Text being read");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->state.readOnly);
    auto *iface = QAccessible::queryAccessibleInterface(text->object);
    ASSERT_TRUE(iface && iface->textInterface());
    EXPECT_TRUE(iface->textInterface()->text(0, 5) == "It is");
    EXPECT_EQ(iface->textInterface()->cursorPosition(), 8); // the spoken word
    const auto speed = find("Speech speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->role, QAccessible::ComboBox);
    EXPECT_EQ(speed->description, "1.0x");
    const auto status = find("Paused");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->role, QAccessible::StatusBar);
    EXPECT_TRUE(find("Sleep in 9:59"));
    reader.update([](FakeReaderModel &r) { r.status = "playing"; });
    EXPECT_TRUE(find("Reading aloud"));
    EXPECT_TRUE(find("Pause"));
    harness->goBack();

    harness->openRoute("/settings");
    harness->settle(300);
    const auto timer = find("Sleep Timer", true);
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->role == QAccessible::CheckBox || timer->role == QAccessible::Button) << timer->role;
    EXPECT_TRUE(timer->state.checkable);
    EXPECT_TRUE(timer->state.checked);
    const auto theme = find("Dark Theme", true);
    ASSERT_TRUE(theme);
    EXPECT_EQ(bool(theme->state.checked), GetParam());
}

// The library by keyboard alone: down from the search field into the list, along the rows, Enter
// opens the focused document; Delete asks, Escape keeps it; the menu key offers the rest.
TEST_P(AccessibilityTest, TheLibraryWorksByKeyboardAlone)
{
    QQuickWindow *window = harness->window();
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(window->activeFocusItem(), harness->find("searchField"));
    key(Qt::Key_Down);
    QQuickItem *first = window->activeFocusItem();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->objectName().startsWith("documentRow_")) << first->objectName().toStdString();
    key(Qt::Key_Down);
    QQuickItem *second = window->activeFocusItem();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->objectName().startsWith("documentRow_"));
    key(Qt::Key_Up);
    EXPECT_EQ(window->activeFocusItem(), first);
    const QString firstId = first->objectName().mid(QStringLiteral("documentRow_").size());

    key(Qt::Key_Delete);
    EXPECT_TRUE(isOpen("deleteDialog"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(isClosed("deleteDialog"));
    EXPECT_EQ(models.library.documents().size(), 2);

    key(Qt::Key_Menu);
    EXPECT_TRUE(isOpen("rowMenu"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(isClosed("rowMenu"));

    // The focus ring goes round the focused row, in a colour that stands out.
    auto *ring = qobject_cast<QQuickItem *>(harness->find("focusRing"));
    ASSERT_NE(ring, nullptr);
    harness->settle(100);
    EXPECT_TRUE(ring->isVisible());
    const QRectF ringBox = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const QRectF rowBox = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    EXPECT_TRUE(ringBox.contains(rowBox)) << "ring around the row";

    key(Qt::Key_Return);
    EXPECT_TRUE(isOnTop("readerScreen"));
    EXPECT_TRUE(reader.calls.contains("open " + firstId)) << reader.calls.join(", ").toStdString();

    // Escape goes back, and the focus is where it was.
    key(Qt::Key_Escape);
    EXPECT_TRUE(isOnTop("libraryScreen"));
    EXPECT_EQ(window->activeFocusItem(), first) << "the focus is back on the row that was opened";
}

// The reader: Space plays where no control wants it, and reaches a focused list first; the resume
// question is answered with Enter; F1 lists the keys.
TEST_P(AccessibilityTest, TheReaderKeysGoToTheFocusedControlFirst)
{
    reader.update([](FakeReaderModel &r) { r.status = "idle"; });
    harness->openRoute("/reader", 1);
    harness->settle(300);
    QQuickWindow *window = harness->window();
    reader.calls.clear();
    key(Qt::Key_Space);
    EXPECT_EQ(reader.calls, QStringList { "play" });

    QObject *speedBox = harness->find("readerSpeedBox");
    qobject_cast<QQuickItem *>(speedBox)->forceActiveFocus(Qt::TabFocusReason);
    reader.calls.clear();
    key(Qt::Key_Space);
    QObject *popup = speedBox->property("popup").value<QObject *>();
    EXPECT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }, 5000));
    EXPECT_TRUE(reader.calls.isEmpty()) << reader.calls.join(", ").toStdString();
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }, 5000));
    EXPECT_EQ(harness->top()->objectName(), "readerScreen") << "Escape closed the list, not the screen";

    harness->goBack();
    reader.update([](FakeReaderModel &r) { r.resumeOption = "continueOrRestart"; });
    harness->openRoute("/reader", 1);
    ASSERT_TRUE(isOpen("resumeDialog"));
    reader.calls.clear();
    key(Qt::Key_Return);
    EXPECT_TRUE(isClosed("resumeDialog"));
    EXPECT_EQ(reader.calls, QStringList { "continue" });
    Q_UNUSED(window);

    key(Qt::Key_F1);
    EXPECT_TRUE(isOnTop("shortcutsPage"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(isOnTop("readerScreen"));
}

// The focus ring goes round every kind of control reached with Tab, in a colour that stands out
// from what lies around it by 3:1 (the app bar's text colour on the app bar, the focus colour
// elsewhere). Under xvfb-run with QUILLWAVE_SCREENSHOTS set, each is also saved as a picture.
TEST_P(AccessibilityTest, TheFocusRingShowsOnEveryKindOfControl)
{
    const bool dark = GetParam();
    const auto colors = ThemePalette::colors(dark);
    auto *ring = qobject_cast<QQuickItem *>(harness->find("focusRing"));
    ASSERT_NE(ring, nullptr);
    QQuickWindow *window = harness->window();
    const auto tabTo = [&](const QString &name) -> QQuickItem * {
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            if (focused && focused->objectName() == name)
                return focused;
        }
        return nullptr;
    };
    struct Case
    {
        const char *route;
        const char *control;
        bool onAppBar;
    };
    const Case cases[] = {
        { "/", "settingsAction", true },         { "/", "searchField", false },
        { "/", "importButton", false },          { "/reader", "backButton", true },
        { "/reader", "chunkText", false },       { "/reader", "readerSpeedBox", false },
        { "/reader", "playPauseButton", false }, { "/reader", "nextButton", false },
        { "/settings", "themeSwitch", false },   { "/settings", "timerSlider", false },
    };
    QString route;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        if (route != c.route) {
            while (harness->top()->objectName() != "libraryScreen")
                harness->goBack();
            if (QString(c.route) != "/")
                harness->openRoute(c.route, 1);
            route = c.route;
            harness->settle(300);
        }
        QQuickItem *control = tabTo(c.control);
        ASSERT_NE(control, nullptr) << "Tab never reached " << c.control;
        harness->settle(100);
        ASSERT_TRUE(ring->isVisible());
        const QRectF ringBox = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        const QRectF controlBox = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_TRUE(ringBox.contains(controlBox));
        const QColor drawn = QQmlProperty::read(ring, "border.color").value<QColor>();
        EXPECT_EQ(drawn, c.onAppBar ? colors.onAppBar : colors.focusRing) << drawn.name().toStdString();
        const QColor around = c.onAppBar ? colors.appBar : colors.background;
        EXPECT_GE(ThemePalette::contrast(drawn, around), 3.0);
        harness->screenshot(QStringLiteral("focus_%1_%2").arg(c.control, dark ? "dark" : "light"));
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, AccessibilityTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });
