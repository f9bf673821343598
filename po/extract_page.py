#!/usr/bin/env python3
"""Lists the page's own texts (page/index.html) as a .pot, for ./dev i18n.

The texts are found exactly as the program finds them when it serves the
page (src/app/page_language.cpp): each text between two tags, trimmed, and
the value of each attribute people read or hear. Names and words that are
the same in every language are left out.
"""
import re
import sys

ATTRIBUTES = ("aria-label", "title", "placeholder", "alt", "aria-description")
# The buddies keep their names; the product keeps its own.
SAME_EVERYWHERE = {"Shelf Mates", "Tilly", "Gulp", "Specs", "Penny", "Tick", "Memo",
                   "you@example.com", "Tilly: Stretch", "Gulp: Drink water",
                   "Specs: Rest your eyes", "Penny: Sit up tall", "Tick: Wind down"}


def texts(html):
    found = []  # (line, text)
    at = 0
    while at < len(html):
        lt = html.find("<", at)
        chunk = html[at:] if lt < 0 else html[at:lt]
        if chunk.strip():
            found.append((html.count("\n", 0, at) + 1, chunk.strip()))
        if lt < 0:
            break
        gt = html.find(">", lt)
        if gt < 0:
            break
        tag = html[lt:gt + 1]
        for m in re.finditer(r'([\w-]+)="([^"]*)"', tag):
            if m.group(1) in ATTRIBUTES and m.group(2):
                found.append((html.count("\n", 0, lt) + 1, m.group(2)))
        at = gt + 1
    return found


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    path = sys.argv[1]
    html = open(path, encoding="utf-8").read()
    seen = {}
    for line, text in texts(html):
        if text in SAME_EVERYWHERE or not re.search(r"[A-Za-z]{2}", text):
            continue
        seen.setdefault(text, []).append(line)
    out = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', ""]
    for text, lines in seen.items():
        out.append("#: " + path)
        out.append("msgid " + quote(text))
        out.append('msgstr ""')
        out.append("")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
