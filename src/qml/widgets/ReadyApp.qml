// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls

// The ready application; the library, reader and settings routes join here.
Page {
    objectName: "readyApp"
    title: "Quillwave"

    Label {
        anchors.centerIn: parent
        text: "Library"
    }
}
