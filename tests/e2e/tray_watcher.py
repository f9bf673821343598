"""A StatusNotifierWatcher, as a desktop with a tray runs one: the tests'
private bus has one, so the program knows its tray icon shows (without one
it keeps its window reachable by minimising instead of hiding).
Usage: tray_watcher.py COMMAND... (runs COMMAND with the watcher on the bus).
What each registered item tells panels (its properties) goes to
$HOME/tray-items.json whenever it changes, for the tests to read.
Runs under the system's Python, which has GObject introspection."""

import json
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

items = []
properties = {}
PROPERTIES = ("Id", "Title", "ToolTip", "IconName", "IconAccessibleDesc", "Status")


def record(connection, service, path):
    """Reads the item's properties as a panel does and writes them all out."""
    def got(conn, result):
        try:
            values = conn.call_finish(result).unpack()[0]
        except GLib.Error:
            return
        properties[service + path] = {k: values.get(k) for k in PROPERTIES}
        out = os.path.join(os.environ.get("HOME", "/tmp"), "tray-items.json")
        with open(out + ".new", "w") as f:
            json.dump(list(properties.values()), f)
        os.replace(out + ".new", out)
    connection.call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                    Gio.DBusCallFlags.NONE, -1, None, got)


def call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        item = params.unpack()[0]
        items.append(item)
        # An item names itself by its object path (on the caller's
        # connection) or by a bus name (at the usual path).
        service, item_path = (sender, item) if item.startswith("/") else (item, "/StatusNotifierItem")
        for signal in ("NewTitle", "NewToolTip", "NewIcon", "NewStatus"):
            connection.signal_subscribe(service, "org.kde.StatusNotifierItem", signal, item_path,
                                        None, Gio.DBusSignalFlags.NONE,
                                        lambda c, *a, s=service, p=item_path: record(c, s, p))
        record(connection, service, item_path)
    invocation.return_value(None)


def get_property(connection, sender, path, interface, name):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[name]


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)
    owned = []
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: (owned.append(True), loop.quit()), None)
    loop.run()  # until the name is ours
    child = subprocess.Popen(sys.argv[1:])
    codes = []
    threading.Thread(target=lambda: (codes.append(child.wait()), GLib.idle_add(loop.quit)),
                     daemon=True).start()
    loop.run()
    sys.exit(codes[0] if codes[0] >= 0 else 128 - codes[0])


if __name__ == "__main__":
    main()
