// Gallery of every character and look, side by side in the light and the dark
// scheme, for checking the drawings and controls by eye.
//   preview.html?scheme=light   one scheme only (light or dark)
//   preview.html?only=shelf     one section only (shelf, hats, card, pop, states, big, today, gate, controls)
//   preview.html?stage=eyes     the pop-up stage over the gallery (a buddy id or party)
(function () {
  'use strict';

  const KINDS = ['stretch', 'water', 'eyes', 'posture', 'clock', 'memo'];
  const NAMES = {stretch: 'Tilly', water: 'Gulp', eyes: 'Specs', posture: 'Penny', clock: 'Tick', memo: 'Memo'};
  const WHAT = {stretch: 'Stretch', water: 'Drink water', eyes: 'Rest eyes', posture: 'Sit up tall', clock: 'Wind down', memo: 'Your memos'};
  const HEX = {stretch: '#ef4b3c', water: '#2f8fe0', eyes: '#7a5bd6', posture: '#e9a400', clock: '#0f9b8e', memo: '#f28c28'};
  const params = new URLSearchParams(location.search);
  let pageNo = 0;

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function css(node, props) {
    for (const name in props) node.style.setProperty(name, props[name]);
    return node;
  }
  function add(parent, ...kids) {
    for (const kid of kids) parent.appendChild(kid);
    return parent;
  }
  function draw(kind, look) {
    const art = renderCharacter(kind, look, pageNo);
    pageNo += renderCharacter.count(kind);
    return art;
  }
  function section(parent, key, title) {
    if (params.has('only') && params.get('only') !== key) return null;
    const box = el('section');
    css(box, {'margin-bottom': '26px'});
    add(box, el('h2', null, title));
    parent.appendChild(box);
    return box;
  }
  function row(parent, gap) {
    return add(parent, css(el('div'), {display: 'flex', 'flex-wrap': 'wrap', 'align-items': 'flex-end', gap: gap || '18px'})).lastChild;
  }
  function caption(node, text) {
    const fig = css(el('figure'), {margin: '0', 'text-align': 'center'});
    add(fig, node, css(el('figcaption', null, text), {'font-size': '13px', color: 'var(--soft)', 'margin-top': '4px'}));
    return fig;
  }

  function ring(kind, fraction, text) {
    const SVG = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 54 54');
    svg.setAttribute('class', 'ring');
    const circle = (cls, colour) => {
      const c = document.createElementNS(SVG, 'circle');
      for (const [k, v] of Object.entries({class: cls, cx: 27, cy: 27, r: 22, fill: 'none', 'stroke-width': 6})) c.setAttribute(k, v);
      if (colour) c.setAttribute('stroke', colour);
      return c;
    };
    const arc = circle('arc', HEX[kind]);
    arc.setAttribute('stroke-linecap', 'round');
    arc.setAttribute('stroke-dasharray', '138.2');
    arc.setAttribute('stroke-dashoffset', String(138.2 * (1 - fraction)));
    arc.setAttribute('transform', 'rotate(-90 27 27)');
    const label = document.createElementNS(SVG, 'text');
    label.setAttribute('x', '27');
    label.setAttribute('y', '31.5');
    label.textContent = text;
    return add(svg, circle('track'), arc, label);
  }

  function shelf(states) {
    const box = el('section', 'shelf');
    const buddies = el('div', 'row');
    const labels = el('div', 'labels');
    KINDS.forEach((kind, i) => {
      const button = el('button', 'buddy');
      if (states[i]) button.classList.add(states[i]);
      const zz = el('span', 'zz', 'z');
      zz.appendChild(el('span', null, 'z'));
      add(buddies, add(button, draw(kind, 'shelf'), zz));
      const lab = add(el('div', 'lab'), el('b', null, NAMES[kind]), el('span', 'what', WHAT[kind]));
      if (kind === 'memo') lab.appendChild(el('button', 'memonext', '2:05'));
      else lab.appendChild(ring(kind, [0.8, 0.35, 1, 0.1, 1][i], states[i] === 'off' ? 'off' : states[i] === 'sleep' ? 'zzz' : ['24m', '1h 5m', '20m', '3m', '17:30'][i]));
      labels.appendChild(lab);
    });
    return add(box, buddies, el('div', 'plank'), labels);
  }

  function stepper(value) {
    const box = el('span', 'stepper');
    const input = el('input');
    input.type = 'number';
    input.value = value;
    return add(box, el('button', null, '−'), input, el('button', null, '+'));
  }
  function toggle(on) {
    const label = el('label', 'switch');
    const input = el('input');
    input.type = 'checkbox';
    input.checked = on;
    return add(label, input, el('span'));
  }
  function dayPicker(pressed) {
    const box = el('div', 'days');
    ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].forEach((d, i) => {
      const b = el('button', null, d);
      b.setAttribute('aria-pressed', String(pressed.includes(i)));
      box.appendChild(b);
    });
    return box;
  }

  function settingsCard(kind, state) {
    const card = el('div', kind === 'clock' ? 'card wide' : 'card');
    if (state) card.classList.add(state);
    const body = el('div');
    const heading = add(el('h3', null, NAMES[kind] + ': ' + WHAT[kind]), toggle(state !== 'off'));
    const every = add(el('div', 'every'), el('label', null, kind === 'clock' ? 'At' : 'Every'));
    if (kind === 'clock') {
      const t = el('input', 'timein');
      t.type = 'time';
      t.value = '17:30';
      every.appendChild(t);
    } else {
      add(every, stepper(45), el('span', null, 'minutes'));
    }
    add(body, heading, el('p', 'desc', 'A little reminder from ' + NAMES[kind] + '.'), every);
    if (kind === 'clock') body.appendChild(dayPicker([0, 1, 2, 3, 4]));
    add(body, add(el('div', 'next'), el('span', null, state === 'sleep' ? 'Paused' : 'Next at 2:40 PM'), el('button', 'small', 'Try it')));
    return add(card, add(el('div', 'mini'), draw(kind, 'card')), body);
  }

  function popCard(kind, opts) {
    const card = el('div', 'pop active');
    css(card, {'--accent': HEX[kind] || '#ef4b3c'});
    const chars = el('div');
    chars.id = '';
    chars.className = 'popchar';
    const art = draw(kind, 'pop');
    if (art.classList.contains('char')) css(art, {width: '180px', 'max-width': '60%', margin: '0 auto', height: 'auto'});
    add(card, add(chars, art), el('h2', null, opts.title));
    css(card.lastChild, {font: '600 30px/1.15 var(--display-face)', margin: '6px 0'});
    add(card, css(el('p', null, opts.text), {'font-size': '17px', margin: '0 0 6px'}));
    if (opts.timer) add(card, el('div', 'timer', '20s'));
    const acts = el('div', 'acts');
    for (const [label, cls] of opts.buttons) {
      const b = el('button', cls, label);
      if (cls === 'done') css(b, {background: 'var(--accent)', 'border-color': 'var(--accent)', color: '#fff'});
      acts.appendChild(b);
    }
    add(card, acts);
    if (!opts.party) add(card, el('button', 'focuslink', 'Turn on focus time'));
    if (opts.party) add(card, confetti());
    return card;
  }

  // A still frame of the confetti: stars at their end places, fully opaque.
  function confetti() {
    const layer = el('div', 'confetti');
    let seed = 12345;
    const draw01 = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const colours = ['#ef4b3c', '#2f8fe0', '#7a5bd6', '#e9a400'];
    for (let i = 0; i < 24; i++) {
      const angle = draw01() * 2 * Math.PI, dist = 90 + draw01() * 140, rot = draw01() * 540 - 270, size = 12 + draw01() * 16;
      const colour = draw01() < 0.5 ? colours[Math.floor(draw01() * colours.length)] : '#ffc21a';
      const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
      svg.setAttribute('viewBox', '-10 -10 20 20');
      const p = document.createElementNS('http://www.w3.org/2000/svg', 'path');
      p.setAttribute('d', 'M0 -9L2.6 -3.2L8.6 -2.8L4 1.2L5.4 7.4L0 4.1L-5.4 7.4L-4 1.2L-8.6 -2.8L-2.6 -3.2Z');
      p.setAttribute('fill', colour);
      p.setAttribute('stroke', '#e0a000');
      p.setAttribute('stroke-width', '1.2');
      p.setAttribute('stroke-linejoin', 'round');
      svg.appendChild(p);
      css(svg, {'--dx': (Math.cos(angle) * dist).toFixed(1) + 'px', '--dy': (Math.sin(angle) * dist).toFixed(1) + 'px',
                '--rot': rot.toFixed(0) + 'deg', '--sz': size.toFixed(0) + 'px',
                animation: 'none', transform: 'translate(var(--dx), var(--dy)) rotate(var(--rot))', opacity: '0.9'});
      layer.appendChild(svg);
    }
    return layer;
  }

  function controls(parent) {
    const box = css(el('div'), {display: 'flex', 'flex-direction': 'column', gap: '14px', 'max-width': '720px'});
    add(box, add(row(box, '10px'), el('button', null, 'Button'), el('button', 'primary', 'Primary'),
                 el('button', 'small', 'Small'), Object.assign(el('button', null, 'Disabled'), {disabled: true}),
                 toggle(true), toggle(false), stepper(10)));
    const fields = row(box, '10px');
    const time = Object.assign(el('input', 'timein'), {type: 'time', value: '09:00'});
    const text = Object.assign(el('input', 'textin'), {type: 'email', placeholder: 'you@example.com'});
    const code = Object.assign(el('input', 'textin code'), {value: '123456'});
    css(text, {width: '240px'});
    css(code, {width: '200px'});
    add(fields, time, text, code);
    box.appendChild(dayPicker([0, 1, 2, 3, 4]));
    const hours = el('div', 'hourscard');
    add(hours, add(el('div', 'hrow account'), el('b', null, 'Account'),
                   add(el('p', 'hnote', 'Signed in as '), Object.assign(el('span', null, 'someone.with.a.long.address@example.com'), {id: ''})),
                   el('button', 'small', 'Sign out')),
        add(el('div', 'hrow'), toggle(true), el('span', null, 'Festive hats')),
        el('p', 'hnote', 'Working now. Reminders stop at 5:30 PM and start fresh next time, with no backlog.'));
    box.appendChild(hours);
    const focus = el('div', 'focus on');
    add(focus, add(el('div', 'hrow'), toggle(true), el('h3', null, 'Focus time'), el('span', null, 'On until 3:45 PM')));
    const modes = el('div', 'days');
    [['Until I switch it off', false], ['For a set time', true], ['From and to', false]].forEach(([t, p]) => {
      const b = el('button', null, t);
      b.setAttribute('aria-pressed', String(p));
      modes.appendChild(b);
    });
    add(focus, modes, el('p', 'hnote', 'Shh, the buddies are holding their reminders. Switch off when you’re done.'));
    box.appendChild(focus);
    add(box, add(el('div', 'notice'), el('span', null, 'Turn on alerts so the buddies can reach you.'), el('button', 'primary', 'Turn on alerts')));
    add(box, add(el('div', 'paused-banner'), el('span', null, 'All buddies are napping until 3:12 PM.'), el('button', 'small', 'Wake them up')));
    add(box, el('p', 'foot', 'Tap a buddy on the shelf to see their reminder now.'));
    parent.appendChild(box);
  }

  // The today box with the node shapes the core sends (a week half done).
  function todayBox(zero) {
    const SVG = 'http://www.w3.org/2000/svg';
    const box = el('div', 'today');
    const streak = el('div', zero ? 'streakbox zero' : 'streakbox');
    const star = document.createElementNS(SVG, 'svg');
    star.setAttribute('viewBox', '-10 -10 20 20');
    star.setAttribute('class', 'sstar');
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', 'M0 -9L2.6 -3.2L8.6 -2.8L4 1.2L5.4 7.4L0 4.1L-5.4 7.4L-4 1.2L-8.6 -2.8L-2.6 -3.2Z');
    path.setAttribute('stroke-width', '0.6');
    path.setAttribute('stroke-linejoin', 'round');
    const digits = document.createElementNS(SVG, 'text');
    digits.setAttribute('x', '0');
    digits.setAttribute('y', '2.2');
    digits.setAttribute('font-size', '5.4');
    digits.textContent = zero ? '0' : '12';
    digits.id = 'streakNow';
    add(star, path, digits);
    const pill = el('p', null, '3 target days in a row');
    pill.id = '';
    pill.className = 'pill';
    css(pill, {'margin-top': '6px', padding: '3px 10px', 'border-radius': '999px', background: '#fff3c4', color: '#7a4f00', 'font-weight': '800', 'font-size': '14px'});
    add(streak, star, el('p', 'cap', 'happy buddies in a row'), el('p', 'small', 'Best: 14'), el('p', 'small', 'Target: 10'), pill);
    const tally = el('div');
    const sum = el('div', null, '9 happy buddies today');
    css(sum, {font: '600 20px/1.2 var(--display-face)', 'margin-bottom': '8px'});
    const list = el('ul');
    css(list, {'list-style': 'none', margin: '0', padding: '0', display: 'flex', 'flex-direction': 'column', gap: '6px'});
    [['stretch', 3, 1], ['water', 4, 0], ['eyes', 1, 2], ['posture', 1, 0]].forEach(([k, n, m]) => {
      const li = el('li');
      css(li, {display: 'grid', 'grid-template-columns': '14px minmax(0, 1fr) auto auto', gap: '10px', 'align-items': 'center', 'font-size': '15px'});
      const dot = css(el('span', 'dot'), {width: '14px', height: '14px', 'border-radius': '50%', background: HEX[k]});
      add(li, dot, el('span', 'nm', NAMES[k] + ': ' + WHAT[k]), el('b', null, n + ' complete'), css(el('em', null, m + ' skipped'), {'font-style': 'normal', 'font-weight': '800', color: 'var(--soft)'}));
      list.appendChild(li);
    });
    const week = el('div', 'week');
    add(week, add(el('div', 'weekhead'), el('span', null, 'This week'), el('span', null, '31 done')));
    const bars = el('div');
    bars.className = 'bars';
    css(bars, {height: '64px', 'margin-top': '6px', display: 'grid', 'grid-auto-flow': 'column', 'grid-auto-columns': 'minmax(0, 1fr)', gap: '6px', 'align-items': 'end'});
    ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'].forEach((d, i) => {
      const bar = el('div', 'wbar' + (i > 3 ? ' future' : '') + (i === 3 ? ' now' : ''));
      const stack = el('div', 'wstack');
      if (i > 3) stack.appendChild(el('div', 'fut'));
      else {
        if (i !== 1) stack.appendChild(css(el('div', 'sk'), {'--h': (6 * i + 4) + 'px'}));
        stack.appendChild(css(el('div', 'dn'), {'--h': [33, 44, 20, 3][i] + 'px'}));
      }
      add(bar, stack, el('span', 'wd', d));
      bars.appendChild(bar);
    });
    week.appendChild(bars);
    add(tally, sum, list, week, el('p', 'hnote', 'Press Done or Skip on each pop-up.'));
    return add(box, streak, tally);
  }

  function scheme(name) {
    const root = el('div');
    css(root, {'color-scheme': name, background: 'var(--bg)', color: 'var(--ink)', padding: '4px 24px 24px', flex: '1 1 0'});
    add(root, css(el('h1', 'title', 'Shelf Mates · ' + name), {'margin-top': '16px'}));

    let s = section(root, 'shelf', 'Shelf');
    if (s) {
      s.appendChild(shelf([]));
      s.appendChild(css(el('p', 'hnote', 'Asleep, switched off and awake:'), {margin: '14px 0 0'}));
      s.appendChild(shelf(['sleep', 'off', 'sleep', 'sleep', 'off', null]));
    }
    s = section(root, 'hats', 'Shelf without hats');
    if (s) s.appendChild(add(el('div', 'nohats'), shelf([])));
    s = section(root, 'card', 'Settings cards');
    if (s) {
      const grid = el('div', 'grid');
      ['stretch', 'water', 'eyes', 'posture'].forEach((k, i) => grid.appendChild(settingsCard(k, i === 2 ? 'sleep' : i === 3 ? 'off' : null)));
      grid.appendChild(settingsCard('clock', null));
      s.appendChild(grid);
    }
    s = section(root, 'pop', 'Pop-up size');
    if (s) {
      const line = row(s, '6px');
      const stage = css(add(el('div', 'active'), line), {});
      for (const kind of KINDS) {
        const art = draw(kind, 'pop');
        css(art, {width: '150px', height: 'auto'});
        line.appendChild(caption(art, NAMES[kind]));
      }
      s.appendChild(stage);
      const cards = row(s, '22px');
      css(cards, {'align-items': 'flex-start', 'margin-top': '18px'});
      add(cards,
          popCard('eyes', {title: 'Rest your eyes', text: 'Look at something far away for 20 seconds.', timer: true,
                           buttons: [['Start 20 seconds', 'done'], ['Snooze 5 min', ''], ['Skip', ''], ['Done!', '']]}),
          popCard('party', {title: 'Perfect week!', text: 'You hit your target every working day this week.', party: true,
                            buttons: [['Yay!', 'done']]}));
    }
    s = section(root, 'states', 'Looks at large size: asleep, switched off, no hats, group');
    if (s) {
      const line = row(s, '6px');
      for (const kind of KINDS) {
        const art = draw(kind, 'pop');
        css(art, {width: '110px', height: 'auto'});
        line.appendChild(caption(add(el('div', 'sleep'), art), 'asleep'));
      }
      const line2 = row(s, '6px');
      css(line2, {'margin-top': '12px'});
      for (const kind of KINDS) {
        const art = draw(kind, 'pop');
        css(art, {width: '110px', height: 'auto'});
        line2.appendChild(caption(add(el('div', 'off'), art), 'off'));
      }
      const line3 = row(s, '6px');
      css(line3, {'margin-top': '12px'});
      for (const kind of KINDS) {
        const art = draw(kind, 'pop');
        css(art, {width: '110px', height: 'auto'});
        line3.appendChild(caption(add(el('div', 'nohats'), art), 'no hat'));
      }
      const group = draw('group', 'pop');
      css(group, {width: '420px', 'margin-top': '12px'});
      s.appendChild(caption(group, 'group of four'));
    }
    s = section(root, 'big', 'Large, resting');
    if (s) {
      const line = row(s, '10px');
      for (const kind of KINDS) line.appendChild(css(draw(kind, 'card'), {width: '300px', height: 'auto'}));
    }
    s = section(root, 'today', 'Today box');
    if (s) s.appendChild(todayBox(name === 'dark'));
    s = section(root, 'gate', 'Sign-in gate');
    if (s) {
      const card = el('div', 'gatecard');
      const chars = el('div', 'gatechars');
      for (const kind of ['stretch', 'water', 'eyes', 'posture']) {
        const art = draw(kind, 'gate');
        css(art, {width: '23%', 'max-width': '90px', height: 'auto'});
        chars.appendChild(art);
      }
      const form = el('form');
      const input = Object.assign(el('input', 'textin'), {type: 'email', placeholder: 'you@example.com'});
      add(form, el('label', null, 'Sign in or sign up with your email'), input,
          el('button', 'primary', 'Email me a sign-in code'), el('p', 'err', 'Please check your email address.'));
      add(card, chars, el('h1', null, 'Shelf Mates'),
          el('p', null, 'Little friends who nudge you to stretch, sip, rest your eyes and sit up tall.'), form,
          el('p', null, 'No password needed. We’ll email you a 6-digit code to type in here.'));
      s.appendChild(card);
    }
    s = section(root, 'controls', 'Controls');
    if (s) controls(s);
    return root;
  }

  // The pop-up stage as the page marks it up, over the gallery (?stage=eyes,
  // ?stage=party): to check the card at the top right and, in a narrow
  // window, as a bottom sheet.
  function stage(kind) {
    const overlay = el('div', 'stage');
    const card = el('div', 'pop active');
    card.id = 'pop';
    css(card, {'--accent': HEX[kind] || '#ef4b3c'});
    const chars = el('div');
    chars.id = 'popChar';
    chars.appendChild(draw(kind, 'pop'));
    const title = el('h2', null, kind === 'party' ? 'Perfect week!' : 'Rest your eyes');
    title.id = 'popTitle';
    const text = el('p', null, 'Look at something far away for 20 seconds.');
    text.id = 'popText';
    const timer = el('div', 'timer', '20s');
    timer.id = 'popTimer';
    const acts = el('div', 'acts');
    for (const [id, label, cls] of [['startBtn', 'Start 20 seconds'], ['snoozeBtn', 'Snooze 5 min'], ['skipBtn', 'Skip'], ['doneBtn', 'Done!', 'primary']]) {
      const b = el('button', cls, label);
      b.id = id;
      b.hidden = kind === 'party' ? id !== 'doneBtn' : false;
      acts.appendChild(b);
    }
    const link = el('button', 'focuslink', 'Turn on focus time');
    link.hidden = kind === 'party';
    add(card, chars, title, text, timer, acts, link);
    if (kind === 'party') {
      timer.hidden = true;
      card.appendChild(confetti());
    }
    return add(overlay, card);
  }

  const gallery = document.getElementById('gallery');
  if (params.has('stage')) document.body.appendChild(stage(params.get('stage')));
  css(gallery, {display: 'flex', 'flex-wrap': 'wrap'});
  const schemes = params.has('scheme') ? [params.get('scheme')] : ['light', 'dark'];
  for (const name of schemes) gallery.appendChild(scheme(name));
})();
