#!/usr/bin/env python3
"""The translations are complete and safe to show.

  check_catalogues.py SOURCE_DIR [DESKTOP_ENTRY]

- po/shelf-mates.pot lists exactly the texts the code, the page, the desktop
  entry and the AppStream record have now (po/extract-pot run afresh): a
  text added or changed without ./dev i18n fails here;
- every language in po/LINGUAS translates every one of them, none fuzzy,
  every plural form its Plural-Forms header counts filled;
- each translation keeps the English's {placeholders} and <markup>, so no
  value goes missing or shows as "{time}";
- the desktop entry, when given, names the program in every language.
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

PLACEHOLDER = re.compile(r"\{[A-Za-z_]+\}")
MARKUP = re.compile(r"</?[A-Za-z][^>]*>")


def unquote(s):
    return bytes(s.strip()[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def read_po(path):
    """Entries as dicts: ctx, id, plural, strs {index: text}, fuzzy."""
    entries, cur, field = [], None, None

    def flush():
        if cur is not None and cur.get("id") is not None:
            entries.append(cur)

    for raw in Path(path).read_text(encoding="utf-8").splitlines() + [""]:
        line = raw.strip()
        if not line:
            flush()
            cur, field = None, None
            continue
        if cur is None:
            cur = {"ctx": None, "id": None, "plural": None, "strs": {}, "fuzzy": False,
                   "obsolete": False}
        if line.startswith("#~"):
            cur["obsolete"] = True
            continue
        if line.startswith("#,") and "fuzzy" in line:
            cur["fuzzy"] = True
        if line.startswith("#"):
            continue
        m = re.match(r'(msgctxt|msgid_plural|msgid|msgstr)(?:\[(\d+)\])?\s+(".*")$', line)
        if m:
            key, index, text = m.group(1), m.group(2), unquote(m.group(3))
            if key == "msgstr":
                field = ("strs", int(index or 0))
                cur["strs"][field[1]] = text
            else:
                field = ({"msgctxt": "ctx", "msgid": "id", "msgid_plural": "plural"}[key], None)
                cur[field[0]] = text
        elif line.startswith('"'):
            if field[0] == "strs":
                cur["strs"][field[1]] += unquote(line)
            else:
                cur[field[0]] += unquote(line)
    flush()
    return [e for e in entries if not e["obsolete"]]


def key(e):
    return (e["ctx"], e["id"])


def name(e):
    return (e["ctx"] + " | " if e["ctx"] else "") + repr(e["id"])


def main():
    src = Path(sys.argv[1])
    desktop = Path(sys.argv[2]) if len(sys.argv) > 2 else None
    problems = []

    pot = {key(e): e for e in read_po(src / "po/shelf-mates.pot") if e["id"]}
    with tempfile.TemporaryDirectory() as tmp:
        fresh_path = Path(tmp) / "fresh.pot"
        subprocess.run([str(src / "po/extract-pot"), str(fresh_path)], check=True)
        fresh = {key(e): e for e in read_po(fresh_path) if e["id"]}
    for k in fresh.keys() - pot.keys():
        problems.append(f"shelf-mates.pot lacks {name(fresh[k])}: run ./dev i18n")
    for k in pot.keys() - fresh.keys():
        problems.append(f"shelf-mates.pot still lists {name(pot[k])}, gone from the code: "
                        "run ./dev i18n")

    languages = [l.strip() for l in (src / "po/LINGUAS").read_text().splitlines()
                 if l.strip() and not l.startswith("#")]
    if not languages:
        problems.append("po/LINGUAS names no language")
    for lang in languages:
        entries = read_po(src / f"po/{lang}.po")
        header = next((e["strs"].get(0, "") for e in entries if e["id"] == ""), "")
        m = re.search(r"nplurals\s*=\s*(\d+)", header)
        if not m:
            problems.append(f"{lang}.po: no Plural-Forms in its header")
            continue
        nplurals = int(m.group(1))
        have = {key(e): e for e in entries if e["id"]}
        for k, english in fresh.items():
            e = have.get(k)
            where = f"{lang}.po: {name(english)}"
            if e is None:
                problems.append(f"{where}: missing (run ./dev i18n, then translate)")
                continue
            if e["fuzzy"]:
                problems.append(f"{where}: marked fuzzy (check it, then drop the flag)")
            forms = [e["strs"].get(i, "") for i in range(nplurals if english["plural"] else 1)]
            if any(not f for f in forms):
                problems.append(f"{where}: not translated in every form ({len(forms)} wanted)")
                continue
            sources = [english["id"]] + ([english["plural"]] if english["plural"] else [])
            wanted = [sorted(PLACEHOLDER.findall(s)) for s in sources]
            for f in forms:
                if sorted(PLACEHOLDER.findall(f)) not in wanted:
                    problems.append(f"{where}: placeholders {sorted(set(PLACEHOLDER.findall(f)))} "
                                    f"where the English has {sorted(set(wanted[-1]))}: {f!r}")
                if sorted(MARKUP.findall(f)) != sorted(MARKUP.findall(sources[0])):
                    problems.append(f"{where}: markup differs from the English: {f!r}")

    if desktop is not None:
        text = desktop.read_text(encoding="utf-8")
        for lang in languages:
            for field in ("GenericName", "Comment", "Keywords"):
                if f"\n{field}[{lang}]=" not in text:
                    problems.append(f"{desktop.name}: no {field}[{lang}]")

    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
