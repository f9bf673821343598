"""A pointer for a headless wlroots desktop (sway): a virtual pointer made
through the wlr-virtual-pointer-unstable-v1 protocol, spoken on the Wayland
socket directly (no generated client code needed). It stays as long as this
program runs, so the seat has a pointer that clients see from the start.
Reads lines from stdin: "click X Y" (layout coordinates) moves there and
clicks the primary button, "move X Y" only moves; answers "ok" once the
compositor has handled it.
Usage: wlr_pointer.py LAYOUT_WIDTH LAYOUT_HEIGHT (WAYLAND_DISPLAY and
XDG_RUNTIME_DIR name the socket)."""

import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110


class Wayland:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, *args):
        body = b""
        for a in args:
            if isinstance(a, str):
                data = a.encode() + b"\0"
                body += struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)
            else:
                body += struct.pack("<I", a & 0xFFFFFFFF)
        self.sock.sendall(struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body)

    def events(self):
        """(object, opcode, body) of each event, as they come."""
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < struct.unpack_from(
                    "<II", self.buffer)[1] >> 16:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise SystemExit("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack_from("<II", self.buffer)
            size = word >> 16
            yield obj, word & 0xFFFF, self.buffer[8:size]
            self.buffer = self.buffer[size:]

    def roundtrip(self, on_event=None):
        done = self.new_id()
        self.send(1, 0, done)  # wl_display.sync
        for obj, opcode, body in self.events():
            if obj == done:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                raise SystemExit(f"protocol error: {body!r}")
            if on_event:
                on_event(obj, opcode, body)


def string_at(body, offset):
    length = struct.unpack_from("<I", body, offset)[0]
    text = body[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    w = Wayland()
    registry = w.new_id()
    w.send(1, 1, registry)  # wl_display.get_registry
    found = {}

    def global_(obj, opcode, body):
        if obj == registry and opcode == 0:
            name = struct.unpack_from("<I", body)[0]
            interface, offset = string_at(body, 4)
            found[interface] = (name, struct.unpack_from("<I", body, offset)[0])
    w.roundtrip(global_)
    interface = "zwlr_virtual_pointer_manager_v1"
    if interface not in found:
        raise SystemExit("no virtual pointers on this desktop")
    manager = w.new_id()
    w.send(registry, 0, found[interface][0], interface, 1, manager)  # wl_registry.bind
    pointer = w.new_id()
    w.send(manager, 0, 0, pointer)  # create_virtual_pointer(default seat)
    w.roundtrip()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if len(words) != 3 or words[0] not in ("click", "move"):
            continue
        x, y = int(words[1]), int(words[2])
        now = int(time.monotonic() * 1000)
        w.send(pointer, 1, now, x, y, width, height)  # motion_absolute
        w.send(pointer, 4)  # frame
        if words[0] == "click":
            w.send(pointer, 2, now + 1, BTN_LEFT, 1)  # button pressed
            w.send(pointer, 4)
            w.send(pointer, 2, now + 2, BTN_LEFT, 0)  # released
            w.send(pointer, 4)
        w.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    main()
