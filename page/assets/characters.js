// The six buddy drawings, built as DOM nodes (never parsed from markup), so the
// page's content security policy can forbid inline markup and styles.
//
//   renderCharacter(kind, look, pageNo) -> SVGSVGElement, or for "group" and
//   "party" a <div class="group"> holding Tilly, Gulp, Specs and Penny
//   (numbered pageNo … pageNo + 3).
//
// kind: "stretch" | "water" | "eyes" | "posture" | "clock" | "memo" | "group" | "party"
// look: "shelf" | "card" | "pop" | "gate" | "tour". It picks the clip id prefix
// ("gclip" on the gate, "tclip" in the tour, "clip" elsewhere) and hides hats
// on the gate and in the tour. Every other look (sleeping, off, pop-up, party,
// no hats, reduced motion) comes from classes on ancestors: see characters.css.
//
// Parts that move carry the class names characters.css animates; every other
// shape is static, and clip paths and shadows never change.
(function () {
  'use strict';

  const NS = 'http://www.w3.org/2000/svg';

  // h('path', {d: …, fill: …}, child, …): one SVG element.
  function h(tag, attrs, ...kids) {
    const node = document.createElementNS(NS, tag);
    for (const name in attrs) {
      if (attrs[name] !== undefined && attrs[name] !== null) node.setAttribute(name, String(attrs[name]));
    }
    for (const kid of kids) if (kid) node.appendChild(kid);
    return node;
  }

  const g = (cls, ...kids) => h('g', cls ? {class: cls} : {}, ...kids);
  const stroke = (d, colour, width, extra) =>
    h('path', Object.assign({d, fill: 'none', stroke: colour, 'stroke-width': width,
                             'stroke-linecap': 'round', 'stroke-linejoin': 'round'}, extra || {}));
  const fillPath = (d, colour, extra) => h('path', Object.assign({d, fill: colour}, extra || {}));

  // A star with `points` tips, outer radius R and inner radius r, first tip straight up.
  function starPath(cx, cy, R, r, points) {
    let d = '';
    for (let i = 0; i < points * 2; i++) {
      const rad = i % 2 ? r : R;
      const a = -Math.PI / 2 + (i * Math.PI) / points;
      d += (i ? 'L' : 'M') + (cx + rad * Math.cos(a)).toFixed(2) + ' ' + (cy + rad * Math.sin(a)).toFixed(2);
    }
    return d + 'Z';
  }

  // Two eyes with their white highlights; the highlights must stay exactly white
  // (the sleeping look hides white shapes in this group).
  function eyes(colour, r, left, right, inner) {
    const eye = ([x, y]) => [
      h('circle', {cx: x, cy: y, r, fill: colour}),
      h('circle', {cx: x + r * 0.36, cy: y - r * 0.38, r: r * 0.36, fill: '#fff'}),
    ];
    const shapes = [...eye(left), ...eye(right)];
    return inner ? g('blink', g(inner, ...shapes)) : g('blink', ...shapes);
  }

  function cheeks(colour, opacity, left, right, rx, ry) {
    return g(null,
      h('ellipse', {cx: left[0], cy: left[1], rx, ry, fill: colour, opacity}),
      h('ellipse', {cx: right[0], cy: right[1], rx, ry, fill: colour, opacity}));
  }

  const smile = (d, colour, width) => stroke(d, colour, width || 2.6);
  const shadow = (rx) => h('ellipse', {class: 'shade-ground', cx: 60, cy: 134, rx, ry: 5, fill: '#000', 'fill-opacity': 0.13});

  // ---- Tilly, the tomato ----------------------------------------------------
  function tilly() {
    const red = '#c8352a';
    return [
      shadow(34),
      g('body-bob',
        stroke('M26 86 C18 89 13 95 11 104', red, 6, {class: 'arm-l'}),
        stroke('M94 86 C102 89 107 95 109 104', red, 6, {class: 'arm-r'}),
        stroke('M48 112 V127', red, 6),
        stroke('M72 112 V127', red, 6),
        h('ellipse', {cx: 60, cy: 86, rx: 40, ry: 36, fill: '#ef4b3c'}),
        // Shade: a crescent hugging the right-hand edge.
        fillPath('M66 50.5 A40 36 0 0 1 52 121.6 C80 116 94 98 92 80 C90 66 80 55 66 50.5Z', red, {opacity: 0.55}),
        h('ellipse', {cx: 37, cy: 69, rx: 10, ry: 5.5, fill: '#fff', opacity: 0.5, transform: 'rotate(-38 37 69)'}),
        h('circle', {cx: 30.5, cy: 80, r: 2.6, fill: '#fff', opacity: 0.5}),
        g('leaf',
          fillPath('M60 47 C53 43.5 45 45 38.5 52.5 C45.5 51 51 51.5 55 52.5 C51.5 55.5 48 59 46.5 63.5 ' +
                   'C52.5 61 57 57.5 60 54 C63 57.5 67.5 61 73.5 63.5 C72 59 68.5 55.5 65 52.5 ' +
                   'C69 51.5 74.5 51 81.5 52.5 C75 45 67 43.5 60 47Z', '#2fa35a'),
          stroke('M60 49 C59.5 43 61 38.5 65.5 36.5 C69 35 71.5 37.5 69.5 39.5', '#1f7d42', 3.6)),
        eyes('#2a1414', 4.6, [47, 82], [73, 82]),
        cheeks('#ff9aa0', 0.8, [37.5, 92], [82.5, 92], 6.2, 3.8),
        smile('M53.5 91.5 Q60 98 66.5 91.5', '#2a1414'),
        g('hat',
          g(null,
            h('g', {transform: 'rotate(-10 60 46)'},
              fillPath('M38 45 C39.5 29 49 16.5 63.5 13 C76.5 10 88.5 15.5 95 29 C87 24.5 79 25.5 74.5 30.5 ' +
                       'C78.5 35 81.5 40 82 45Z', '#d62839'),
              fillPath('M74.5 30.5 C79 25.5 87 24.5 95 29 C90 21 82.5 19.5 76.5 23 C75 25 74.5 27.5 74.5 30.5Z', '#a51d2b'),
              // A faint edge keeps the white brim and bobble apart from a white card.
              h('rect', {x: 34, y: 40, width: 52, height: 11, rx: 5.5, fill: '#fff', stroke: '#e9d6d6', 'stroke-width': 1.4}),
              h('circle', {cx: 95.5, cy: 31, r: 6.2, fill: '#fff', stroke: '#e9d6d6', 'stroke-width': 1.4})))),
      ),
    ];
  }

  // ---- Gulp, the glass of water ---------------------------------------------
  function gulp(clipId) {
    const glass = 'M30 30 L37.6 121 Q38.4 130 47 130 H73 Q81.6 130 82.4 121 L90 30Z';
    // The wave strip is twice as wide as needed: sliding it one wave length
    // (40 units) left brings back the same picture.
    let wave = 'M20 64';
    for (let x = 20; x < 140; x += 40) wave += ' q10 -4 20 0 q10 4 20 0';
    wave += ' V72 H20Z';
    return [
      shadow(30),
      g('body-bob',
        stroke('M66 70 L80 24 L95 12', '#ff6fa3', 7),
        h('clipPath', {id: clipId}, h('path', {d: glass})),
        h('g', {'clip-path': 'url(#' + clipId + ')'},
          h('rect', {x: 20, y: 20, width: 80, height: 115, fill: '#e9f6ff'}),
          h('rect', {x: 20, y: 68, width: 80, height: 67, fill: '#5fb4f5'}),
          fillPath(wave, '#5fb4f5', {class: 'wave'}),
          h('rect', {x: 20, y: 96, width: 80, height: 39, fill: '#2f8fe0', opacity: 0.45}),
          h('circle', {class: 'bub', cx: 44, cy: 118, r: 3, fill: '#fff', opacity: 0.8}),
          h('circle', {class: 'bub', cx: 76, cy: 114, r: 2.4, fill: '#fff', opacity: 0.8}),
          h('circle', {class: 'bub', cx: 60, cy: 122, r: 2, fill: '#fff', opacity: 0.8})),
        h('path', {d: glass, fill: 'none', stroke: '#2f8fe0', 'stroke-width': 4, 'stroke-linejoin': 'round'}),
        stroke('M38 40 L43.5 106', '#fff', 4, {opacity: 0.85}),
        stroke('M44.5 116 L45 119', '#fff', 4, {opacity: 0.85}),
        eyes('#12324d', 4.4, [49, 80], [71, 80]),
        cheeks('#ff9ab5', 0.75, [40.5, 89.5], [79.5, 89.5], 5.4, 3.3),
        smile('M54.5 88 Q60 93.5 65.5 88', '#12324d', 2.5),
        g('hat',
          fillPath('M38 32 L36.5 12.5 L45.5 21 L50 7.5 L56 19.5 L60 4.5 L64 19.5 L70 7.5 L74.5 21 L83.5 12.5 L82 32Z',
                   '#ffd84d', {stroke: '#e0a800', 'stroke-width': 2, 'stroke-linejoin': 'round'}),
          h('rect', {x: 37.6, y: 25, width: 44.8, height: 7.5, rx: 2, fill: '#ffe999', stroke: '#e0a800', 'stroke-width': 1.5}),
          h('circle', {cx: 60, cy: 28.75, r: 2.1, fill: '#ef4b3c'}),
          h('circle', {cx: 48.5, cy: 28.75, r: 1.6, fill: '#2f8fe0'}),
          h('circle', {cx: 71.5, cy: 28.75, r: 1.6, fill: '#2f8fe0'}),
          h('circle', {cx: 60, cy: 4.5, r: 2.2, fill: '#ffe999', stroke: '#e0a800', 'stroke-width': 1.2}))),
    ];
  }

  // ---- Specs, the cloud with glasses ----------------------------------------
  function specs() {
    const puffs = () => [
      h('circle', {cx: 37, cy: 74, r: 21}),
      h('circle', {cx: 61, cy: 60, r: 26}),
      h('circle', {cx: 86, cy: 74, r: 19}),
      h('rect', {x: 15, y: 72, width: 90, height: 46, rx: 23}),
    ];
    const lens = (x) => h('circle', {cx: x, cy: 88, r: 16, fill: 'none', stroke: '#7a5bd6', 'stroke-width': 4});
    return [
      shadow(40),
      g('body-bob',
        stroke('M46 112 V127', '#9b86e6', 6),
        stroke('M74 112 V127', '#9b86e6', 6),
        h('g', {fill: '#c9bdf5', stroke: '#c9bdf5', 'stroke-width': 6, 'stroke-linejoin': 'round'}, ...puffs()),
        h('g', {fill: '#f6f3ff'}, ...puffs()),
        fillPath('M15.6 100 Q60 111 104.4 100 Q101 118 82 118 H38 Q19 118 15.6 100Z', '#ddd4fb'),
        h('ellipse', {cx: 50, cy: 43, rx: 9, ry: 4.6, fill: '#fff', transform: 'rotate(-28 50 43)'}),
        h('circle', {cx: 28, cy: 64, r: 3, fill: '#fff'}),
        stroke('M29.5 84 L16 79', '#5b3fc4', 3.2),
        stroke('M92.5 84 L104 79', '#5b3fc4', 3.2),
        h('circle', {cx: 45, cy: 88, r: 16, fill: '#e6f2ff'}),
        h('circle', {cx: 77, cy: 88, r: 16, fill: '#e6f2ff'}),
        eyes('#1c1640', 6.5, [45, 88], [77, 88], 'pupil'),
        lens(45), lens(77),
        stroke('M57 78.6 Q61 75.6 65 78.6', '#7a5bd6', 3),
        stroke('M35.5 80.5 Q38.5 76.5 43 75.8', '#fff', 2.2),
        stroke('M67.5 80.5 Q70.5 76.5 75 75.8', '#fff', 2.2),
        cheeks('#ffadbd', 0.9, [27, 106], [95, 106], 5.6, 3.4),
        smile('M55 106 Q61 111.5 67 106', '#1c1640'),
        g('hat',
          fillPath('M42 37 C43.5 23 51 11.5 63 6.5 C74.5 2 88 4.5 97 15 C89 12 81 13.5 76.5 18 ' +
                   'C79.5 24 81.5 30.5 82 37Z', '#2fa35a'),
          fillPath('M76.5 18 C81 13.5 89 12 97 15 C91 8.5 83 7.5 77.5 11 C76.5 13 76.3 15.5 76.5 18Z', '#1f7d42'),
          fillPath('M40.5 33.5 Q62 27 83.5 33.5 L84.5 41.5 Q62 35 39.5 41.5Z', '#d62839'),
          stroke('M42.5 37.6 Q62 31.6 82 37.6', '#fff', 1.3, {'stroke-dasharray': '2.6 2.4', 'stroke-linecap': 'butt'}),
          h('circle', {cx: 98, cy: 17.5, r: 5.4, fill: '#ffd84d', stroke: '#e0a800', 'stroke-width': 1.6}),
          stroke('M98 19 V22.4', '#e0a800', 1.6))),
    ];
  }

  // ---- Penny, the pencil -----------------------------------------------------
  function penny() {
    const star = (cx, cls) => fillPath(starPath(cx, -12, 7.5, 3.4, 5), '#ffcc33',
      {class: cls, stroke: '#e0a800', 'stroke-width': 1.4, 'stroke-linejoin': 'round'});
    const spring = (x) => stroke(`M${x} 11 l-3 -2.5 l6 -2.5 l-6 -2.5 l6 -2.5 l-6 -2.5 l3 -2.5`, '#8a95a1', 2);
    return [
      shadow(22),
      g('tilt',
        g('body-bob',
          fillPath('M43 31 V22 Q43 13 52 13 H68 Q77 13 77 22 V31Z', '#ff8fb1'),
          h('rect', {x: 48, y: 16, width: 5, height: 11, rx: 2.5, fill: '#fff', opacity: 0.45}),
          h('rect', {x: 41.5, y: 30, width: 37, height: 13, rx: 2, fill: '#b9c2cc'}),
          stroke('M42.5 34.5 H77.5', '#8a95a1', 1.8),
          stroke('M42.5 38.8 H77.5', '#8a95a1', 1.8),
          h('rect', {x: 42, y: 43, width: 36, height: 62, fill: '#ffc93c'}),
          h('rect', {x: 42, y: 43, width: 9, height: 62, fill: '#ffdd7a'}),
          h('rect', {x: 69, y: 43, width: 9, height: 62, fill: '#e9a400'}),
          fillPath('M42 104.5 Q46.5 101 51 104.5 Q55.5 101 60 104.5 Q64.5 101 69 104.5 Q73.5 101 78 104.5 ' +
                   'L62 130 Q60 133 58 130Z', '#f6d3a5'),
          fillPath('M55.6 123 L64.4 123 L61.3 130.3 Q60 132.4 58.7 130.3Z', '#3a3a44'),
          stroke('M42.5 77 C35 80 31 86 29.5 94', '#e9a400', 5),
          stroke('M77.5 77 C85 80 89 86 90.5 94', '#e9a400', 5),
          eyes('#3a2a05', 4, [52, 62], [68, 62]),
          cheeks('#ff8fa0', 0.85, [47, 70.5], [73, 70.5], 4.2, 2.6),
          smile('M56 69.5 Q60 74 64 69.5', '#3a2a05', 2.3),
          g('hat',
            stroke('M40.5 31 C39.5 17 48 9.5 60 9.5 C72 9.5 80.5 17 79.5 31', '#d62839', 4.6),
            spring(48), spring(72),
            star(48, 'bop'), star(72, 'bop b2')))),
    ];
  }

  // ---- Tick, the alarm clock -------------------------------------------------
  function tick() {
    const teal = '#0b6f66';
    const bell = (x, angle) => h('g', {transform: `rotate(${angle} ${x} 46)`},
      stroke(`M${x} 33 V29`, teal, 3.4),
      fillPath(`M${x - 14} 47 A14 14 0 0 1 ${x + 14} 47Z`, '#ffc93c', {stroke: teal, 'stroke-width': 3, 'stroke-linejoin': 'round'}));
    const holly = (flip) => fillPath(
      'M60 35 C56.5 31.5 53.5 33 51 30.5 C50 28 47.5 28.5 45 27 C44.5 24.5 42 23 39.5 22.5 ' +
      'C43 20.5 46 21.5 48.5 23.5 C51 22.5 53.5 24 55 26 C57.5 26.5 59.5 29.5 60 35Z',
      '#2fa35a', {transform: flip ? 'translate(120 0) scale(-1 1)' : undefined, stroke: '#1f7d42', 'stroke-width': 1, 'stroke-linejoin': 'round'});
    return [
      shadow(34),
      g('body-bob',
        g('ring-shake',
          stroke('M40 108 L29 127', teal, 6),
          stroke('M80 108 L91 127', teal, 6),
          stroke('M47 41 Q60 28 73 41', teal, 5),
          bell(30, -38), bell(90, 38),
          h('circle', {cx: 60, cy: 80, r: 40, fill: '#0f9b8e'}),
          fillPath('M98.5 70 A40 40 0 0 1 44 116.7 C72 118 94 98 98.5 70Z', teal, {opacity: 0.5}),
          h('circle', {cx: 60, cy: 80, r: 31, fill: '#fffdf6'}),
          h('g', {fill: '#9fb8b4'},
            h('circle', {cx: 60, cy: 54.5, r: 2.3}), h('circle', {cx: 85.5, cy: 80, r: 2.3}),
            h('circle', {cx: 60, cy: 105.5, r: 2.3}), h('circle', {cx: 34.5, cy: 80, r: 2.3})),
          eyes('#163331', 4.4, [49, 70], [71, 70]),
          cheeks('#ff9aa0', 0.85, [41.5, 79], [78.5, 79], 5, 3),
          smile('M55.5 78 Q60 82.5 64.5 78', '#163331', 2.4),
          stroke('M60 96 L51.5 102', '#163331', 3.6),
          stroke('M60 96 V86', '#ef4b3c', 3, {class: 'mhand'}),
          h('circle', {cx: 60, cy: 96, r: 3.2, fill: '#163331'}),
          stroke('M27.5 70 A34 34 0 0 1 47 48', '#fff', 4.5, {opacity: 0.35}),
          g('hat',
            holly(false), holly(true),
            h('circle', {cx: 56, cy: 35, r: 3.6, fill: '#d62839'}),
            h('circle', {cx: 64, cy: 35, r: 3.6, fill: '#d62839'}),
            h('circle', {cx: 60, cy: 30, r: 3.6, fill: '#d62839'}),
            h('circle', {cx: 59, cy: 28.8, r: 1.1, fill: '#fff', opacity: 0.7})))),
    ];
  }

  // ---- Memo, the sticky note -------------------------------------------------
  function memo() {
    const orange = '#d9771c';
    const antler = (flip) => stroke(
      'M32 35 C29 26 27 17 28.5 7 M28.8 19 C23.5 17.5 19 13.5 17 7.5 M28.2 11.5 C31.5 8.5 34 5 35 0.5',
      '#8a5a2b', 4, {transform: flip ? 'translate(120 0) scale(-1 1)' : undefined});
    return [
      shadow(30),
      g('body-bob',
        g('note',
          stroke('M48 95 V127', orange, 5),
          stroke('M72 95 V127', orange, 5),
          stroke('M23 68 C15 63 11.5 56 10.5 46', orange, 5),
          stroke('M97 68 C105 63 108.5 56 109.5 46', orange, 5),
          fillPath('M25 34 H95 Q98 34 98 37 V80 L82 96 H25 Q22 96 22 93 V37 Q22 34 25 34Z', '#ffe066'),
          fillPath('M25 34 H95 Q98 34 98 37 V44 H22 V37 Q22 34 25 34Z', '#ff9f43'),
          fillPath('M98 80 L82 96 Q81 86 83.5 83.5 Q86 81 98 80Z', '#f28c28'),
          h('rect', {x: 45, y: 28.5, width: 30, height: 11, fill: '#fff6c9', opacity: 0.9, transform: 'rotate(-4 60 34)'}),
          stroke('M31 84 H66', '#f28c28', 2.6, {opacity: 0.7}),
          stroke('M31 90 H57', '#f28c28', 2.6, {opacity: 0.7}),
          eyes('#3a2a05', 4.4, [48, 66], [72, 66]),
          cheeks('#ff7a6b', 0.55, [38.5, 74], [81.5, 74], 5.4, 3.2),
          smile('M54.5 73 Q60 78.5 65.5 73', '#3a2a05', 2.5),
          g('hat', antler(false), antler(true)))),
    ];
  }

  const ART = {
    stretch: ['tom', tilly],
    water: ['gls', gulp],
    eyes: ['bino', specs],
    posture: ['pen', penny],
    clock: ['clk', tick],
    memo: ['mem', memo],
  };
  const GROUP = ['stretch', 'water', 'eyes', 'posture'];
  const PREFIX = {gate: 'gclip', tour: 'tclip'};

  function drawing(kind, look, pageNo) {
    const art = ART[kind] || ART.memo;
    const svg = h('svg', {
      class: 'char ' + art[0], viewBox: '0 0 120 140', 'aria-hidden': 'true', focusable: 'false',
      overflow: 'visible', 'data-kind': kind in ART ? kind : 'memo',
    }, ...art[1]((PREFIX[look] || 'clip') + pageNo));
    if (look === 'gate' || look === 'tour') svg.classList.add('hatless');
    return svg;
  }

  function renderCharacter(kind, look, pageNo) {
    const n = Number(pageNo) || 0;
    if (kind === 'group' || kind === 'party') {
      const row = document.createElement('div');
      row.className = kind === 'party' ? 'group party' : 'group';
      GROUP.forEach((k, i) => row.appendChild(drawing(k, look, n + i)));
      return row;
    }
    return drawing(kind, look, n);
  }

  // How many page numbers a drawing of this kind takes.
  renderCharacter.count = (kind) => (kind === 'group' || kind === 'party' ? GROUP.length : 1);

  globalThis.renderCharacter = renderCharacter;
})();
