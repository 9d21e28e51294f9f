// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

// The ready application: theme, route table and navigator. Rebuilt looks follow the settings
// model; every route is a full page pushed on the navigator.
Page {
    id: ready
    objectName: "readyApp"

    required property QuillwaveApp app
    // Follows the settings model once it is wired in.
    property bool darkTheme: false
    readonly property alias navigator: stack

    Material.theme: darkTheme ? Material.Dark : Material.Light
    Material.primary: darkTheme ? Material.color(Material.DeepPurple, Material.Shade200) : Material.color(Material.DeepPurple)
    Material.accent: darkTheme ? Material.color(Material.DeepPurple, Material.Shade200) : Material.color(Material.DeepPurple)

    // Opens a named route; an unknown name shows the library.
    function openRoute(name, argument) {
        const route = RouteTable.generateRoute(name, argument)
        if (!route.screen)
            return null
        const previous = stack.currentItem
        const page = stack.push(screens[route.screen], route.screen === "ReaderScreen"
                                ? { navigator: ready, documentId: route.documentId }
                                : { navigator: ready })
        RouteObserver.didPush(page, previous)
        return page
    }

    function goBack() {
        if (stack.depth <= 1)
            return
        const popped = stack.pop()
        RouteObserver.didPop(popped, stack.currentItem)
    }

    readonly property var screens: ({
        "LibraryScreen": libraryScreen,
        "ReaderScreen": readerScreen,
        "SettingsScreen": settingsScreen
    })

    StackView {
        id: stack
        objectName: "navigator"
        anchors.fill: parent
    }

    Component { id: libraryScreen; LibraryScreen {} }
    Component { id: readerScreen; ReaderScreen {} }
    Component { id: settingsScreen; SettingsScreen {} }

    Component.onCompleted: openRoute("/")
}
