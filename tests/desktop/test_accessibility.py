#!/usr/bin/python3
"""Uses Cinedex the way a screen reader does, through AT-SPI alone: every
control has a name, a row is ticked through its action, and a movie is typed
into the editor and saved.

    test_accessibility.py <cinedex> <cinedex-newdb>

Run under a session bus and an X server of its own (dbus-run-session,
xvfb-run -a)."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi

TIMEOUT = 20


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    fail("no " + what)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def states(node):
    return node.getState().getStates()


def act(node, name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        fail("%s %r has no %s action (%s)" % (node.getRoleName(), node.name, name, names))
    action.doAction(names.index(name))


def window(app, role, name):
    return next((w for w in app if w and w.getRoleName() == role and w.name == name
                 and pyatspi.STATE_SHOWING in states(w)), None)


def check_named(top):
    """Every control a user reaches has a name."""
    controls = {"push button", "text", "table", "table column header", "check box"}
    for node in walk(top):
        if node.getRoleName() in controls and not node.name.strip():
            fail("a %s in %r has no name" % (node.getRoleName(), top.name))


def main():
    program, newdb = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="cinedex-a11y-", ignore_cleanup_errors=True) as folder:
        shutil.copy(program, folder)
        catalogue = os.path.join(folder, "dbDVD.mdb")
        subprocess.run([newdb, catalogue], check=True, stdout=subprocess.DEVNULL)
        with sqlite3.connect(catalogue) as db:
            db.execute("insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio)"
                       " values ('Alien', '1979', '', '', '', '', '', '')")
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
        process = subprocess.Popen([os.path.join(folder, os.path.basename(program))], env=env)
        try:
            run(catalogue)
        finally:
            process.kill()
            process.wait()
    print("PASS")


def run(catalogue):
    app = wait_for("Cinedex on the accessibility bus", lambda: next(
        (a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Cinedex"), None))
    main_window = wait_for("main window", lambda: window(app, "frame", "Cinedex"))
    check_named(main_window)

    # The list: the shown columns only, and a row ticked through its action.
    table = next(n for n in walk(main_window) if n.getRoleName() == "table")
    if table.name != "Movies":
        fail("the list is named %r" % table.name)
    headers = [n.name for n in walk(table) if n.getRoleName() == "table column header"]
    if "ID" in headers or headers[:2] != ["Title", " Year"]:
        fail("the list's headers read %r" % headers)
    box = next((n for n in walk(table) if n.getRoleName() == "check box" and n.name == "Alien"), None)
    if box is None:
        fail("Alien's row has no check box")
    if pyatspi.STATE_CHECKED in states(box):
        fail("Alien is ticked before the action")
    act(box, "Toggle")
    wait_for("tick on Alien", lambda: pyatspi.STATE_CHECKED in states(box))
    if pyatspi.STATE_SELECTED in states(box):
        fail("the Toggle action selected the row")

    # Add New Movie; every box of the editor by the name of its caption.
    add = next(n for n in walk(main_window) if n.getRoleName() == "push button" and n.name == "Add New Movie")
    act(add, "Press")
    editor = wait_for("editor", lambda: window(app, "dialog", "Add New Record"))
    check_named(editor)
    boxes = {n.name: n for n in walk(editor) if n.getRoleName() == "text"}
    expected = ["Title:", "Year:", "Genre:", "Cast:", "Director:", "Runtime:", "MPAA Rating:", "Studio:"]
    if sorted(boxes) != sorted(expected):
        fail("the editor's boxes are named %r" % sorted(boxes))
    values = ["Brazil", "1985", "Satire", "Jonathan Pryce", "Terry Gilliam", "142", "R", "Universal"]
    for caption, value in zip(expected, values):
        boxes[caption].queryEditableText().setTextContents(value)
    save = next(n for n in walk(editor) if n.getRoleName() == "push button" and n.name == "Save")
    act(save, "Press")
    wait_for("\"Done.\"", lambda: next((n for w in app for n in walk(w)
                                          if n.getRoleName() == "label" and n.name == "Done."), None))
    ok = next(n for w in app for n in walk(w) if n.getRoleName() == "push button" and n.name == "OK")
    act(ok, "Press")
    wait_for("the editor closed", lambda: window(app, "dialog", "Add New Record") is None)

    with sqlite3.connect(catalogue) as db:
        rows = db.execute("select title, year, genre, \"cast\", director, runtime, rating, studio"
                          " from dvd order by id").fetchall()
    if rows != [("Alien", "1979", "", "", "", "", "", ""), tuple(values)]:
        fail("the catalogue holds %r" % rows)
    wait_for("Brazil in the list", lambda: any(n.name == "Brazil" for n in walk(table)))


if __name__ == "__main__":
    main()
