"""Every text and its background, as the style sheets colour them, in the light
and the dark scheme: WCAG AA contrast (4.5:1, 3:1 for large text). The
colours are read from the style sheets, so a changed colour is judged anew."""

import os
import re
import unittest

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "page", "assets")


def rules_of(*names):
    """{selector: {property: value}} of every rule in the sheets (media blocks
    included, later rules winning), comments and at-rule heads aside."""
    rules = {}
    for name in names:
        with open(os.path.join(ASSETS, name)) as f:
            text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
        for selectors, body in re.findall(r"([^{}]+)\{([^{}]*)\}", text):
            declarations = dict(
                (p.strip(), v.strip()) for p, _, v in
                (d.partition(":") for d in body.split(";") if ":" in d))
            for selector in selectors.split(","):
                selector = " ".join(selector.split())
                if selector and not selector.startswith("@"):
                    rules.setdefault(selector, {}).update(declarations)
    return rules


RULES = rules_of("theme.css", "characters.css")
ROOT = RULES[":root"]


def split_args(text):
    """The top-level comma-separated arguments of a function's argument list."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        depth += ch == "("
        depth -= ch == ")"
        if ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    return [p.strip() for p in parts + [text[start:]]]


def resolve(value, dark, scope=()):
    """A colour value as (r, g, b, alpha) with channels 0..255; custom
    properties are looked up in the scope rules first, then in :root."""
    value = value.strip()
    m = re.fullmatch(r"(light-dark|var)\((.*)\)", value)
    if m and m.group(1) == "light-dark":
        light, dark_value = split_args(m.group(2))
        return resolve(dark_value if dark else light, dark, scope)
    if m:
        args = split_args(m.group(2))
        for declarations in (*scope, ROOT):
            if args[0] in declarations:
                return resolve(declarations[args[0]], dark, scope)
        if len(args) > 1:
            return resolve(args[1], dark, scope)
        raise KeyError(args[0])
    if value in ("#fff", "white"):
        return (255, 255, 255, 1)
    m = re.fullmatch(r"#([0-9a-f]{6})", value, re.I)
    if m:
        return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)) + (1,)
    m = re.fullmatch(r"rgb\((\d+) (\d+) (\d+) / ([\d.]+)\)", value)
    if m:
        return tuple(int(x) for x in m.groups()[:3]) + (float(m.group(4)),)
    raise ValueError(f"not a colour this test reads: {value}")


def over(fg, bg):
    a = fg[3]
    return tuple(f * a + b * (1 - a) for f, b in zip(fg[:3], bg[:3])) + (1,)


def luminance(colour):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in colour[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def declared(selector, *properties):
    for p in properties:
        if p in RULES.get(selector, {}):
            return RULES[selector][p]
    raise KeyError(f"{selector} sets none of {properties}")


# What stands on what. Each: (text, its colour as (selector, property), its
# background as (selector, property), large text). Colours come from the
# sheets; a background inherited from the surface below is named by that
# surface's rule.
COLOUR, FILL, BACK = ("color",), ("fill",), ("background", "background-color")
PAIRS = [
    ("body text on the page", ("body", COLOUR), ("body", BACK), False),
    ("body text on a card", ("body", COLOUR), (".card", BACK), False),
    ("notes on a card", (".hnote", COLOUR), (".card", BACK), False),
    ("notes on the page", (".hnote", COLOUR), ("body", BACK), False),
    ("footers", (".foot", COLOUR), ("body", BACK), False),
    ("placeholders in a card", ("::placeholder", COLOUR), (".card", BACK), False),
    ("shelf labels", (".lab .what", COLOUR), (".shelf", BACK), False),
    ("ring texts", (".lab svg text", FILL), (".shelf", BACK), False),
    ("primary buttons", ("button.primary", COLOUR), ("button.primary", BACK), False),
    ("buttons", ("button", COLOUR), ("button", BACK), False),
    ("pressed day buttons", (".days button[aria-pressed=\"true\"]", COLOUR),
     (".days button[aria-pressed=\"true\"]", BACK), False),
    ("pressed focus options", (".days button[aria-pressed=\"true\"]", COLOUR),
     (".focus .days button[aria-pressed=\"true\"]", BACK), False),
    ("pressed memo days", (".days button[aria-pressed=\"true\"]", COLOUR),
     (".memoform .days button[aria-pressed=\"true\"]", BACK), False),
    ("sign-in errors", ("#emailErr", COLOUR), ("#gatecard", BACK), False),
    ("memo form errors", ("#memoErr", COLOUR), (".hourscard", BACK), False),
    ("paused banner", (".paused-banner", COLOUR), (".paused-banner", BACK), False),
    ("paused banner button", (".paused-banner button", COLOUR), (".paused-banner button", BACK), False),
    ("target-days pill", ("#targetDays", COLOUR), ("#targetDays", BACK), False),
    ("streak digits", ("#streakNow", FILL), (".sstar path", FILL), True),
    ("empty streak digit", (".streakbox.zero #streakNow", FILL), (".streakbox.zero .sstar path", FILL), True),
    ("skipped tallies", ("#tallyList em", COLOUR), (".today", BACK), False),
    ("week day letters", (".wbar .wd", COLOUR), (".today", BACK), False),
    ("title bar note", (".titlebar small", COLOUR), (".titlebar", BACK), False),
]

# The pop-up card per drawing: white on Done and Start, the countdown in the
# accent on the card. The accent itself comes with the pop-up (its buddy's
# colour), the deeper shade from the sheet.
ACCENTS = {"stretch": "--tomato", "water": "--water", "eyes": "--eyes", "posture": "--posture",
           "clock": "--clock", "memo": "--memo", "group": "#127a4b", "party": "#127a4b"}


def card_scope(art):
    accent = ACCENTS[art]
    given = {"--accent": f"var({accent})" if accent.startswith("--") else accent}
    own = {}
    for selector, declarations in RULES.items():
        if f'[data-art="{art}"]' in selector:
            own.update(declarations)
    if not own:
        raise KeyError(f"no rule for the {art} card")
    return (own, RULES[".pop"], given)


class ContrastTest(unittest.TestCase):
    def check(self, what, fg, bg, large, dark, scope=()):
        background = resolve(bg, dark, scope)
        ratio = contrast(over(resolve(fg, dark, scope), background), background)
        need = 3 if large else 4.5
        scheme = "dark" if dark else "light"
        self.assertGreaterEqual(round(ratio, 2), need, f"{what} ({scheme}): {ratio:.2f}:1")

    def test_every_text_pair_reaches_aa_in_both_schemes(self):
        for dark in (False, True):
            for what, (fs, fp), (bs, bp), large in PAIRS:
                with self.subTest(what, dark=dark):
                    self.check(what, declared(fs, *fp), declared(bs, *bp), large, dark)

    def test_the_pop_up_card_of_every_drawing(self):
        answer = declared("#doneBtn", *COLOUR)
        answer_back = declared("#doneBtn", *BACK)
        timer = declared(".timer", *COLOUR)
        card = declared(".pop", *BACK)
        for art in ACCENTS:
            scope = card_scope(art)
            for dark in (False, True):
                with self.subTest(art, dark=dark):
                    self.check(f"Done on the {art} card", answer, answer_back, False, dark, scope)
                    if art not in ("group", "party"):  # a row of four never counts down
                        self.check(f"the {art} countdown", timer, card, True, dark, scope)

    def test_each_buddy_keeps_its_hue_behind_text(self):
        def hue(colour):
            r, g, b = (c / 255 for c in colour[:3])
            hi, lo = max(r, g, b), min(r, g, b)
            if hi == lo:
                return 0
            h = ((g - b) / (hi - lo)) % 6 if hi == r else (b - r) / (hi - lo) + 2 if hi == g \
                else (r - g) / (hi - lo) + 4
            return h * 60
        for art, accent in ACCENTS.items():
            if not accent.startswith("--"):
                continue
            with self.subTest(art):
                deep = resolve("var(--accent-deep)", False, card_scope(art))
                self.assertAlmostEqual(hue(deep), hue(resolve(f"var({accent})", False)), delta=3)

    def test_ground_shadows_show_on_the_shelf_and_the_cards(self):
        shadow = declared(".char .shade-ground", *FILL)
        for dark in (False, True):
            for surface in (".shelf", ".card", ".pop"):
                with self.subTest(surface, dark=dark):
                    back = resolve(declared(surface, *BACK), dark)
                    seen = contrast(over(resolve(shadow, dark), back), back)
                    self.assertGreaterEqual(seen, 1.2, f"{surface}: {seen:.2f}")


if __name__ == "__main__":
    unittest.main()
