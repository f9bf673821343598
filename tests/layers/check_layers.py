#!/usr/bin/env python3
"""Each layer under src/ includes only the layers it may use (docs/architecture.md).
Usage: check_layers.py SRC_DIR. Prints every include that crosses a layer the
wrong way and exits 1 if there is one."""

import pathlib
import re
import sys

# Folder -> the folders its files may include from (itself always).
ALLOWED = {
    "base": [],
    "engine": ["base"],
    "screens": ["base", "engine"],
    "sim": ["base", "engine", "screens"],
    "account": ["base", "engine", "platform"],
    "platform": ["base"],
    "platform/linux": ["base", "platform"],
    # The shell uses the engine's port headers and its table of buddy colours only.
    "shell": ["base", "platform", "engine/ports.h", "engine/buddy_looks.h"],
    "shell/gtk": ["base", "platform", "shell"],
    "app": ["base", "engine", "screens", "account", "platform", "shell"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def layer_of(folder):
    """The most specific layer holding files of `folder` (a path under src/)."""
    while folder not in ALLOWED:
        if "/" not in folder:
            return None
        folder = folder.rsplit("/", 1)[0]
    return folder


def allowed(layer, included):
    included_layer = layer_of(included.rsplit("/", 1)[0])
    return (included_layer == layer or included_layer in ALLOWED[layer]
            or included in ALLOWED[layer])


def main():
    src = pathlib.Path(sys.argv[1])
    wrong = []
    for path in sorted(src.rglob("*")):
        layer = layer_of(path.relative_to(src).parent.as_posix())
        if path.suffix not in (".h", ".cpp") or layer is None:
            continue
        for folder, rest in INCLUDE.findall(path.read_text(errors="replace")):
            included = f"{folder}/{rest}"
            if folder in ALLOWED and not allowed(layer, included):
                wrong.append(f"{path.relative_to(src)}: {layer} may not include {included}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
