// When the resting buddies move (characters.css holds how). Every redraw of
// the page costs the same few milliseconds however little changes, so motion
// is spent where someone sees it:
// - the resting buddies take turns: one moves while the others only blink;
// - after a minute without input only the blinks go on;
// - a few seconds after the window has lost the focus or been covered (the
//   window process says so through the `watch` operation) every resting
//   motion waits, until the window has the focus again or the pointer moves
//   over it.
// The pop-up card always moves as designed; a hidden page waits anyway.
(() => {
  'use strict';

  const TURN_MS = 6000;  // the longest resting cycle (Tick's minute hand), seen once in full
  const IDLE_MS = 60000;
  const GRACE_MS = 5000;  // a glance at another window stops nothing

  const root = document.documentElement;
  root.classList.add('turns');

  // ---- Turns -------------------------------------------------------------------
  let turnTimer = 0;
  let current = null;

  const resting = () => [...document.querySelectorAll('.char')].filter(
    (c) => !c.closest('.active') && c.getClientRects().length > 0);

  function nextTurn() {
    const all = resting();
    const at = all.indexOf(current);
    if (current) current.classList.remove('turn');
    current = all.length ? all[(at + 1) % all.length] : null;
    if (current) current.classList.add('turn');
  }

  function turns(on) {
    clearInterval(turnTimer);
    turnTimer = 0;
    if (!on) return;
    nextTurn();
    turnTimer = setInterval(nextTurn, TURN_MS);
  }

  // ---- Input and attention -------------------------------------------------------
  let lastInput = Date.now();
  let idleTimer = 0;
  let windowWatched = true;
  let graceTimer = 0;

  const moving = () =>
    !document.hidden && !root.classList.contains('idle') && !root.classList.contains('unwatched');

  function update(name, on) {
    const was = moving();
    root.classList.toggle(name, on);
    if (moving() !== was) turns(moving());
  }

  function armIdle(ms) {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const left = lastInput + IDLE_MS - Date.now();
      if (left > 0) armIdle(left);
      else update('idle', true);
    }, ms);
  }

  function unwatchSoon() {
    clearTimeout(graceTimer);
    graceTimer = setTimeout(() => {
      graceTimer = 0;
      update('unwatched', true);
    }, GRACE_MS);
  }

  // Called for every pointer move too: only notes the time unless something changes.
  function input() {
    lastInput = Date.now();
    if (root.classList.contains('idle')) {
      update('idle', false);
      armIdle(IDLE_MS);
    }
    if (!windowWatched) {
      update('unwatched', false);
      unwatchSoon();
    }
  }

  function watched(on) {
    windowWatched = on;
    if (!on) {
      if (!graceTimer && !root.classList.contains('unwatched')) unwatchSoon();
      return;
    }
    clearTimeout(graceTimer);
    graceTimer = 0;
    update('unwatched', false);
    input();
  }

  const options = { capture: true, passive: true };
  for (const type of ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'])
    document.addEventListener(type, input, options);

  // A hidden page holds every motion anyway (characters.css): no turns to hand out.
  document.addEventListener('visibilitychange', () => turns(moving()));

  armIdle(IDLE_MS);
  turns(moving());

  globalThis.shelfMatesMotion = Object.freeze({ watched });
})();
