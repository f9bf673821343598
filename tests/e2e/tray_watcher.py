"""A StatusNotifierWatcher, as a desktop with a tray runs one: the tests'
private bus has one, so the program knows its tray icon shows (without one
it keeps its window reachable by minimising instead of hiding).
Usage: tray_watcher.py COMMAND... (runs COMMAND with the watcher on the bus).
Runs under the system's Python, which has GObject introspection."""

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


def call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        items.append(params.unpack()[0])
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
