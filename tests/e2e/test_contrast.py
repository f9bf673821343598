"""Contrast as the page really paints it: every text and every control of
every screen, read from the webview's computed colours in the light and the
dark scheme, the keyboard's ring included. Texts need WCAG AA (4.5:1, 3:1
when large); a control's edge or fill, an off switch's track and the focus
ring need 3:1 against what they stand on. The whole table is kept among the
artifacts (contrast-<scheme>.md)."""

import os
import re
import subprocess

from account_backend import unique_email
from harness import ARTIFACTS
from signed_in import SignedInTest

TAB = "\ue004"

# Every element the page shows, as colours: texts (own text nodes, values
# and placeholders of fields) and the edges of controls. Backgrounds are
# composed from the element up, each layer's colour over the one below.
READ = r"""
const parse = (c) => {
  if (!c || c === 'transparent') return [0, 0, 0, 0];
  let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(c);
  if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
  m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(c);
  if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : +m[4]];
  return null;
};
const over = (top, below) => {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat([1]);
};
const shown = (e) => e.getClientRects().length > 0 &&
  getComputedStyle(e).visibility === 'visible';
const opacityOf = (e) => {
  let o = 1;
  for (let n = e; n && n.nodeType === 1; n = n.parentElement) o *= +getComputedStyle(n).opacity;
  return o;
};
// What shows behind e's own box: the backgrounds of e's ancestors (and the
// page's), painted bottom up.
const behind = (e, withSelf) => {
  const layers = [];
  for (let n = withSelf ? e : e.parentElement; n; n = n.parentElement) {
    const c = parse(getComputedStyle(n).backgroundColor);
    if (c && c[3] > 0) layers.push(c);
    if (c && c[3] >= 1) break;
  }
  let colour = [255, 255, 255, 1];
  const root = parse(getComputedStyle(document.documentElement).backgroundColor);
  if (root && root[3] > 0) colour = over(root, colour);
  for (const c of layers.reverse()) colour = over(c, colour);
  return colour;
};
const name = (e) => {
  const own = e.id ? '#' + e.id : e.tagName.toLowerCase() +
    (e.classList.length ? '.' + [...e.classList].join('.') : '');
  const label = (e.getAttribute('aria-label') || e.textContent || e.placeholder || '')
    .trim().replace(/\s+/g, ' ').slice(0, 40);
  return label ? `${own} "${label}"` : own;
};
const rows = [];
const text = (e, what, colour, size, weight) => {
  const bg = behind(e, true);
  const fg = parse(colour);
  if (!fg) return;
  const alpha = fg[3] * opacityOf(e);
  rows.push({kind: 'text', what, fg: [fg[0], fg[1], fg[2], alpha], bg,
             large: size >= 24 || (size >= 18.66 && weight >= 700)});
};
const controls = 'button, input, textarea, select, .stepper, .switch > span';
// An open dialog covers the page: only what is in it shows.
const dialog = ['stage', 'tour'].map((id) => document.getElementById(id)).find((e) => e && !e.hidden);
for (const e of (dialog || document.body).querySelectorAll('*')) {
  if (!shown(e) || e.closest('[aria-hidden="true"]') || e.disabled) continue;
  const cs = getComputedStyle(e);
  const size = parseFloat(cs.fontSize), weight = parseInt(cs.fontWeight, 10);
  const ownText = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  if (ownText && !(e instanceof SVGElement)) text(e, name(e), cs.color, size, weight);
  if (ownText && e.tagName === 'text') text(e, name(e), cs.fill, size, weight);
  if ((e.tagName === 'INPUT' && !['checkbox', 'time', 'date'].includes(e.type)) ||
      e.tagName === 'TEXTAREA') {
    if (e.value) text(e, name(e) + ' value', cs.color, size, weight);
    else if (e.placeholder) {
      const ph = getComputedStyle(e, '::placeholder');
      text(e, name(e) + ' placeholder', ph.color, parseFloat(ph.fontSize), parseInt(ph.fontWeight, 10));
    }
  }
  if (!e.matches(controls) || (e.tagName === 'INPUT' && e.type === 'checkbox')) continue;
  // A shelf buddy is its drawing; a link-style button is its underlined text.
  if (e.matches('.buddy') || cs.textDecorationLine.includes('underline')) continue;
  if (e.closest('.stepper') && !e.matches('.stepper')) continue;  // the pill's own edge counts
  const back = behind(e, false);
  const fill = parse(cs.backgroundColor);
  const edge = parseFloat(cs.borderTopWidth) >= 1 && cs.borderTopStyle !== 'none' ?
    parse(cs.borderTopColor) : null;
  rows.push({kind: 'edge', what: name(e.matches('.switch > span') ? e.parentElement.querySelector('input') : e),
             fill: fill && fill[3] > 0 ? over(fill, back) : null, edge: edge && edge[3] > 0 ? over(edge, back) : null,
             bg: back});
}
return rows;
"""

# The ring round the focused control and what it is drawn on.
RING = r"""
const e = document.activeElement;
if (!e || e === document.body) return null;
const at = e.matches('.switch input') ? e.nextElementSibling :
  e.closest('.stepper') || e;
const cs = getComputedStyle(at);
if (cs.outlineStyle === 'none') return {what: e.id || e.textContent.trim(), ring: null};
return {what: e.id || e.textContent.trim().slice(0, 40), ring: cs.outlineColor};
"""


def luminance(c):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2])


def ratio(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def blend(top, below):
    a = top[3]
    return [top[i] * a + below[i] * (1 - a) for i in range(3)] + [1]


def hexed(c):
    return "#%02x%02x%02x" % tuple(round(v) for v in c[:3])


def parse(css):
    m = re.fullmatch(r"rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)", css)
    if m:
        return [float(m.group(i)) for i in (1, 2, 3)] + [float(m.group(4) or 1)]
    m = re.fullmatch(r"color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: / ([\d.]+))?\)", css)
    return [float(m.group(i)) * 255 for i in (1, 2, 3)] + [float(m.group(4) or 1)]


class LightContrast(SignedInTest):
    dark = False

    def setUp(self):
        super().setUp()
        self.table = []  # (screen, what, kind, colours, ratio, needed)

    def read(self, screen):
        self.app.settle()
        for row in self.app.execute(READ):
            if row["kind"] == "text":
                fg = blend(row["fg"], row["bg"])
                need = 3 if row["large"] else 4.5
                self.table.append((screen, row["what"], "text", f"{hexed(fg)} on {hexed(row['bg'])}",
                                   ratio(fg, row["bg"]), need))
            else:
                # A control stands out by its fill or by its edge.
                seen = [(ratio(c, row["bg"]), what, c) for what, c in
                        (("fill", row["fill"]), ("edge", row["edge"])) if c]
                best = max(seen, default=(1.0, "nothing", row["bg"]))
                self.table.append((screen, row["what"], f"control {best[1]}",
                                   f"{hexed(best[2])} on {hexed(row['bg'])}", best[0], 3))

    def rings(self, screen, box_id, presses):
        """The ring on each control Tab reaches in box_id, against its background."""
        self.app.execute("document.activeElement && document.activeElement.blur()")
        for _ in range(presses):
            self.app.press(TAB)
            found = self.app.execute(RING)
            if not found:
                continue
            inside = self.app.execute(
                "return document.getElementById(arguments[0]).contains(document.activeElement)",
                box_id)
            if not inside:
                continue
            back = self.app.execute(READ.replace("return rows;", "") + """
                const e = document.activeElement; const at = e.matches('.switch input') ?
                  e.parentElement : e.closest('.stepper') || e;
                return behind(at, false);""")
            what = f"focus ring on {found['what']}"
            if found["ring"] is None:
                self.table.append((screen, what, "ring", "none", 1.0, 3))
                continue
            ring = blend(parse(found["ring"]), back)
            self.table.append((screen, what, "ring", f"{hexed(ring)} on {hexed(back)}",
                               ratio(ring, back), 3))

    def text_width(self, field_id):
        """How wide the text drawn in the field is, in px, as the page paints it."""
        app = self.app
        app.settle()
        x, y, w, h = app.execute("""const f = document.getElementById(arguments[0]);
            const r = f.getBoundingClientRect(), s = getComputedStyle(f);
            const l = parseFloat(s.borderLeftWidth) + 4, t = parseFloat(s.borderTopWidth) + 4;
            return [r.left + l, r.top + t, r.width - 2 * l, r.height - 2 * t].map(Math.round)""",
                                 field_id)
        path = os.path.join(self.home, "field.png")
        app.screenshot(path)
        ppm = subprocess.run(f"pngtopnm '{path}' | pnmcut {x} {y} {w} {h} | pnmtoplainpnm",
                             shell=True, capture_output=True, text=True, check=True).stdout
        values = [int(v) for v in ppm.split()[4:]]
        back = values[:3]
        drawn = [i // 3 % w for i in range(0, len(values), 3)
                 if max(abs(values[i + c] - back[c]) for c in range(3)) > 60]
        return max(drawn) - min(drawn) if drawn else 0

    def write_table(self):
        scheme = "dark" if self.dark else "light"
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, f"contrast-{scheme}.md"), "w") as f:
            f.write(f"| screen | element | kind | colours ({scheme}) | ratio | needed |\n")
            f.write("|---|---|---|---|---|---|\n")
            for screen, what, kind, colours, r, need in self.table:
                f.write(f"| {screen} | {what.replace('|', '/')} | {kind} | {colours} | "
                        f"{r:.2f} | {need} |\n")

    def test_every_text_and_control_on_every_screen(self):
        app = self.app
        self.read("gate")
        app.type("emailIn", "contrast@example.com")
        self.read("gate, typed")
        # The code pane, its placeholder a hint: slanted, without the code's
        # spaced-out size.
        app.execute("document.getElementById('emailIn').value = ''")
        email = unique_email("contrast")
        app.type("emailIn", email)
        app.click("emailGo")
        app.wait_shown("gateCode")
        self.read("gate, code")
        hint = self.text_width("codeIn")
        code = self.backend.last_letter(email)["code"]
        app.execute("document.getElementById('codeIn').value = arguments[0]", "123456")
        typed = self.text_width("codeIn")
        self.assertLess(hint, 0.8 * typed, "the placeholder is drawn like a typed code")
        app.execute("document.getElementById('codeIn').value = ''")
        app.type("codeIn", code)
        app.click("codeGo")
        app.wait_shown("home", timeout=30)
        app.wait_shown("tour")
        step = 1
        while True:
            self.read(f"tour step {step}")
            if app.text_of("tourNext") == "Start":
                break
            app.click("tourNext")
            step += 1
        self.rings("tour", "tour", 4)
        app.click("tourNext")
        app.wait_gone("tour")
        self.read("home")
        self.rings("home", "home", 14)

        app.click("focusOn")
        app.wait_text("focusStatus", "On until you switch it off")
        self.read("home, focus time on")
        app.click("focusOn")
        app.wait_shown("stage")
        self.read("pop-up (welcome back)")
        app.click("doneBtn")
        app.wait_gone("stage")

        app.click("shelf-eyes")
        app.wait_shown("stage")
        self.read("pop-up (Specs, before Start)")
        self.rings("pop-up", "stage", 5)
        app.click("doneBtn")
        app.wait_gone("stage")

        app.click("settingsBtn")
        app.wait_shown("settings")
        # One memo on, one switched off.
        for memo in ("Call the dentist", "Water the basil"):
            app.type("memoText", memo)
            app.click("memoSave")
            app.wait_for(lambda: memo in app.text_of("memoList"), what="the memo listed")
        app.execute("""[...document.querySelectorAll('#memoList input[type=checkbox]')][1].click()""")
        app.wait_for(lambda: app.execute(
            "return document.querySelectorAll('#memoList > li.off').length") == 1, what="a memo off")
        app.click("soundOn")  # one switch each way
        self.read("settings")
        self.rings("settings", "settings", 24)
        self.write_table()

        failing = [row for row in self.table if round(row[4], 2) < row[5]]
        self.assertEqual(failing, [], "below the contrast they need")
        self.assertEqual(self.page_errors(), [])


class DarkContrast(LightContrast):
    dark = True


if __name__ == "__main__":
    import unittest
    unittest.main()
