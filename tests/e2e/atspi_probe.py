"""What a screen reader gets from the program over the accessibility bus
(AT-SPI), printed as JSON. Run with Debian's own python3, which has pyatspi,
on the program's session bus:

    atspi_probe.py controls          every control that shows: role, name, invalid
    atspi_probe.py headings          every heading that shows: its text
    atspi_probe.py events SECONDS    the events a screen reader speaks from
"""

import json
import sys

import pyatspi
from gi.repository import GLib

# Roles a person operates; each needs a name to be read out.
CONTROLS = {
    "push button", "toggle button", "check box", "radio button", "entry", "spin button",
    "password text", "combo box", "link", "slider", "switch", "menu item", "date editor",
}


def document():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        # The bus is the program's own: its two processes are all there is
        # (both by the program's name); the page lives in one of them.
        if app is not None:
            found = pyatspi.findDescendant(app, lambda n: n.getRoleName() == "document web")
            if found is not None:
                return found
    raise SystemExit("no page on the accessibility bus")


def showing(node):
    """Shown on the page, whether or not scrolled into the window."""
    try:
        return node.getState().contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def controls():
    out = []

    def walk(node, field=""):
        if node is None or not showing(node):
            return
        role = node.getRoleName()
        if role in CONTROLS:
            name = node.name
            # The parts of a time or date field (hour, minutes) are read
            # with the field they belong to.
            if field and role == "spin button" and not attributes(node).get("id"):
                name = f"{field}, {name}"
            out.append({"role": role, "name": name, "id": attributes(node).get("id", ""),
                        "invalid": node.getState().contains(pyatspi.STATE_INVALID_ENTRY)})
            field = node.name or field
        elif role == "date editor" or (node.name and role in ("panel", "section")):
            field = node.name or field
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), field)

    walk(document())
    return out


def headings():
    """Every heading that shows, with its text."""
    out = []

    def walk(node):
        if node is None or not showing(node):
            return
        if node.getRoleName() == "heading":
            try:
                name = node.name or node.queryText().getText(0, -1)
            except Exception:
                name = node.name
            out.append({"role": "heading", "name": name.strip()})
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i))

    walk(document())
    return out


def attributes(node):
    try:
        return dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
    except Exception:
        return {}


def live(node):
    """The live setting of the region an event's source is in, if any."""
    attrs = attributes(node)
    return attrs.get("container-live", attrs.get("live", ""))


def said(node):
    """What a new child in a live region would be read as."""
    try:
        if node.name:
            return node.name
        text = node.queryText()
        return text.getText(0, -1)
    except Exception:
        return ""


def events(seconds):
    seen = []

    def heard(event):
        source = event.source
        try:
            role, name = source.getRoleName(), source.name
        except Exception:
            role, name = "", ""
        text = str(event.any_data) if "text-changed" in event.type else ""
        if "children-changed" in event.type:
            text = said(event.any_data)
        seen.append({"type": event.type, "role": role, "name": name, "text": text,
                     "detail": event.detail1, "live": live(source)})

    kinds = ["object:text-changed:insert", "object:state-changed:showing",
             "object:state-changed:focused", "object:announcement", "object:children-changed:add"]
    pyatspi.Registry.registerEventListener(heard, *kinds)
    print(json.dumps({"listening": True}), flush=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    return seen


if __name__ == "__main__":
    if sys.argv[1] == "controls":
        print(json.dumps(controls()))
    elif sys.argv[1] == "headings":
        print(json.dumps(headings()))
    else:
        print(json.dumps(events(float(sys.argv[2]))))
