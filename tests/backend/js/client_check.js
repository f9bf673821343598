// Every call the app makes, sent by the hosted service's own JavaScript
// client, must work against the stand-in the same way.
//   SHELF_MATES_STANDIN_DIR=<instance> node client_check.js
// Exits 77 (skipped) when the client is not installed (npm ci here).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

let createClient;
try {
  ({ createClient } = require('@supabase/supabase-js'));
} catch (e) {
  console.error('@supabase/supabase-js is not installed: run npm ci in ' + __dirname);
  process.exit(77);
}

const dir = process.env.SHELF_MATES_STANDIN_DIR;
if (!dir) throw new Error('SHELF_MATES_STANDIN_DIR is not set');
const conf = fs.readFileSync(path.join(dir, 'gateway.conf'), 'utf8');
const key = /^publishable_key=(.*)$/m.exec(conf)[1];
const port = fs.readFileSync(path.join(dir, 'run', 'gateway.port'), 'utf8').trim();
const url = `http://127.0.0.1:${port}`;

function ok({ data, error, status }, what) {
  assert.equal(error, null, `${what}: ${JSON.stringify(error)}`);
  return { data, status };
}

async function codeFor(email) {
  const r = await fetch(`${url}/__dev/outbox?email=${encodeURIComponent(email)}`);
  assert.equal(r.status, 200, 'a code in the outbox');
  return (await r.json()).code;
}

async function main() {
  const client = () =>
    createClient(url, key, {
      db: { schema: 'shelf_mates' },
      auth: { persistSession: false, autoRefreshToken: false, flowType: 'pkce' },
    });
  const sb = client();
  const email = `js-${process.pid}-${Date.now()}@example.test`;

  // Sign-in by code, with the PKCE challenge the client adds.
  ok(
    await sb.auth.signInWithOtp({
      email,
      options: { shouldCreateUser: true, data: { app: 'shelf_mates' }, emailRedirectTo: 'https://web.example.test/' },
    }),
    'otp',
  );
  const { data: signedIn } = ok(
    await sb.auth.verifyOtp({ email, token: await codeFor(email), type: 'email' }),
    'verify',
  );
  const uid = signedIn.user.id;
  assert.equal(signedIn.user.email, email);
  ok(await sb.rpc('join'), 'join');

  // Writes as the store sends them: one row, and arrays of rows.
  const now = new Date().toISOString();
  const merge = { onConflict: undefined };
  ok(
    await sb.from('settings').upsert(
      {
        user_id: uid,
        work: { on: true, days: [1, 2, 3, 4, 5], end: '17:30' },
        buddies: { stretch: { on: true, every: 45 }, clock: { on: true, at: '17:30', days: [1, 2, 3, 4, 5] } },
        streak_target: 10,
        sound: true,
        hats: false,
        timezone: 'Europe/Berlin',
        updated_at: now,
      },
      merge,
    ),
    'settings upsert',
  );
  const memos = [
    { user_id: uid, id: 'a,b', text: 'Stand up', mode: 'weekly', date: null, days: [1, 3], times: ['09:30'], enabled: true, updated_at: now },
    { user_id: uid, id: 'plain', text: 'Call "Sam"', mode: 'once', date: '2025-03-05', days: [], times: ['14:00'], enabled: false, updated_at: now },
  ];
  ok(await sb.from('memos').upsert(memos, merge), 'memos upsert');
  const tallies = ['stretch', 'water', 'eyes', 'posture'].map((buddy, i) => ({
    user_id: uid, day: '2025-03-05', buddy, done: i, skipped: 1,
  }));
  ok(await sb.from('day_tallies').upsert(tallies, merge), 'tallies upsert');
  ok(await sb.from('day_tallies').upsert(tallies, merge), 'tallies upsert again');
  ok(await sb.from('day_summary').upsert([{ user_id: uid, day: '2025-03-05', target_hit: true, best_streak: 4 }], merge), 'summary upsert');
  ok(
    await sb.from('streaks').upsert({ user_id: uid, current: 4, current_day: '2025-03-05', best: 4, last_perfect_week: null, updated_at: now }, merge),
    'streak upsert',
  );

  // Reads as the store sends them.
  const { data: rows } = ok(
    await sb.from('day_tallies').select('day,buddy,done,skipped').eq('user_id', uid).gte('day', '2025-01-01'),
    'tallies read',
  );
  assert.equal(rows.length, 4);
  const { data: memoRows } = ok(await sb.from('memos').select('*').eq('user_id', uid), 'memos read');
  assert.deepEqual(memoRows.map((m) => m.id).sort(), ['a,b', 'plain']);
  const { data: settings } = ok(await sb.from('settings').select('*').eq('user_id', uid).maybeSingle(), 'settings read');
  assert.equal(settings.streak_target, 10);

  // A delete by a list of ids, one of them holding a comma.
  ok(await sb.from('memos').delete().eq('user_id', uid).in('id', ['a,b']), 'memos delete');
  const { data: left } = ok(await sb.from('memos').select('id').eq('user_id', uid), 'memos after delete');
  assert.deepEqual(left, [{ id: 'plain' }]);

  // The heartbeat and the plan.
  ok(await sb.rpc('seen'), 'seen');
  ok(
    await sb.rpc('set_reminders', {
      p_items: [{ buddy: 'water', due_at: '2025-03-05T10:00:00.000Z', title: 'Gulp says: Sip sip!', body: 'A glass of water?' }],
    }),
    'set_reminders',
  );

  // Refresh, then sign out everywhere: the refreshed session ends too.
  const { data: refreshed } = ok(await sb.auth.refreshSession(), 'refresh');
  assert.ok(refreshed.session.access_token);
  ok(await sb.auth.signOut({ scope: 'global' }), 'sign-out');
  const other = client();
  const { error: gone } = await other.auth.refreshSession({ refresh_token: refreshed.session.refresh_token });
  assert.ok(gone, 'the refresh token is dead after a global sign-out');
  console.log('supabase-js: every call the app makes worked');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
