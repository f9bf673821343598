// When the buddies move (characters.css holds how). Every redraw of the page
// costs the same few milliseconds however little changes, so motion is spent
// where someone sees it:
// - the resting buddies take turns: one moves while the others only blink
//   (in Settings they all only blink);
// - after a minute without input only the blinks go on, slowly, and after a
//   few minutes they stop too;
// - a few seconds after the window has lost the focus or been covered (the
//   window process says so through the `watch` operation) every resting
//   motion waits, until the window has the focus again or the pointer moves
//   over it; app.js holds the rings' steps meanwhile (`onWatching`);
// - the pop-up card moves fully for its first seconds, then settles and only
//   nudges now and then while it waits for an answer.
// A hidden page waits anyway.
(() => {
  'use strict';

  const TURN_MS = 6000;  // the longest resting cycle (Tick's minute hand), seen once in full
  const IDLE_MS = 60000;
  const STILL_MS = 180000;  // no blinks either after this long without input
  const GRACE_MS = 5000;  // a glance at another window stops nothing
  const LIVELY_MS = 6000;  // a new card moves this long before it settles
  const NUDGE_EVERY_MS = 30000;  // then a nudge this often
  const NUDGE_MS = 1800;  // two hops

  const root = document.documentElement;
  root.classList.add('turns');

  // ---- Turns -------------------------------------------------------------------
  let turnTimer = 0;
  let current = null;

  // Settings' cards only blink: someone there is reading and choosing.
  const resting = () => [...document.querySelectorAll('.char')].filter(
    (c) => !c.closest('.active, #settings') && c.getClientRects().length > 0);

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

  // ---- Whether anyone looks --------------------------------------------------------
  const listeners = [];
  const watching = () => !document.hidden && !root.classList.contains('unwatched');
  let wasWatching = watching();

  function noteWatching() {
    const now = watching();
    if (now === wasWatching) return;
    wasWatching = now;
    for (const fn of listeners) fn(now);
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
    noteWatching();
  }

  // Idle after IDLE_MS without input, still after STILL_MS.
  function armIdle(ms) {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const quiet = Date.now() - lastInput;
      if (quiet < IDLE_MS) {
        armIdle(IDLE_MS - quiet);
        return;
      }
      update('idle', true);
      if (quiet >= STILL_MS) root.classList.add('still');
      else armIdle(STILL_MS - quiet);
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
      root.classList.remove('still');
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
  document.addEventListener('visibilitychange', () => {
    turns(moving());
    noteWatching();
  });

  // ---- The pop-up card -------------------------------------------------------------
  // `settled` on the stage stops the card's motions (characters.css); a nudge
  // lifts it for two hops. A new card (the stage shown, or another drawing in
  // it) starts lively again.
  const stage = document.getElementById('stage');
  const cardArt = document.getElementById('popChar');
  let settleTimer = 0;
  let nudgeTimer = 0;

  function settle(on) {
    if (stage) stage.classList.toggle('settled', on);
  }

  function liven() {
    clearTimeout(settleTimer);
    clearInterval(nudgeTimer);
    settleTimer = nudgeTimer = 0;
    settle(false);
    if (!stage || stage.hidden) return;
    settleTimer = setTimeout(() => {
      settle(true);
      nudgeTimer = setInterval(() => {
        settle(false);
        clearTimeout(settleTimer);
        settleTimer = setTimeout(() => settle(true), NUDGE_MS);
      }, NUDGE_EVERY_MS);
    }, LIVELY_MS);
  }

  if (stage && window.MutationObserver) {
    new MutationObserver(liven).observe(stage, { attributes: true, attributeFilter: ['hidden'] });
    if (cardArt) new MutationObserver(liven).observe(cardArt, { childList: true });
  }

  armIdle(IDLE_MS);
  turns(moving());

  globalThis.shelfMatesMotion = Object.freeze({
    watched,
    watching,
    onWatching: (fn) => { listeners.push(fn); },
  });
})();
