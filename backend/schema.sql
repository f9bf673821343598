-- Shelf Mates account backend: the shelf_mates schema.
--
-- Written for a Supabase project's database: it relies on the roles anon,
-- authenticated and service_role, on auth.users and on auth.uid(). Apply it
-- as the database owner (the SQL editor, or psql as postgres). Running it
-- again is harmless: tables are kept, policies and functions are replaced.

begin;

create schema if not exists shelf_mates;

-- The API roles may look into the schema; what they may touch is granted
-- table by table below, to authenticated only.
grant usage on schema shelf_mates to anon, authenticated, service_role;
alter default privileges in schema shelf_mates revoke execute on functions from public;

-- Tables the app reads and writes. Every primary key starts with user_id so
-- that upserts merge on the row's identity and one user's rows never collide
-- with another's.

create table if not exists shelf_mates.settings (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  work jsonb check (work is null or jsonb_typeof(work) = 'object'),
  buddies jsonb check (buddies is null or jsonb_typeof(buddies) = 'object'),
  streak_target integer check (streak_target > 0),
  sound boolean,
  hats boolean,
  timezone text check (char_length(timezone) <= 64),
  updated_at timestamptz not null default now(),
  primary key (user_id)
);

create table if not exists shelf_mates.memos (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null check (char_length(id) between 1 and 100),
  text text not null default '' check (char_length(text) <= 1000),
  mode text not null default 'once' check (mode in ('once', 'weekly')),
  date date,
  days integer[] not null default '{}'
    check (days <@ array[0, 1, 2, 3, 4, 5, 6] and cardinality(days) <= 7),
  times text[] not null default '{}'
    check (cardinality(times) <= 48
           and array_position(times, null) is null
           and array_to_string(times, ' ') ~ '^([0-9]{2}:[0-9]{2}( |$))*$'),
  enabled boolean not null default true,
  updated_at timestamptz not null default now(),
  primary key (user_id, id)
);

create table if not exists shelf_mates.day_tallies (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  day date not null,
  buddy text not null check (buddy in ('stretch', 'water', 'eyes', 'posture')),
  done integer not null default 0 check (done >= 0),
  skipped integer not null default 0 check (skipped >= 0),
  primary key (user_id, day, buddy)
);

create table if not exists shelf_mates.day_summary (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  day date not null,
  target_hit boolean not null default false,
  best_streak integer check (best_streak >= 0),
  primary key (user_id, day)
);

create table if not exists shelf_mates.streaks (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  current integer not null default 0 check (current >= 0),
  current_day date,
  best integer not null default 0 check (best >= 0),
  last_perfect_week date,
  updated_at timestamptz not null default now(),
  primary key (user_id)
);

-- Records for syncing several devices (see the sync section below). Memos
-- removed, and when: a device that edited a memo before its removal learns
-- that the removal is newer.
create table if not exists shelf_mates.memo_tombstones (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null check (char_length(id) between 1 and 100),
  deleted_at timestamptz not null default now(),
  primary key (user_id, id)
);

-- Pushes of tally counts already added, by the id the device gave the push:
-- a push sent again after its answer was lost adds nothing twice.
create table if not exists shelf_mates.tally_pushes (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null check (char_length(id) between 1 and 64),
  added_at timestamptz not null default now(),
  primary key (user_id, id)
);

-- Limits. They keep one account from filling the database or starving the
-- others, and sit far above what the app itself writes: its settings are a
-- few hundred bytes, a memo's text at most 200 characters, and an account
-- gains four tally rows and at most one summary row a day. Added NOT VALID
-- so that rows written before the limits existed do not stop this script.
do $$
declare
  c record;
begin
  for c in
    select * from (values
      ('settings', 'settings_work_size', 'work is null or octet_length(work::text) <= 4096'),
      ('settings', 'settings_buddies_size', 'buddies is null or octet_length(buddies::text) <= 4096'),
      ('day_tallies', 'day_tallies_counts_size', 'done <= 100000 and skipped <= 100000')
    ) as v(tbl, name, expr)
  loop
    if not exists (select 1 from pg_catalog.pg_constraint
                   where conname = c.name and conrelid = ('shelf_mates.' || c.tbl)::regclass) then
      execute format('alter table shelf_mates.%I add constraint %I check (%s) not valid',
                     c.tbl, c.name, c.expr);
    end if;
  end loop;
end
$$;

-- Rows per account: checked once per statement, over the accounts the
-- statement added rows to. The limit is the trigger's argument. Statements
-- adding rows to one account's table at the same moment take turns at the
-- count (a lock per account and table, held to the end of the transaction),
-- so each counts the rows the others committed and the limit holds under
-- parallel writes; accounts are locked in order, so that statements
-- writing several accounts cannot deadlock over them.
create or replace function shelf_mates.check_rows_per_account()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  most constant integer := tg_argv[0]::integer;
  over uuid;
begin
  perform pg_catalog.pg_advisory_xact_lock(
            pg_catalog.hashtextextended(tg_table_schema || '.' || tg_table_name || ':' || a.user_id::text, 0))
    from (select distinct user_id from added order by user_id) as a;
  -- A query of its own: under read committed it sees what was committed
  -- while this statement waited for the lock.
  execute pg_catalog.format(
    'select a.user_id from (select distinct user_id from added) as a '
    'where (select pg_catalog.count(*) from %I.%I as t where t.user_id = a.user_id) > $1 '
    'limit 1', tg_table_schema, tg_table_name)
    into over using most;
  if over is not null then
    raise exception 'an account holds at most % rows in %', most, tg_table_name
      using errcode = 'P0001';
  end if;
  return null;
end
$$;
revoke all on function shelf_mates.check_rows_per_account() from public, anon, authenticated;

do $$
declare
  q record;
begin
  -- Memos: a person keeps tens. Tallies and summaries: 27 years of days.
  for q in select * from (values ('memos', 500), ('day_tallies', 40000), ('day_summary', 10000))
    as v(tbl, most)
  loop
    execute format('drop trigger if exists rows_per_account on shelf_mates.%I', q.tbl);
    execute format('create trigger rows_per_account after insert on shelf_mates.%I '
                   'referencing new table as added for each statement '
                   'execute function shelf_mates.check_rows_per_account(%L)', q.tbl, q.most);
  end loop;
end
$$;

-- A request may not hold the database for long. The REST layer applies a
-- role's settings when it takes on the role, as it does here.
alter role authenticated set statement_timeout = '8s';

-- Row-level security: a signed-in user reads and writes only their own rows.
-- (select auth.uid()) is evaluated once per statement, not once per row.
do $$
declare
  t text;
begin
  foreach t in array array['settings', 'memos', 'day_tallies', 'day_summary', 'streaks',
                          'memo_tombstones', 'tally_pushes'] loop
    execute format('alter table shelf_mates.%I enable row level security', t);
    execute format('drop policy if exists own_rows_select on shelf_mates.%I', t);
    execute format('drop policy if exists own_rows_insert on shelf_mates.%I', t);
    execute format('drop policy if exists own_rows_update on shelf_mates.%I', t);
    execute format('drop policy if exists own_rows_delete on shelf_mates.%I', t);
    execute format('create policy own_rows_select on shelf_mates.%I for select to authenticated '
                   'using ((select auth.uid()) = user_id)', t);
    execute format('create policy own_rows_insert on shelf_mates.%I for insert to authenticated '
                   'with check ((select auth.uid()) = user_id)', t);
    execute format('create policy own_rows_update on shelf_mates.%I for update to authenticated '
                   'using ((select auth.uid()) = user_id) with check ((select auth.uid()) = user_id)', t);
    execute format('create policy own_rows_delete on shelf_mates.%I for delete to authenticated '
                   'using ((select auth.uid()) = user_id)', t);
    execute format('revoke all on shelf_mates.%I from public, anon, service_role', t);
    execute format('grant select, insert, update, delete on shelf_mates.%I to authenticated', t);
  end loop;
end
$$;

-- Records kept by the functions below. Nobody reaches them through the API:
-- no grants, and row-level security on with no policies.

create table if not exists shelf_mates.accounts (
  user_id uuid primary key references auth.users (id) on delete cascade,
  first_join_at timestamptz not null default now(),
  last_join_at timestamptz not null default now()
);

-- One row per signed-in session, which is what a device holds.
create table if not exists shelf_mates.devices (
  user_id uuid not null references auth.users (id) on delete cascade,
  session_id text not null check (char_length(session_id) <= 64),
  last_seen_at timestamptz not null default now(),
  primary key (user_id, session_id)
);

create table if not exists shelf_mates.reminder_plans (
  user_id uuid primary key references auth.users (id) on delete cascade,
  items jsonb not null check (jsonb_typeof(items) = 'array'),
  updated_at timestamptz not null default now()
);

alter table shelf_mates.accounts enable row level security;
alter table shelf_mates.devices enable row level security;
alter table shelf_mates.reminder_plans enable row level security;
revoke all on shelf_mates.accounts, shelf_mates.devices, shelf_mates.reminder_plans
  from public, anon, authenticated, service_role;

-- Functions. They run as the schema's owner so that they can write the
-- records above, and therefore pin search_path and name everything in full.
-- Each acts only on the caller, taken from the verified token.

create or replace function shelf_mates."join"()
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  insert into shelf_mates.accounts (user_id) values (uid)
  on conflict (user_id) do update set last_join_at = pg_catalog.now();
end
$$;

create or replace function shelf_mates.seen()
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
  session text := coalesce(
    nullif(pg_catalog.current_setting('request.jwt.claims', true), '')::jsonb ->> 'session_id', '');
begin
  if uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  insert into shelf_mates.devices (user_id, session_id) values (uid, pg_catalog.left(session, 64))
  on conflict (user_id, session_id) do update set last_seen_at = pg_catalog.now();
end
$$;

-- Keeps the caller's latest reminder plan, replaced whole by each call. A plan
-- is a JSON array of at most 200 items {buddy, due_at, title, body}.
create or replace function shelf_mates.set_reminders(p_items jsonb)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
  members constant text[] := array['body', 'buddy', 'due_at', 'title'];
  bad_item bigint;
  problem text;
begin
  if uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  if p_items is null or pg_catalog.jsonb_typeof(p_items) <> 'array' then
    raise exception 'p_items must be a JSON array of reminders' using errcode = '22023';
  end if;
  if pg_catalog.jsonb_array_length(p_items) > 200 then
    raise exception 'a reminder plan holds at most 200 items' using errcode = '22023';
  end if;
  -- The first item that is not a PlanItem, checked in one pass. The branches
  -- of CASE run in order, so each test may rely on the ones before it.
  select v.n, v.problem into bad_item, problem
  from (
    select e.n,
      case
        when pg_catalog.jsonb_typeof(e.item) <> 'object'
          then 'must be an object of the texts buddy, due_at, title and body'
        when not (e.item ?& members)
          or (e.item - members) <> '{}'::jsonb
          or pg_catalog.jsonb_typeof(e.item -> 'buddy') <> 'string'
          or pg_catalog.jsonb_typeof(e.item -> 'due_at') <> 'string'
          or pg_catalog.jsonb_typeof(e.item -> 'title') <> 'string'
          or pg_catalog.jsonb_typeof(e.item -> 'body') <> 'string'
          then 'must be an object of the texts buddy, due_at, title and body'
        when (e.item ->> 'buddy') not in ('stretch', 'water', 'eyes', 'posture', 'clock', 'memo')
          then 'unknown buddy'
        when (e.item ->> 'due_at') !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$'
          then 'due_at must be ISO-8601 UTC text with milliseconds'
        -- The cast rejects impossible dates such as month 13.
        when (e.item ->> 'due_at')::timestamptz is null
          then 'due_at must be a real moment'
        when pg_catalog.char_length(e.item ->> 'title') > 500
          or pg_catalog.char_length(e.item ->> 'body') > 2000
          then 'title or body too long'
      end as problem
    from pg_catalog.jsonb_array_elements(p_items) with ordinality as e(item, n)
  ) as v
  where v.problem is not null
  order by v.n
  limit 1;
  if problem is not null then
    raise exception 'reminder %: %', bad_item, problem using errcode = '22023';
  end if;
  insert into shelf_mates.reminder_plans (user_id, items) values (uid, p_items)
  on conflict (user_id) do update set items = excluded.items, updated_at = pg_catalog.now();
end
$$;

revoke all on function shelf_mates."join"(), shelf_mates.seen(), shelf_mates.set_reminders(jsonb)
  from public, anon, service_role;
grant execute on function shelf_mates."join"(), shelf_mates.seen(), shelf_mates.set_reminders(jsonb)
  to authenticated;

-- ---------------------------------------------------------------- sync
-- What lets several devices of one account change it at the same time
-- without losing anything (docs/sync.md): the database's own time on every
-- change, per member of the settings row; a record of removed memos; day
-- tallies added to, never overwritten, once per push; and one number per
-- account that moves with every change, so a device can ask cheaply whether
-- anything changed. All of it is plain PL/pgSQL, rows written before it
-- existed stay as they are, and old clients keep working.

-- When each member of the settings row last changed, in the database's
-- time: {"hats": "<utc>", "buddies.water": "<utc>", "work.start": "<utc>"}.
-- Each buddy and each member of the working hours counts on its own.
alter table shelf_mates.settings add column if not exists changed_at jsonb not null default '{}';


-- One number per account that every change moves on. Written only by the
-- trigger below, read only through sync_mark().
create table if not exists shelf_mates.sync_marks (
  user_id uuid primary key references auth.users (id) on delete cascade,
  version bigint not null default 0
);
alter table shelf_mates.sync_marks enable row level security;
revoke all on shelf_mates.sync_marks from public, anon, authenticated, service_role;

-- The database's time as the app reads it back: UTC with milliseconds.
create or replace function shelf_mates.utc_text(at timestamptz)
returns text
language sql
immutable
set search_path = ''
as $$
  select pg_catalog.to_char(at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;
revoke all on function shelf_mates.utc_text(timestamptz) from public, anon, service_role;
grant execute on function shelf_mates.utc_text(timestamptz) to authenticated;

-- updated_at is the database's time of the change, whatever the device
-- sent: device clocks are often wrong.
create or replace function shelf_mates.stamp_change()
returns trigger
language plpgsql
security invoker
set search_path = ''
as $$
begin
  new.updated_at := pg_catalog.clock_timestamp();
  return new;
end
$$;

-- The settings row also notes which members changed, each buddy and each
-- member of the working hours on its own.
create or replace function shelf_mates.stamp_settings()
returns trigger
language plpgsql
security invoker
set search_path = ''
as $$
declare
  at constant timestamptz := pg_catalog.clock_timestamp();
  stamp constant jsonb := pg_catalog.to_jsonb(shelf_mates.utc_text(at));
  was jsonb := '{}';
  now_ jsonb := pg_catalog.to_jsonb(new);
  marks jsonb := '{}';
  m text;
  k text;
begin
  if tg_op = 'UPDATE' then
    was := pg_catalog.to_jsonb(old);
    marks := coalesce(old.changed_at, '{}');
  end if;
  foreach m in array array['streak_target', 'sound', 'hats'] loop
    if tg_op = 'INSERT' or (was -> m) is distinct from (now_ -> m) then
      marks := marks || pg_catalog.jsonb_build_object(m, stamp);
    end if;
  end loop;
  foreach m in array array['work', 'buddies'] loop
    if (was -> m) is distinct from (now_ -> m) then
      marks := marks || pg_catalog.jsonb_build_object(m, stamp);
      for k in
        select pg_catalog.jsonb_object_keys(v)
        from (values (was -> m), (now_ -> m)) as x(v)
        where pg_catalog.jsonb_typeof(v) = 'object'
      loop
        if (was -> m -> k) is distinct from (now_ -> m -> k) then
          marks := marks || pg_catalog.jsonb_build_object(m || '.' || k, stamp);
        end if;
      end loop;
    end if;
  end loop;
  new.changed_at := marks;
  new.updated_at := at;
  return new;
end
$$;

-- A removed memo leaves a tombstone; writing the memo again takes it away.
-- Tombstones older than the app's load window are dropped as new ones come.
create or replace function shelf_mates.note_memo_removal()
returns trigger
language plpgsql
security invoker
set search_path = ''
as $$
begin
  if tg_op = 'DELETE' then
    insert into shelf_mates.memo_tombstones as t (user_id, id, deleted_at)
    values (old.user_id, old.id, pg_catalog.clock_timestamp())
    on conflict (user_id, id) do update set deleted_at = excluded.deleted_at;
    delete from shelf_mates.memo_tombstones
    where user_id = old.user_id and deleted_at < pg_catalog.now() - interval '400 days';
    return old;
  end if;
  delete from shelf_mates.memo_tombstones where user_id = new.user_id and id = new.id;
  return new;
end
$$;

-- Every statement that changes the caller's rows moves the account's number
-- on, once. It runs after the row limits (triggers of a kind fire in name
-- order: "zz_…"), so that a statement waiting its turn at a limit holds no
-- lock on the number meanwhile. Writes made without a signed-in caller (the
-- database's owner) move nothing.
create or replace function shelf_mates.bump_sync_mark()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is not null then
    insert into shelf_mates.sync_marks as s (user_id, version) values (uid, 1)
    on conflict (user_id) do update set version = s.version + 1;
  end if;
  return null;
end
$$;
revoke all on function shelf_mates.bump_sync_mark() from public, anon, authenticated, service_role;

do $$
declare
  t text;
begin
  foreach t in array array['memos', 'streaks'] loop
    execute format('drop trigger if exists stamp_change on shelf_mates.%I', t);
    execute format('create trigger stamp_change before insert or update on shelf_mates.%I '
                   'for each row execute function shelf_mates.stamp_change()', t);
  end loop;
  drop trigger if exists stamp_change on shelf_mates.settings;
  create trigger stamp_change before insert or update on shelf_mates.settings
    for each row execute function shelf_mates.stamp_settings();
  drop trigger if exists note_removal on shelf_mates.memos;
  create trigger note_removal after insert or delete on shelf_mates.memos
    for each row execute function shelf_mates.note_memo_removal();
  foreach t in array array['settings', 'memos', 'day_tallies', 'day_summary', 'streaks'] loop
    execute format('drop trigger if exists bump_sync_mark on shelf_mates.%I', t);
    execute format('drop trigger if exists zz_sync_mark on shelf_mates.%I', t);
    execute format('create trigger zz_sync_mark after insert or update or delete '
                   'on shelf_mates.%I for each statement '
                   'execute function shelf_mates.bump_sync_mark()', t);
  end loop;
end
$$;

-- The cheap question "did anything change?": the account's number, and the
-- database's time, by which a device corrects its own clock.
create or replace function shelf_mates.sync_mark()
returns jsonb
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  return pg_catalog.jsonb_build_object(
    'version', coalesce((select s.version from shelf_mates.sync_marks s where s.user_id = uid), 0),
    'now', shelf_mates.utc_text(pg_catalog.clock_timestamp()));
end
$$;

-- Adds day tally counts: p_pushes is a list of {id, rows: [{day, buddy,
-- done, skipped}]}, the counts each push adds. A push whose id was seen
-- before adds nothing again. Answers the totals of every day named.
create or replace function shelf_mates.add_tallies(p_pushes jsonb)
returns jsonb
language plpgsql
security invoker
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
  p jsonb;
  days date[] := '{}';
begin
  if uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  if p_pushes is null or pg_catalog.jsonb_typeof(p_pushes) <> 'array'
     or pg_catalog.jsonb_array_length(p_pushes) > 100 then
    raise exception 'p_pushes must be a list of at most 100 pushes' using errcode = '22023';
  end if;
  for p in select e from pg_catalog.jsonb_array_elements(p_pushes) as x(e) loop
    if pg_catalog.jsonb_typeof(p) <> 'object'
       or pg_catalog.jsonb_typeof(p -> 'id') <> 'string'
       or pg_catalog.jsonb_typeof(p -> 'rows') <> 'array'
       or pg_catalog.jsonb_array_length(p -> 'rows') > 2000 then
      raise exception 'each push is {id, rows} with at most 2000 rows' using errcode = '22023';
    end if;
    if exists (select 1 from pg_catalog.jsonb_array_elements(p -> 'rows') as r(e)
               where pg_catalog.jsonb_typeof(r.e -> 'done') <> 'number'
                  or pg_catalog.jsonb_typeof(r.e -> 'skipped') <> 'number'
                  or (r.e ->> 'done')::numeric not between 0 and 100000
                  or (r.e ->> 'skipped')::numeric not between 0 and 100000) then
      raise exception 'push %: counts must be whole numbers from 0 to 100000', p ->> 'id'
        using errcode = '22023';
    end if;
    insert into shelf_mates.tally_pushes (user_id, id) values (uid, p ->> 'id')
    on conflict (user_id, id) do nothing;
    if found then
      insert into shelf_mates.day_tallies as t (user_id, day, buddy, done, skipped)
      select uid, (r.e ->> 'day')::date, r.e ->> 'buddy',
             pg_catalog.sum((r.e ->> 'done')::integer), pg_catalog.sum((r.e ->> 'skipped')::integer)
      from pg_catalog.jsonb_array_elements(p -> 'rows') as r(e)
      group by 2, 3
      on conflict (user_id, day, buddy)
      do update set done = t.done + excluded.done, skipped = t.skipped + excluded.skipped;
    end if;
    days := days || array(select distinct (r.e ->> 'day')::date
                          from pg_catalog.jsonb_array_elements(p -> 'rows') as r(e));
  end loop;
  -- Ids are kept for 60 days: a device retries long before.
  delete from shelf_mates.tally_pushes
  where user_id = uid and added_at < pg_catalog.now() - interval '60 days';
  return coalesce((
    select pg_catalog.jsonb_agg(pg_catalog.jsonb_build_object(
             'day', t.day, 'buddy', t.buddy, 'done', t.done, 'skipped', t.skipped)
           order by t.day, t.buddy)
    from shelf_mates.day_tallies t
    where t.user_id = uid and t.day = any (days)), '[]');
end
$$;

revoke all on function shelf_mates.stamp_change(), shelf_mates.stamp_settings(),
  shelf_mates.note_memo_removal(), shelf_mates.sync_mark(), shelf_mates.add_tallies(jsonb)
  from public, anon, service_role;
grant execute on function shelf_mates.stamp_change(), shelf_mates.stamp_settings(),
  shelf_mates.note_memo_removal(), shelf_mates.sync_mark(), shelf_mates.add_tallies(jsonb)
  to authenticated;

commit;
