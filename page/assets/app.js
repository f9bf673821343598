// The page side of the bridge: applies the core's view operations and reports
// what the user does (docs/view-ops.md, docs/bridge.md). No state of its own.
(() => {
  'use strict';

  const post = (message) =>
    window.webkit.messageHandlers.shelfMates.postMessage(JSON.stringify(message));

  const element = (id) => (id === 'body' ? document.body : document.getElementById(id));

  const ATTRS = /^(aria-[a-z-]+|data-[a-z0-9-]+|title|min|max|placeholder|stroke-dashoffset|y|font-size)$/;
  const NODE_TAGS = new Set(['li', 'div', 'span', 'b', 'em', 'button', 'input', 'label']);
  const NODE_ATTRS = /^(aria-[a-z-]+|data-[a-z0-9-]+|title|type|value|checked|min|max|step|disabled)$/;
  const PROPS = new Set(['value', 'checked', 'disabled']);
  let drawings = 0;  // keeps every drawing's clip ids unique in the page

  function node(n) {
    if (!NODE_TAGS.has(n.tag)) return document.createComment('');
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
    hidden: (e, o) => { e.hidden = o.value === true; },
    attr: (e, o) => {
      if (!ATTRS.test(o.name)) return;
      if (o.value === null) e.removeAttribute(o.name); else e.setAttribute(o.name, o.value);
    },
    // A field that has the keyboard focus keeps what the user is typing.
    prop: (e, o) => {
      if (!PROPS.has(o.name) || (o.name === 'value' && document.activeElement === e)) return;
      e[o.name] = o.value;
    },
    css: (e, o) => { if (o.name.startsWith('--')) e.style.setProperty(o.name, o.value); },
    list: (e, o) => { e.replaceChildren(...(o.items || []).map(node)); },
    draw: (e, o) => {
      if (typeof globalThis.renderCharacter !== 'function') return;
      e.replaceChildren(globalThis.renderCharacter(o.char, o.look, drawings));
      drawings += globalThis.renderCharacter.count ? globalThis.renderCharacter.count(o.char) : 1;
    },
    focus: (e) => { e.focus(); },
  };
  const actions = {
    scroll: (o) => { const e = o.id && element(o.id); if (e) e.scrollIntoView({ block: 'start' }); else window.scrollTo(0, 0); },
    chime: () => { if (typeof globalThis.playChime === 'function') globalThis.playChime(); },
    confetti: (o) => { if (typeof globalThis.burstConfetti === 'function') globalThis.burstConfetti(o.colours, o.stars); },
    reset: () => {},
  };

  function apply(batch) {
    for (const o of batch) {
      if (actions[o.op]) { actions[o.op](o); continue; }
      const view = views[o.op];
      const e = view && element(o.id);
      if (e) view(e, o);  // unknown operations and elements are skipped
    }
  }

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
    if (f.type === 'checkbox') post({ t: 'change', id: f.id, data: dataOf(f), checked: f.checked });
    else post({ t: 'change', id: f.id, data: dataOf(f), value: String(f.value) });
  });

  document.addEventListener('input', (ev) => {
    if (ev.target.id === 'memoText') post({ t: 'input', id: 'memoText', value: ev.target.value });
  });

  document.addEventListener('submit', (ev) => {
    ev.preventDefault();
    post({ t: 'submit', id: ev.target.id });
  });

  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') post({ t: 'key', key: 'Escape' }); });
  document.addEventListener('visibilitychange', () => post({ t: 'visible', value: !document.hidden }));

  // The compact window is sized around the pop-up card.
  const card = document.getElementById('pop');
  if (card && window.ResizeObserver) {
    new ResizeObserver(() => post({ t: 'cardSize', height: card.getBoundingClientRect().height })).observe(card);
  }

  // The streak digits' extent, measured at 100px once the fonts are in.
  document.fonts.ready.then(() => {
    const m = document.createElement('canvas').getContext('2d');
    m.font = '700 100px Fredoka, system-ui, sans-serif';
    const box = m.measureText('0123456789');
    post({ t: 'fonts', ascent: box.actualBoundingBoxAscent, descent: box.actualBoundingBoxDescent });
  });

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

  window.shelfMates = Object.freeze({ apply });
  post({ t: 'ready' });
})();
