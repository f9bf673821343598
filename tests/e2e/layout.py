"""What a clean layout means, checked in the page at its current width, and
screen grabs compared with the committed reference grabs (reference/)."""

import os
import subprocess

from harness import ARTIFACTS

REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")
# SHELF_MATES_UPDATE_REFERENCES=1 writes the grabs as the new references
# instead of comparing them.
UPDATING = os.environ.get("SHELF_MATES_UPDATE_REFERENCES") == "1"

# Controls whose label (the text just before) and unit (the text just after)
# belong on their line: "Every" [−|5|+] "minutes", "or" [field] "minutes",
# "From" [09:00], [−|10|+] "happy buddies in a row".
CONTROLS = ".stepper, .timein, #fMins"

FAULTS_JS = r"""
const controls = arguments[0];
const W = document.documentElement.clientWidth;
const faults = [];
const name = (e) => e.id ? '#' + e.id
    : e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '')
      + ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'
    && !e.closest('[hidden]');
const inDrawing = (e) => !!e.closest('svg');
const all = [...document.querySelectorAll('body *')].filter((e) => !inDrawing(e) && shown(e));

// Nothing reaches outside the window sideways, nothing is clipped sideways.
if (document.scrollingElement.scrollWidth > W + 1)
  faults.push(`the page scrolls sideways (${document.scrollingElement.scrollWidth} > ${W})`);
for (const e of all) {
  const r = e.getBoundingClientRect();
  if (r.width && (r.right > W + 1 || r.left < -1))
    faults.push(`${name(e)} reaches outside the window (${Math.round(r.left)}..${Math.round(r.right)} of ${W})`);
  const s = getComputedStyle(e);
  if (s.overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1 && !['INPUT', 'TEXTAREA'].includes(e.tagName))
    faults.push(`${name(e)} cuts its content (${e.scrollWidth} > ${e.clientWidth})`);
}

// Lines of a range: the distinct tops of its boxes.
const lines = (range) => {
  const tops = [];
  for (const r of range.getClientRects())
    if (r.width > 0 && !tops.some((t) => Math.abs(t - r.top) < 3)) tops.push(r.top);
  return tops.length;
};
const blockOf = (e) => {
  while (e && getComputedStyle(e).display.startsWith('inline')) e = e.parentElement;
  return e;
};
const contentWidth = (e) => {
  const s = getComputedStyle(e);
  return e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
};

// No word is broken inside unless it is wider than its whole line; a break
// after a hyphen or a slash is a word's own.
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  const host = t.parentElement;
  if (!host || inDrawing(host) || !shown(host) || !t.data.trim()) continue;
  for (const m of t.data.matchAll(/[^\s\-\u2010-\u2014\/]+[\-\u2010-\u2014\/]?/g)) {
    const range = document.createRange();
    range.setStart(t, m.index);
    range.setEnd(t, m.index + m[0].length);
    if (lines(range) < 2) continue;
    const width = [...range.getClientRects()].reduce((sum, r) => sum + r.width, 0);
    const block = blockOf(host);
    if (width <= contentWidth(block) + 1)
      faults.push(`"${m[0]}" is broken inside in ${name(host)}`);
  }
}

// Headings and names stay on one line.
for (const e of all.filter((e) => e.matches('h1, h2, h3, .lab .name, #popTitle, .lab .what, .titlebar .tname'))) {
  const range = document.createRange();
  range.selectNodeContents(e);
  // The text alone: a switch beside a heading is not part of its line.
  const words = document.createRange();
  const texts = [];
  const w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let t = w.nextNode(); t; t = w.nextNode()) if (t.data.trim()) texts.push(t);
  if (!texts.length) continue;
  words.setStart(texts[0], 0);
  const last = texts[texts.length - 1];
  words.setEnd(last, last.length);
  if (lines(words) > 1 && !e.matches('.lab .what')) faults.push(`${name(e)} takes ${lines(words)} lines`);
  if (e.matches('.lab .what') && e.scrollWidth > e.clientWidth + 1) faults.push(`${name(e)} is cut short`);
}

// Labels and units stay with their controls, where the pair fits its row.
const isLabel = (e) => e && !e.children.length && /^(SPAN|LABEL|B)$/.test(e.tagName)
    && e.textContent.trim() && shown(e);
for (const c of all.filter((e) => e.matches(controls))) {
  for (const other of [c.previousElementSibling, c.nextElementSibling]) {
    if (!isLabel(other)) continue;
    const [x, y] = [c.getBoundingClientRect(), other.getBoundingClientRect()];
    const row = c.parentElement;
    if (x.width + y.width + 10 > contentWidth(row) + 1) continue;
    const mid = (y.top + y.bottom) / 2;
    if (mid < x.top || mid > x.bottom) faults.push(`${name(other)} is not on the line of ${name(c)}`);
  }
}
// A switch's words start beside it, never on a line of their own below.
for (const sw of all.filter((e) => e.matches('.switch'))) {
  const words = sw.nextElementSibling;
  if (!words || words.tagName !== 'LABEL' || !shown(words)) continue;
  const [a, b] = [sw.getBoundingClientRect(), words.getBoundingClientRect()];
  if (b.top >= a.bottom || b.left < a.right)
    faults.push(`${name(words)} is not beside its switch`);
}
// A sleeping buddy's "zz" keeps clear of its hat.
for (const zz of all.filter((e) => e.matches('.buddy .zz'))) {
  const hat = zz.closest('.buddy').querySelector('.hat');
  if (!hat || !shown(hat)) continue;
  const [a, b] = [zz.getBoundingClientRect(), hat.getBoundingClientRect()];
  if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
    faults.push(`the "zz" of ${name(zz.closest('.buddy'))} covers its hat`);
}
return [...new Set(faults)];
"""


def layout_faults(app):
    """What is wrong with the layout the page shows now (empty when clean)."""
    return app.execute(FAULTS_JS, CONTROLS)


# The webview takes a grab only after its next paint, and a page with motion
# off may not paint again by itself: an invisible change keeps it painting
# for a second. The grab waits for the fonts and two frames, as shot() does.
_PAINTING_JS = """const done = arguments[arguments.length - 1];
let n = 0; const s = document.documentElement.style;
const f = () => { s.outline = n % 2 ? '1px solid transparent' : ''; if (++n < 60) requestAnimationFrame(f); };
requestAnimationFrame(f);
document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"""


def still_shot(test, name):
    """The page, standing still or not, as <name>-<scheme>.png among the artifacts."""
    app = test.app
    app._call("POST", app._s("/execute/async"), {"script": _PAINTING_JS, "args": []})
    path = os.path.join(ARTIFACTS, f"{name}-{'dark' if test.dark else 'light'}.png")
    os.makedirs(ARTIFACTS, exist_ok=True)
    app.screenshot(path)
    return path


def _pgm(path):
    """A PNG as (width, height, grey bytes) at a quarter of its size."""
    pgm = subprocess.run(f"pngtopnm '{path}' | ppmtopgm | pamscale -reduce 4 | pamtopnm",
                         shell=True, check=True, capture_output=True).stdout
    magic, width, height, maxval, rest = pgm.split(maxsplit=4)
    assert magic == b"P5" and maxval == b"255", "unexpected grab format"
    return int(width), int(height), rest[:int(width) * int(height)]


def _png(width, height, grey, path):
    header = b"P5 %d %d 255\n" % (width, height)
    with open(path, "wb") as f:
        subprocess.run(["pnmtopng", "-compression", "9"], input=header + grey, stdout=f, check=True)


def compare_with_reference(grab, name, tolerance=0.01, step=40):
    """The grab, reduced to a quarter in grey, against reference/<name>.png: a
    layout change moves whole blocks and shows in more than `tolerance` of the
    pixels; antialiasing and a changed clock text stay well under it. Answers
    a failure's story, or None."""
    width, height, grey = _pgm(grab)
    reference = os.path.join(REFERENCES, name + ".png")
    if UPDATING:
        os.makedirs(REFERENCES, exist_ok=True)
        _png(width, height, grey, reference)
        return None
    if not os.path.exists(reference):
        return f"{name}: no reference grab (refresh with SHELF_MATES_UPDATE_REFERENCES=1)"
    rw, rh, ref = _pgm_plain(reference)
    if (rw, rh) != (width, height):
        return f"{name}: {width}x{height}, the reference is {rw}x{rh}"
    diff = bytes(255 if abs(a - b) > step else 0 for a, b in zip(grey, ref))
    share = diff.count(255) / len(diff)
    if share <= tolerance:
        return None
    _png(width, height, diff, os.path.join(ARTIFACTS, f"{name}-diff.png"))
    return f"{name}: {share:.1%} of the grab differs from the reference (see {name}-diff.png)"


def _pgm_plain(path):
    pgm = subprocess.run(["pngtopnm", path], check=True, capture_output=True).stdout
    magic, width, height, maxval, rest = pgm.split(maxsplit=4)
    return int(width), int(height), rest[:int(width) * int(height)]


_HAT_ROOM_JS = r"""
const done = arguments[arguments.length - 1];
const card = document.getElementById('pop');
const top = () => card.getBoundingClientRect().top + parseFloat(getComputedStyle(card).borderTopWidth);
let least = Infinity;
const end = performance.now() + arguments[0];
const look = () => {
  for (const part of card.querySelectorAll('#popChar .hat *'))
    least = Math.min(least, part.getBoundingClientRect().top - top());
  if (performance.now() < end) requestAnimationFrame(look); else done(least);
};
requestAnimationFrame(look);
"""


def hat_room(app, ms=1300):
    """The least room, in px, between the pop-up card's top edge (inside its
    border) and the hat of the drawing in it, over `ms` of its motion: below
    0 the hat is cut off."""
    return app._call("POST", app._s("/execute/async"), {"script": _HAT_ROOM_JS, "args": [ms]})
