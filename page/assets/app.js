// The page side of the bridge: applies the core's view operations and reports
// what the user does (docs/view-ops.md, docs/bridge.md). It keeps none of the
// app's state; only what must happen in the page lives here: drawings, the
// confetti and the measuring of the streak digits.
(() => {
  'use strict';

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shelfMates;
  const post = (message) => { if (handler) handler.postMessage(JSON.stringify(message)); };

  const element = (id) => (id === 'body' ? document.body : document.getElementById(id));
  // The modal dialogs, the topmost first (keyboard handling below).
  const DIALOGS = ['stage', 'tour'];

  const ATTRS = /^(aria-[a-z-]+|data-[a-z0-9-]+|title|min|max|placeholder|stroke-dashoffset|y|font-size)$/;
  const NODE_TAGS = new Set(['li', 'div', 'span', 'b', 'em', 'h2', 'button', 'input', 'label']);
  const NODE_ATTRS = /^(aria-[a-z-]+|data-[a-z0-9-]+|title|type|value|checked|min|max|step|disabled)$/;
  const PROPS = new Set(['value', 'checked', 'disabled']);

  // ---- Drawings --------------------------------------------------------------
  // Clip-path ids stay unique in the page with one counter per prefix: "clip"
  // for the app (back to 0 with every whole view, which redraws every
  // drawing, so the shelf always takes clip0 to clip5), "gclip" for the gate;
  // the tour's drawings take the number in their element id (tchar-10 → tclip10).
  const PREFIX = { gate: 'gclip', tour: 'tclip' };
  const counters = { clip: 0, gclip: 0, tclip: 0 };

  function drawInto(e, kind, look) {
    const render = globalThis.renderCharacter;
    if (typeof render !== 'function') return;
    const prefix = PREFIX[look] || 'clip';
    const numbered = look === 'tour' && /-(\d+)$/.exec(e.id);
    const n = numbered ? Number(numbered[1]) : counters[prefix];
    e.replaceChildren(render(kind, look, n));
    if (!numbered) counters[prefix] += render.count ? render.count(kind) : 1;
  }

  // ---- Star confetti over the pop-up card -----------------------------------
  const SVG = 'http://www.w3.org/2000/svg';
  const STAR = 'M0 -9L2.6 -3.2L8.6 -2.8L4 1.2L5.4 7.4L0 4.1L-5.4 7.4L-4 1.2L-8.6 -2.8L-2.6 -3.2Z';
  const MODULUS = 2147483647;

  function burstConfetti(container, colours, count) {
    const layer = document.createElement('div');
    layer.className = 'confetti';
    // Park–Miller minimal standard generator.
    let seed = Date.now() % MODULUS || 1;
    const draw = () => (seed = (seed * 16807) % MODULUS) / MODULUS;
    const palette = Array.isArray(colours) ? colours.filter((c) => typeof c === 'string') : [];
    for (let i = 0; i < Math.min(count, 200); i++) {
      const angle = draw() * 2 * Math.PI;
      const distance = 90 + draw() * 140;
      const rotation = draw() * 540 - 270;
      const size = 12 + draw() * 16;
      let colour = '#ffc21a';
      if (draw() < 0.5) {
        const pick = palette[Math.floor(draw() * palette.length)];
        if (pick) colour = pick;
      }
      const star = document.createElementNS(SVG, 'svg');
      star.setAttribute('viewBox', '-10 -10 20 20');
      star.setAttribute('aria-hidden', 'true');
      const path = document.createElementNS(SVG, 'path');
      path.setAttribute('d', STAR);
      path.setAttribute('fill', colour);
      path.setAttribute('stroke', '#e0a000');
      path.setAttribute('stroke-width', '1.2');
      path.setAttribute('stroke-linejoin', 'round');
      star.appendChild(path);
      star.style.setProperty('--dx', `${(Math.cos(angle) * distance).toFixed(1)}px`);
      star.style.setProperty('--dy', `${(Math.sin(angle) * distance).toFixed(1)}px`);
      star.style.setProperty('--rot', `${rotation.toFixed(1)}deg`);
      star.style.setProperty('--sz', `${size.toFixed(1)}px`);
      layer.appendChild(star);
    }
    container.appendChild(layer);
    setTimeout(() => layer.remove(), 2000);
  }

  // ---- The streak digits' extent, for centring them in the star -------------
  let digits = null;

  function sendFonts() { if (digits) post({ t: 'fonts', ...digits }); }

  function measureDigits() {
    const canvas = document.createElement('canvas').getContext('2d');
    canvas.font = '700 100px Fredoka, system-ui, sans-serif';
    const box = canvas.measureText('0123456789');
    digits = { ascent: box.actualBoundingBoxAscent, descent: box.actualBoundingBoxDescent };
    sendFonts();
  }

  // ---- View operations -------------------------------------------------------
  function node(n) {
    if (!n || !NODE_TAGS.has(n.tag)) return document.createComment('');
    const e = document.createElement(n.tag);
    if (n.id) e.id = n.id;
    if (n.cls) e.className = n.cls;
    if (n.text !== undefined) e.textContent = n.text;
    for (const [name, value] of Object.entries(n.attrs || {})) {
      if (name.startsWith('--')) e.style.setProperty(name, value);
      else if (NODE_ATTRS.test(name)) e.setAttribute(name, value);
    }
    for (const kid of n.kids || []) e.appendChild(node(kid));
    return e;
  }

  const views = {
    text: (e, o) => { e.textContent = o.value; },
    class: (e, o) => { e.classList.toggle(o.name, o.on === true); },
    hidden: (e, o) => {
      const was = e.hidden;
      e.hidden = o.value === true;
      if (was !== e.hidden && DIALOGS.includes(e.id)) dialogToggled(e);
    },
    attr: (e, o) => {
      if (!ATTRS.test(o.name)) return;
      if (o.value === null) e.removeAttribute(o.name); else e.setAttribute(o.name, o.value);
    },
    // A field that has the keyboard focus keeps what the user is typing,
    // unless the value answers what they just entered (a clamped number).
    prop: (e, o) => {
      if (!PROPS.has(o.name)) return;
      if (o.name === 'value' && document.activeElement === e && o.answer !== true) return;
      e[o.name] = o.value;
    },
    css: (e, o) => { if (o.name.startsWith('--')) e.style.setProperty(o.name, o.value); },
    list: (e, o) => { e.replaceChildren(...(o.items || []).map(node)); },
    draw: (e, o) => drawInto(e, o.char, o.look),
    focus: (e) => { e.focus(); },
  };
  const actions = {
    scroll: (o) => {
      const e = o.id && element(o.id);
      if (e) { e.scrollIntoView({ block: 'start' }); return; }
      window.scrollTo(0, 0);
      const shell = document.querySelector('.shell');  // scrolls itself in the frameless panel
      if (shell) shell.scrollTop = 0;
    },
    confetti: (o) => {
      const card = element('pop');
      if (card) burstConfetti(card, o.colours, Number(o.stars) || 0);
    },
    // From the window process: whether the window has the focus and shows (motion.js).
    watch: (o) => { if (globalThis.shelfMatesMotion) globalThis.shelfMatesMotion.watched(o.on === true); },
    reset: () => {
      counters.clip = 0;
      held.clear();
      sendFonts();
    },
  };

  function applyOne(o) {
    const view = Object.hasOwn(views, o.op) && views[o.op];
    const e = view && typeof o.id === 'string' && element(o.id);
    if (e) view(e, o);  // unknown operations and elements are skipped
  }

  // The rings' steps (arc, minutes and the shelf button's spoken name) wait
  // while nobody looks: each step costs a repaint, or an update of the
  // accessibility tree. The latest of each is applied when someone looks again.
  const motion = globalThis.shelfMatesMotion;
  const held = new Map();
  const RING = /^(arc|ringt)-/;
  const ringStep = (o) =>
    (RING.test(o.id) && (o.op === 'text' || (o.op === 'attr' && o.name === 'stroke-dashoffset'))) ||
    (o.id.startsWith('shelf-') && o.op === 'attr' && o.name === 'aria-label');

  function apply(batch) {
    const holding = motion && !motion.watching();
    for (const o of batch) {
      if (!o || typeof o.op !== 'string') continue;
      if (Object.hasOwn(actions, o.op)) { actions[o.op](o); continue; }
      if (typeof o.id === 'string' && ringStep(o)) {
        const key = `${o.op} ${o.id} ${o.name}`;
        if (holding) { held.set(key, o); continue; }
        held.delete(key);
      }
      applyOne(o);
    }
    returnFocus();
  }

  if (motion) {
    motion.onWatching((on) => {
      if (!on) return;
      for (const o of held.values()) applyOne(o);
      held.clear();
    });
  }

  // ---- What the user does ------------------------------------------------------
  const dataOf = (e) => ({ ...e.dataset });

  // A press directly on a drag region, not on a child or a control.
  const onDragRegion = (ev) => ev.button === 0 && ev.target.hasAttribute('data-drag-region');
  document.addEventListener('mousedown', (ev) => { if (onDragRegion(ev)) post({ t: 'drag' }); });
  document.addEventListener('dblclick', (ev) => { if (onDragRegion(ev)) post({ t: 'maximise' }); });

  document.addEventListener('click', (ev) => {
    const link = ev.target.closest('a[href]');
    if (link) {
      ev.preventDefault();
      post({ t: 'link', href: link.href });
      return;
    }
    const b = ev.target.closest('button');
    if (!b || b.disabled || b.type === 'submit') return;  // forms report their submit
    if (b.id || Object.keys(b.dataset).length) post({ t: 'click', data: dataOf(b), id: b.id });
  });

  document.addEventListener('change', (ev) => {
    const f = ev.target;
    if (!f.id) return;
    if (f.type === 'checkbox') {
      post({ t: 'change', id: f.id, data: dataOf(f), checked: f.checked });
    } else {
      post({ t: 'change', id: f.id, data: dataOf(f), value: String(f.value) });
    }
  });

  document.addEventListener('input', (ev) => {
    if (ev.target.id === 'memoText') post({ t: 'input', id: 'memoText', value: ev.target.value });
  });

  document.addEventListener('submit', (ev) => {
    ev.preventDefault();
    post({ t: 'submit', id: ev.target.id });
  });

  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') post({ t: 'key', key: 'Escape' }); });

  // ---- Dialogs: the pop-up stage and the tour ---------------------------------
  // While one shows, Tab and Shift+Tab go round its own controls and the
  // keyboard never reaches the dimmed page behind it (the pop-up stands above
  // the tour). When it closes, the keyboard goes back to the control that had
  // it before, and the key that answered the dialog, still held down, does not
  // press that control too.
  const STOPS = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
  const openers = new Map();
  const keysDown = new Set();
  let swallow = null;  // a key held down since a dialog closed

  const openDialog = () => DIALOGS.map(element).find((e) => e && !e.hidden);
  const reachable = (e) => e && e.isConnected && !e.disabled && e.getClientRects().length > 0;
  const stopsIn = (box) => [...box.querySelectorAll(STOPS)].filter(reachable);

  let returnTo = null;     // where the keyboard goes once the batch is in

  function dialogToggled(box) {
    const now = document.activeElement;
    if (!box.hidden) {
      if (now && now !== document.body && !box.contains(now)) openers.set(box.id, now);
      return;
    }
    returnTo = openers.get(box.id) || null;
    openers.delete(box.id);
  }

  // After a batch: a focus left in a closed dialog, or nowhere, goes back to
  // the dialog's opener. The window may still be the compact pop-up window,
  // whose page is not drawn: then it goes once the page shows again.
  function returnFocus() {
    if (!returnTo) return;
    const now = document.activeElement;
    const lost = !now || now === document.body || DIALOGS.some((id) => {
      const box = element(id);
      return box && box.hidden && box.contains(now);
    });
    if (!lost || !returnTo.isConnected) {
      returnTo = null;
      return;
    }
    if (!reachable(returnTo)) return;
    returnTo.focus({ preventScroll: true });
    if (document.activeElement !== returnTo) return;
    returnTo = null;
    swallow = ['Enter', ' '].find((k) => keysDown.has(k)) || null;
  }

  // Worked by keyboard since the last press of the pointer: every focus shows
  // its ring (theme.css), also one the page moves itself.
  document.addEventListener('pointerdown', () => document.documentElement.classList.remove('kbd'), true);
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Tab') document.documentElement.classList.add('kbd');
    keysDown.add(ev.key);
    if (swallow && ev.key === swallow) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      return;
    }
    if (ev.key !== 'Tab' || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const box = openDialog();
    if (!box) return;
    const stops = stopsIn(box);
    const at = stops.indexOf(document.activeElement);
    const last = stops.length - 1;
    let next = null;
    if (at < 0) next = ev.shiftKey ? stops[last] : stops[0];
    else if (ev.shiftKey && at === 0) next = stops[last];
    else if (!ev.shiftKey && at === last) next = stops[0];
    if (next || !stops.length) ev.preventDefault();
    if (next) next.focus();
  }, true);
  for (const kind of ['keypress', 'keyup']) {
    document.addEventListener(kind, (ev) => {
      if (kind === 'keyup') keysDown.delete(ev.key);
      if (!swallow || ev.key !== swallow) return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      if (kind === 'keyup') swallow = null;
    }, true);
  }
  window.addEventListener('blur', () => { keysDown.clear(); swallow = null; });
  // Whatever way the focus takes (a screen reader's jump, a click through),
  // it stays inside an open dialog.
  document.addEventListener('focusin', (ev) => {
    const box = openDialog();
    if (!box || box.contains(ev.target)) return;
    const first = stopsIn(box)[0];
    if (first) first.focus({ preventScroll: true });
  });
  // A hidden page keeps its CSS motions running unless told: they all wait.
  const asleep = () => document.documentElement.classList.toggle('asleep', document.hidden);
  asleep();
  document.addEventListener('visibilitychange', () => {
    asleep();
    post({ t: 'visible', value: !document.hidden });
  });

  // The compact window is sized around the pop-up card.
  const card = document.getElementById('pop');
  if (card && window.ResizeObserver) {
    new ResizeObserver(() => {
      const height = card.getBoundingClientRect().height;
      if (height > 0) post({ t: 'cardSize', height });
    }).observe(card);
  }

  // Everything that would land in the console as an error reaches the core.
  const report = (text) => post({ t: 'error', text: String(text).slice(0, 1000) });
  window.addEventListener('error', (ev) => {
    const t = ev.target;
    report(t && t !== window ? `could not load ${t.src || t.href || t.tagName}` : ev.message);
  }, true);
  window.addEventListener('unhandledrejection', (ev) => report(ev.reason));
  document.addEventListener('securitypolicyviolation', (ev) =>
    report(`blocked by ${ev.effectiveDirective}: ${ev.blockedURI}`));
  const consoleError = console.error.bind(console);
  console.error = (...args) => { report(args.join(' ')); consoleError(...args); };

  // The gate's four buddies belong to the page: they show before any session.
  const gateChars = document.getElementById('gateChars');
  if (gateChars && !gateChars.firstElementChild) drawInto(gateChars, 'group', 'gate');

  // Once now in the fallback face, again when the display face is in.
  measureDigits();
  if (document.fonts && document.fonts.load) {
    document.fonts.load('700 100px Fredoka').then(measureDigits, () => {});
  }

  window.shelfMates = Object.freeze({ apply });
  post({ t: 'ready' });
  // A page can start in a hidden window, or come back with a window shown
  // after a while without one: the core learns which at once.
  post({ t: 'visible', value: !document.hidden });
})();
