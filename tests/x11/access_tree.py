#!/usr/bin/python3
# Reads the running program through the accessibility bus, as a screen
# reader does, and works it through the controls' actions alone.
# Usage: access_tree.py PID NUVARI_INI
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PID = int(sys.argv[1])
INI = sys.argv[2]


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def until(what, test, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    fail("waited in vain: " + what)


def role_of(obj):
    """The role by its code: at-spi2-core 2.5x calls a push button "button"."""
    if obj.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return obj.getRoleName()


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == PID:
            return app
    return None


def window():
    app = until("the program on the accessibility bus", application)
    frame = until("its window", lambda: app.getChildCount() > 0 and app[0])
    if (role_of(frame), frame.name) != ("frame", "Nuvari"):
        fail(f"the window reads as {role_of(frame)} {frame.name!r}")
    return frame


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def shown():
    """The controls that show now: (role, name) -> object."""
    found = {}
    for child in window():
        # A child that went away while being read (a view switching) is none.
        if child is not None and "showing" in states(child) and child.name:
            found[(role_of(child), child.name)] = child
    return found


def expect_view(view, controls, absent=()):
    """Every control of the view shows with its role, name and states."""
    def ready():
        now = shown()
        return now if all((role, name) in now for role, name, _ in controls) else None
    now = until(f"{view} view: {[c[:2] for c in controls if c[:2] not in shown()]}", ready)
    for role, name, wanted in controls:
        got = states(now[(role, name)])
        missing = set(wanted) - got
        unwanted = {s[1:] for s in wanted if s.startswith("!")} & got
        missing = {s for s in missing if not s.startswith("!")}
        if missing or unwanted:
            fail(f"{view} view: {role} {name!r} has states {sorted(got)}, wanted {sorted(wanted)}")
    for role, name in absent:
        if (role, name) in now:
            fail(f"{view} view: {role} {name!r} shows")
    return now


def act(obj, action):
    a = obj.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    if action not in names:
        fail(f"{role_of(obj)} {obj.name!r} has the actions {names}, not {action}")
    a.doAction(names.index(action))


def text_of(obj):
    t = obj.queryText()
    return t.getText(0, -1)


BUTTON = ["focusable", "enabled"]
TITLE = [("push button", n, BUTTON) for n in ("Options", "About", "Minimise to tray", "Exit")]
MAIN = TITLE + [
    ("push button", "203.0.113.47", BUTTON),   # the IP panel: the address it shows
    ("push button", "Start", BUTTON),
    ("push button", "Up", BUTTON),
    ("push button", "Down", BUTTON),
    ("text", "Messages", ["read only", "multi line", "!editable"]),
]
OPTIONS = TITLE + [
    ("text", "Address:", ["editable", "focusable"]),
    ("text", "User Name:", ["editable", "focusable"]),
    ("password text", "Password:", ["editable", "focusable"]),
    ("text", "Web IP:", ["editable", "focusable"]),
    ("push button", "test", BUTTON),
    ("check box", "Use Activity.log", ["focusable", "!checked"]),
    ("check box", "Auto Start", ["focusable", "!checked"]),
    ("check box", "Show Images", ["focusable", "checked"]),
    ("push button", "okay", BUTTON),
    ("push button", "cancel", BUTTON),
]
ABOUT = TITLE + [("link", "readme.txt", BUTTON)]
FULL = [("push button", "Leave the full picture", BUTTON)]
OPTION_NAMES = [c[:2] for c in OPTIONS if c not in TITLE]
MAIN_NAMES = [c[:2] for c in MAIN if c not in TITLE]

# The main view, the address and the list's lines.
now = expect_view("main", MAIN, OPTION_NAMES)
lines = text_of(now[("text", "Messages")])
if "initalised" not in lines:
    fail(f"the list reads {lines!r}")

# Start through its action: the list says so, and tells of the new line.
inserted = []


def on_insert(event):
    if event.source.name == "Messages":
        inserted.append(event.any_data)
        pyatspi.Registry.stop()


pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
GLib.idle_add(lambda: act(now[("push button", "Start")], "Press") and False)
GLib.timeout_add_seconds(10, lambda: pyatspi.Registry.stop() and False)
pyatspi.Registry.start()
pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
if not any("start (" in line for line in inserted):
    fail(f"no new line was told: {inserted}")
now = expect_view("main, started", [("push button", "Stop", BUTTON)])
until("the start line in the list", lambda: "start (" in text_of(now[("text", "Messages")]))
print("list lines:", text_of(now[("text", "Messages")]).replace("\n", " | "))

# The options view: roles, names, states; the password stays hidden.
act(now[("push button", "Options")], "Press")
now = expect_view("options", OPTIONS, MAIN_NAMES)
secret = text_of(now[("password text", "Password:")])
if secret.strip("*\u2022\u25cf"):
    fail("the password box tells its text")
act(now[("check box", "Auto Start")], "Toggle")
now = expect_view("options, ticked", [("check box", "Auto Start", ["checked"])])
act(now[("push button", "okay")], "Press")
now = expect_view("main after okay", [c for c in MAIN if c[1] != "Start"], OPTION_NAMES)
until("autostart=1 in nuvari.ini", lambda: "autostart=1" in open(INI, encoding="latin-1").read())

# The about view and its links, then back.
act(now[("push button", "About")], "Press")
now = expect_view("about", ABOUT, [("push button", "Stop")])
links = [name for role, name in now if role == "link"]
if len(links) != 2 or not any(name.startswith("http") for name in links):
    fail(f"the about view's links: {links}")
act(now[("push button", "About")], "Press")
expect_view("main again", [("push button", "Stop", BUTTON)])

# The full picture, entered by its key; left through its button's action.
subprocess.run(["xdotool", "key", "alt+f"], check=True)
now = expect_view("full picture", FULL, [c[:2] for c in TITLE])
act(now[("push button", "Leave the full picture")], "Press")
expect_view("main from the full picture", TITLE + [("push button", "Stop", BUTTON)])
print("PASS: the tree, the actions and their effects")
