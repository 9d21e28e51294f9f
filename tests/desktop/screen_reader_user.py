# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen-reader user of the running program, through the accessibility bus (AT-SPI).

Finds every control by its accessible name only, as a screen reader does, and acts through the
actions and values the controls expose. Given the title of a document the program was started
with: opens it from the library, plays, pauses, steps a paragraph, changes the speed and sets the
sleep timer, checking each state in the tree. Prints one line per step; exits 0 when every step
held, 1 with the failing step otherwise.
"""

import sys
import time

import pyatspi

TIMEOUT = 90.0


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def step(message):
    print("step: " + message, flush=True)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name.lower().startswith("quillwave"):
            return app
    return None


def showing(node):
    try:
        states = node.getState()
    except Exception:
        return False
    return states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)


def walk(node, depth=0):
    """Every shown accessible under the node, read afresh from the program."""
    if node is None or depth > 60:
        return
    try:
        node.clearCache()
    except Exception:
        pass
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        if child is not None and showing(child):
            yield from walk(child, depth + 1)


def find(predicate):
    app = application()
    if app is None:
        return None
    for node in walk(app):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def wait_for(what, predicate):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        node = find(predicate)
        if node is not None:
            return node
        time.sleep(0.2)
    fail("never found " + what + "; shown names: " + ", ".join(shown_names()))


def shown_names():
    app = application()
    names = []
    if app is None:
        return ["(no program on the accessibility bus)"]
    for node in walk(app):
        try:
            if node.name:
                names.append("%s [%s]" % (node.name, node.getRoleName()))
        except Exception:
            pass
    return names


def named(name, role=None):
    def match(node):
        return node.name == name and (role is None or node.getRole() == role)
    return match


def named_starting(prefix, role=None):
    def match(node):
        return node.name.startswith(prefix) and (role is None or node.getRole() == role)
    return match


def press(name, role=None):
    node = wait_for('"%s"' % name, named(name, role))
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "activate", "toggle"):
            action.doAction(i)
            return node
    fail('"%s" offers no press action (%s)' % (name, [action.getName(i) for i in range(action.nActions)]))


def do_action(node, names):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in names:
            action.doAction(i)
            return True
    return False


def main():
    if len(sys.argv) != 2:
        fail("usage: screen_reader_user.py TITLE")
    title = sys.argv[1]

    step("the library lists the document given on the command line")
    wait_for("the program on the accessibility bus", lambda node: node.getRole() == pyatspi.ROLE_APPLICATION)
    row = wait_for('the row "%s"' % title, named(title, pyatspi.ROLE_LIST_ITEM))
    if "Never opened" not in row.description:
        fail("the row's description says nothing of its use: " + row.description)
    wait_for('"Import a document"', named("Import a document", pyatspi.ROLE_PUSH_BUTTON))

    step("open it")
    press(title, pyatspi.ROLE_LIST_ITEM)
    wait_for("the reader's text", lambda n: n.name == "Text being read" and n.getRole() == pyatspi.ROLE_TEXT)
    wait_for("the status Stopped", named("Stopped", pyatspi.ROLE_STATUS_BAR))
    text = find(named("Text being read"))
    content = text.queryText().getText(0, -1)
    if "lighthouse" not in content:
        fail("the text being read is not the document's: " + content[:80])

    step("play")
    press("Play", pyatspi.ROLE_PUSH_BUTTON)
    wait_for("the status Reading aloud", named("Reading aloud", pyatspi.ROLE_STATUS_BAR))
    wait_for('the button "Pause"', named("Pause", pyatspi.ROLE_PUSH_BUTTON))

    step("pause")
    press("Pause", pyatspi.ROLE_PUSH_BUTTON)
    wait_for("the status Paused", named("Paused", pyatspi.ROLE_STATUS_BAR))
    wait_for('the button "Play"', named("Play", pyatspi.ROLE_PUSH_BUTTON))

    step("next paragraph")
    wait_for("the position 1 of 12", named("Paragraph 1 of 12"))
    press("Next paragraph", pyatspi.ROLE_PUSH_BUTTON)
    wait_for("the position 2 of 12", named("Paragraph 2 of 12"))
    content = find(named("Text being read")).queryText().getText(0, -1)
    if "harbour" not in content:
        fail("the second paragraph is not shown: " + content[:80])

    step("speed 1.5x")
    speed = wait_for('"Speech speed"', named("Speech speed", pyatspi.ROLE_COMBO_BOX))
    if speed.description != "1.0x":
        fail("the speed says " + speed.description)
    # Two steps up the list. (Qt 6.4 does not show an open list's entries on the accessibility
    # bus, and with no window manager no window holds the keyboard, so the list's own steps are
    # used rather than opening it or pressing the arrow keys.)
    for expected in ("1.25x", "1.5x"):
        if not do_action(speed, ("increase",)):
            fail("the speed list offers no step up")
        wait_for("the speed " + expected, lambda n: n.name == "Speech speed" and n.description == expected)
        speed = find(named("Speech speed", pyatspi.ROLE_COMBO_BOX))
    try:
        wait_for("the speed 1.5x", lambda n: n.name == "Speech speed" and n.description == "1.5x")
    except SystemExit:
        print("speed now: " + find(named("Speech speed")).description, flush=True)
        raise

    step("sleep timer on, in the settings")
    press("Back to the library", pyatspi.ROLE_PUSH_BUTTON)
    press("Settings", pyatspi.ROLE_PUSH_BUTTON)
    timer = wait_for('"Sleep Timer"', named("Sleep Timer", pyatspi.ROLE_CHECK_BOX))
    if timer.getState().contains(pyatspi.STATE_CHECKED):
        fail("the sleep timer is on before it was set")
    if not do_action(timer, ("toggle", "press", "click")):
        fail("the sleep timer cannot be switched")
    wait_for("the sleep timer checked",
             lambda n: n.name == "Sleep Timer" and n.getRole() == pyatspi.ROLE_CHECK_BOX
             and n.getState().contains(pyatspi.STATE_CHECKED))
    minutes = wait_for('"Sleep timer minutes"', named("Sleep timer minutes", pyatspi.ROLE_SLIDER))
    before = minutes.queryValue().currentValue
    if not do_action(minutes, ("increase",)):
        fail("the sleep timer's minutes cannot be changed")
    wait_for("one minute more", lambda n: n.name == "Sleep timer minutes"
             and n.queryValue().currentValue == before + 1)
    wait_for("the row saying so", lambda n: n.name == "Sleep Timer"
             and n.description == "Stop playing after %d min" % (before + 1))

    step("the reader counts down")
    press("Back", pyatspi.ROLE_PUSH_BUTTON)
    press("Now reading: " + title)
    wait_for("the reader", named("Text being read"))
    # Reading may have gone on from the step and the speed change: play only if it has not.
    if find(named("Play", pyatspi.ROLE_PUSH_BUTTON)) is not None:
        press("Play", pyatspi.ROLE_PUSH_BUTTON)
    wait_for("the status Reading aloud", named("Reading aloud", pyatspi.ROLE_STATUS_BAR))
    wait_for("the sleep timer's count-down", named_starting("Sleep in "))
    press("Pause", pyatspi.ROLE_PUSH_BUTTON)
    wait_for("the status Paused", named("Paused", pyatspi.ROLE_STATUS_BAR))
    print("every step held", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
