// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

// The ready application: theme, route table and navigator. The looks follow the settings model;
// every route is a full page pushed on the navigator, and the settings screen pushes its
// unnamed sub-pages (about, terms, privacy, licences) through pushPage.
Page {
    id: ready
    objectName: "readyApp"

    // Null in tests that hand the models in directly.
    property QuillwaveApp app: null
    property SettingsProvider settingsProvider: app ? app.settingsProvider : null
    property LibraryProvider libraryProvider: app ? app.libraryProvider : null
    property ReaderProvider readerProvider: app ? app.readerProvider : null

    // Light until the settings have been read.
    property bool darkTheme: settingsProvider ? settingsProvider.darkTheme : false
    readonly property alias navigator: stack

    // The checked colours of the present look (ThemePalette).
    readonly property var colors: ThemePalette.forTheme(darkTheme)

    Material.theme: darkTheme ? Material.Dark : Material.Light
    Material.primary: colors.accent
    Material.accent: colors.accent
    Material.background: colors.background
    Material.foreground: colors.text
    // The Material style sets its fonts in pixels, deaf to the desktop's text size.
    font.pixelSize: Typography.body

    // Popups hang on the window's overlay, and some of their parts (a drop-down list's box, a
    // tooltip) take their look from the window rather than from the page that opened them: the
    // window has to follow the chosen look too, or a dark list is drawn on a light box.
    function _applyWindowLook() {
        const window = ready.Window.window
        if (!window)
            return
        window.Material.theme = ready.Material.theme
        window.Material.primary = colors.accent
        window.Material.accent = colors.accent
        window.Material.background = colors.background
        window.Material.foreground = colors.text
        // The same holds for the text size: popups take their font from the window.
        const appWindow = window as ApplicationWindow
        if (appWindow)
            appWindow.font.pixelSize = Typography.body
    }
    onColorsChanged: _applyWindowLook()
    Connections {
        target: Typography
        function onScaleChanged() { ready._applyWindowLook() }
    }
    Window.onWindowChanged: _applyWindowLook()

    // Opens a named route; an unknown name shows the library.
    function openRoute(name, argument) {
        return _openRoute(name, argument, {})
    }
    // The reader going on from the document's saved position, without asking where to start.
    function continueReading(documentId) {
        return _openRoute("/reader", documentId, { continueReading: true })
    }
    function _openRoute(name, argument, options) {
        // A plain object made from the route table's map, read by its keys.
        const route = Object.assign({}, RouteTable.generateRoute(name, argument))
        if (!route.screen)
            return null
        let properties = { navigator: ready }
        switch (route.screen) {
        case "ReaderScreen":
            properties.documentId = route.documentId
            properties.continueReading = options.continueReading === true
            properties.readerProvider = ready.readerProvider
            properties.settingsProvider = ready.settingsProvider
            break
        case "SettingsScreen":
            properties.settingsProvider = ready.settingsProvider
            break
        default:
            properties.libraryProvider = ready.libraryProvider
            properties.app = ready.app
            properties.readerProvider = ready.readerProvider
        }
        return push(screens[route.screen], properties)
    }

    // An unnamed page: "AboutScreen", "TermsPage", "PrivacyPage", "LicencesPage" or "ShortcutsPage".
    function pushPage(name) {
        const component = pages[name]
        return component ? push(component, { navigator: ready }) : null
    }

    // Where the keyboard focus was on each page under the top one, so that coming back puts it
    // where it was (on the row or the button that led away) instead of nowhere.
    property var _focusBelow: []

    function push(component, properties) {
        const previous = stack.currentItem
        _focusBelow = _focusBelow.concat([ready.Window.activeFocusItem])
        const page = stack.push(component, properties)
        RouteObserver.didPush(page, previous)
        // The new page holds the focus, so its keys work at once and Tab starts in it.
        if (page)
            page.forceActiveFocus()
        return page
    }

    function goBack() {
        if (stack.depth <= 1)
            return
        const popped = stack.pop()
        RouteObserver.didPop(popped, stack.currentItem)
        const previous = _focusBelow.length > 0 ? _focusBelow[_focusBelow.length - 1] : null
        _focusBelow = _focusBelow.slice(0, -1)
        if (previous && previous.visible && stack.currentItem && stack.currentItem.enabled)
            previous.forceActiveFocus()
        else if (stack.currentItem)
            stack.currentItem.forceActiveFocus()
    }

    readonly property var screens: ({
        "LibraryScreen": libraryScreen,
        "ReaderScreen": readerScreen,
        "SettingsScreen": settingsScreen
    })
    readonly property var pages: ({
        "AboutScreen": aboutScreen,
        "TermsPage": termsPage,
        "PrivacyPage": privacyPage,
        "LicencesPage": licencesPage,
        "ShortcutsPage": shortcutsPage
    })

    StackView {
        id: stack
        objectName: "navigator"
        anchors.fill: parent
        focus: true
    }

    FocusRing {
        defaultColor: ready.colors.focusRing
    }

    // The keys of every screen, one key away from anywhere.
    Shortcut {
        objectName: "helpShortcut"
        sequence: "F1"
        enabled: !stack.currentItem || stack.currentItem.objectName !== "shortcutsPage"
        onActivated: ready.pushPage("ShortcutsPage")
    }

    Component { id: libraryScreen; LibraryScreen {} }
    Component { id: readerScreen; ReaderScreen {} }
    Component { id: settingsScreen; SettingsScreen {} }
    Component { id: aboutScreen; AboutScreen {} }
    Component { id: termsPage; LegalPage { kind: "terms" } }
    Component { id: privacyPage; LegalPage { kind: "privacy" } }
    Component { id: licencesPage; LicencesPage {} }
    Component { id: shortcutsPage; ShortcutsPage {} }

    Component.onCompleted: {
        _applyWindowLook()
        openRoute("/")
    }
}
