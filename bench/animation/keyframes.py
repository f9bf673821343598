#!/usr/bin/env python3
"""Writes the characters' motions into page/assets/characters.css as flipbook keyframes.

Why: a running CSS animation with a smooth timing curve makes WebKit restyle and
repaint every display frame (60 a second), which is what makes idle animated
pages expensive. Played with step-end timing, the webview only wakes when a
keyframe is due. So each motion is written out here as its eased curve sampled
on one shared grid, rounded to a small quantum, with
a keyframe only where the rounded value changes: holds cost nothing, tiny
motions wake rarely, and all parts that move wake on the same ticks. Resting
motions (shelf, settings cards, gate, tour) step at 5 a second, the pop-up
card's livelier ones at 10.

The motions (shape, duration, easing, pivots in characters.css) are the design's;
only their sampling is decided here. Run after changing a motion:

    bench/animation/keyframes.py        (rewrites the generated block in place)
"""
import math
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CSS = os.path.join(ROOT, 'page', 'assets', 'characters.css')
REST = 0.2  # seconds between possible updates of the resting motions
POP = 0.1  # the same for the livelier motions of the pop-up card (a sub-grid of REST)

EASE = {
    'linear': (0.0, 0.0, 1.0, 1.0),
    'ease': (0.25, 0.1, 0.25, 1.0),
    'ease-in': (0.42, 0.0, 1.0, 1.0),
    'ease-in-out': (0.42, 0.0, 0.58, 1.0),
}


def bezier(p, x):
    """y of the CSS cubic-bezier p at progress x."""
    x1, y1, x2, y2 = p
    lo, hi = 0.0, 1.0
    for _ in range(60):
        t = (lo + hi) / 2
        bx = 3 * (1 - t) ** 2 * t * x1 + 3 * (1 - t) * t * t * x2 + t ** 3
        lo, hi = (t, hi) if bx < x else (lo, t)
    t = (lo + hi) / 2
    return 3 * (1 - t) ** 2 * t * y1 + 3 * (1 - t) * t * t * y2 + t ** 3


def track_value(stops, easing, at):
    """Value of one property track at progress `at`: stops are (offset, values)."""
    for (a, va), (b, vb) in zip(stops, stops[1:]):
        if a <= at <= b:
            k = 0 if b == a else bezier(EASE[easing], (at - a) / (b - a))
            return tuple(x + (y - x) * k for x, y in zip(va, vb))
    return stops[-1][1]


def fmt(x):
    s = f'{x:.3f}'.rstrip('0').rstrip('.')
    return '0' if s in ('-0', '') else s


def pct(x):
    # Enough digits that every keyframe lands within a microsecond of its grid tick.
    s = f'{x:.5f}'.rstrip('0').rstrip('.')
    return s or '0'


# Each motion: CSS property -> (stops, quantum per component, writer).
def translate_y(v): return f'translateY({fmt(v[0])}px)'
def rotate(v): return f'rotate({fmt(v[0])}deg)'
def opacity(v): return fmt(v[0])


MOTIONS = {
    'bob': {'transform': ([(0, (0,)), (0.5, (-3,)), (1, (0,))], (0.5,), translate_y)},
    'hop': {'transform': ([(0, (0, 1, 1)), (0.2, (0, 1.06, 0.94)), (0.5, (-12, 0.97, 1.04)), (1, (0, 1, 1))],
                          (0.25, 0.005, 0.005),
                          lambda v: f'translateY({fmt(v[0])}px) scale({fmt(v[1])}, {fmt(v[2])})')},
    'blink': {'transform': ([(0, (1,)), (0.92, (1,)), (0.95, (0.1,)), (1, (1,))], (0.05,),
                            lambda v: f'scaleY({fmt(v[0])})')},
    # The same blink, as long and as fast, once every 16 s instead of every 4 s.
    'blink-slow': {'transform': ([(0, (1,)), (0.98, (1,)), (0.9875, (0.1,)), (1, (1,))], (0.05,),
                                 lambda v: f'scaleY({fmt(v[0])})')},
    'armL': {'transform': ([(0, (0,)), (0.4, (95,)), (0.6, (95,)), (1, (0,))], (1,), rotate)},
    'armR': {'transform': ([(0, (0,)), (0.4, (-95,)), (0.6, (-95,)), (1, (0,))], (1,), rotate)},
    'wig': {'transform': ([(0, (-6,)), (0.5, (6,)), (1, (-6,))], (0.5,), rotate)},
    'wave': {'transform': ([(0, (0,)), (1, (-40,))], (1,), lambda v: f'translateX({fmt(v[0])}px)')},
    'bub': {'transform': ([(0, (0,)), (1, (-46,))], (1,), translate_y),
            'opacity': ([(0, (0,)), (0.2, (0.9,)), (1, (0,))], (0.05,), opacity)},
    'look': {'transform': ([(0, (0, 0)), (0.2, (0, 0)), (0.3, (-5, -3)), (0.45, (-5, -3)), (0.55, (5, -3)),
                            (0.7, (5, -3)), (0.8, (0, 0)), (1, (0, 0))], (0.25, 0.25),
                           lambda v: f'translate({fmt(v[0])}px, {fmt(v[1])}px)')},
    'sway': {'transform': ([(0, (-7,)), (0.35, (0,)), (0.65, (0,)), (1, (-7,))], (0.5,), rotate)},
    'standtall': {'transform': ([(0, (-10, 0.94)), (0.4, (0, 1.04)), (1, (0, 1.04))], (0.5, 0.005),
                                lambda v: f'rotate({fmt(v[0])}deg) scaleY({fmt(v[1])})')},
    'ringring': {'transform': ([(0, (-7,)), (0.5, (7,)), (1, (-7,))], (0.5,), rotate)},
    'boing': {'transform': ([(0, (0, 0)), (0.5, (-3, 8)), (1, (0, 0))], (0.25, 0.5),
                            lambda v: f'translateY({fmt(v[0])}px) rotate({fmt(v[1])}deg)')},
    'spin': {'transform': ([(0, (0,)), (1, (360,))], (6,), rotate)},
    'zz': {'transform': ([(0, (0,)), (0.5, (-6,)), (1, (0,))], (0.5,), translate_y),
           'opacity': ([(0, (0.5,)), (0.5, (1,)), (1, (0.5,))], (0.05,), opacity)},
}

# (keyframes name, motion, seconds, easing, grid): one entry per duration in
# use, so every played motion steps on its grid.
PLAYED = [
    ('bob', 'bob', 2.6, 'ease-in-out', REST),
    ('bob-5s', 'bob', 5, 'ease-in-out', REST),
    ('hop', 'hop', 0.9, 'ease-in-out', POP),
    ('blink', 'blink', 4, 'ease', REST),
    ('blink-16s', 'blink-slow', 16, 'ease', REST),
    ('armL', 'armL', 3, 'ease-in-out', REST),
    ('armR', 'armR', 3, 'ease-in-out', REST),
    ('armL-1400ms', 'armL', 1.4, 'ease-in-out', POP),
    ('armR-1400ms', 'armR', 1.4, 'ease-in-out', POP),
    ('wig', 'wig', 2, 'ease-in-out', REST),
    ('wig-600ms', 'wig', 0.6, 'ease-in-out', POP),
    ('wave', 'wave', 2.2, 'linear', REST),
    ('bub', 'bub', 3, 'ease-in', REST),
    ('look', 'look', 5, 'ease-in-out', REST),
    ('sway', 'sway', 5, 'ease-in-out', REST),
    ('sway-4s', 'sway', 4, 'ease-in-out', REST),
    ('standtall', 'standtall', 2, 'ease-in-out', POP),
    ('ringring', 'ringring', 0.6, 'ease-in-out', POP),
    ('ringring-500ms', 'ringring', 0.5, 'ease-in-out', POP),
    ('boing', 'boing', 1.2, 'ease-in-out', REST),
    ('spin', 'spin', 6, 'linear', REST),
    ('zz', 'zz', 2.6, 'ease-in-out', REST),
]


def keyframes(name, motion, seconds, easing, grid):
    ticks = round(seconds / grid)
    assert abs(ticks * grid - seconds) < 1e-9, f'{name}: {seconds}s is off the {grid}s grid'
    lines = [f'@keyframes {name} {{']
    frames = []
    last = None
    for k in range(ticks + 1):
        at = k / ticks
        decl = []
        for prop, (stops, quantum, write) in MOTIONS[motion].items():
            value = track_value(stops, easing, at)
            value = tuple(round(v / q) * q for v, q in zip(value, quantum))
            decl.append(f'{prop}: {write(value)};')
        decl = ' '.join(decl)
        if decl != last or k == ticks:
            frames.append((at, decl))
            last = decl
    for at, decl in frames:
        lines.append(f'  {pct(100 * at)}% {{ {decl} }}')
    lines.append('}')
    return '\n'.join(lines)


def main():
    block = '\n'.join(keyframes(*p) for p in PLAYED)
    with open(CSS) as f:
        css = f.read()
    begin = '/* ---- Generated by bench/animation/keyframes.py: do not edit by hand ---- */\n'
    end = '/* ---- End of generated motions ---- */\n'
    if begin in css:
        css = re.sub(re.escape(begin) + '.*?' + re.escape(end), lambda m: begin + block + '\n' + end, css, flags=re.S)
    else:
        css = css.rstrip('\n') + '\n\n' + begin + block + '\n' + end
    with open(CSS, 'w') as f:
        f.write(css)
    print(f'{CSS}: {len(PLAYED)} motions written')


if __name__ == '__main__':
    main()
