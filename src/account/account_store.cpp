#include "account/account_store.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "account/device_store.h"
#include "account/gather.h"
#include "engine/catalogue.h"
#include "engine/local_time.h"

namespace sm::account {
namespace {

std::string dumpRecord(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseObject(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// A count as the account stores it: a whole number, never below zero.
long long count(const Json& pair, std::size_t i) {
  if (!pair.is_array() || pair.size() <= i || !pair[i].is_number()) return 0;
  double d = pair[i].get<double>();
  if (!std::isfinite(d) || d <= 0) return 0;
  return std::llround(std::min(d, 2147483647.0));
}

// The snapshot the copy last synced with: its `_base`; for a copy written
// before bases were kept, its own snapshot when it was clean; else unknown.
std::optional<AccountSnapshot> baseOf(const Json& copy) {
  const Json& base = member(copy, "_base");
  if (base.is_object()) return snapshotFromJson(base);
  if (member(copy, "_dirty") != true) return toSnapshot(copy);
  return std::nullopt;
}

EditTimes editsOf(const Json& copy) {
  EditTimes out;
  const Json& edits = member(copy, "_edits");
  if (edits.is_object())
    for (auto it = edits.begin(); it != edits.end(); ++it)
      if (it.value().is_number_integer()) out[it.key()] = it.value().get<Millis>();
  return out;
}

Json withoutSyncFields(Json record) {
  for (const char* f : {"_dirty", "_base", "_edits"}) record.erase(f);
  return record;
}

std::vector<Json> arrayRows(const ApiResult& r) {
  std::vector<Json> out;
  if (r.body.is_array())
    for (const auto& row : r.body) out.push_back(row);
  return out;
}

}  // namespace

Millis pushRetryDelay(int failures, double spread) {
  if (failures <= 1) return kPushRetry;
  double wait = static_cast<double>(kPushRetry) * std::pow(2.0, std::min(failures - 1, 10));
  wait *= 1.0 + std::clamp(spread, 0.0, 1.0) / 4;
  return static_cast<Millis>(std::min(wait, static_cast<double>(kPushRetryMax)));
}

AccountStore::AccountStore(std::string userId, AccountStoreDeps deps)
    : userId_(std::move(userId)), deps_(std::move(deps)) {}

AccountStore::~AccountStore() {
  flush();
  if (copyTimer_) deps_.loop.cancel(copyTimer_);
  cancelTimer();
  if (graceTimer_) deps_.loop.cancel(graceTimer_);
}

void AccountStore::setBaseline(std::optional<AccountSnapshot> baseline) {
  baseline_ = std::move(baseline);
  baselineText_ = baseline_ ? canonicalText(*baseline_) : "";
  baselineJson_ = baseline_ ? toJson(*baseline_) : Json();
}

void AccountStore::addSyncFields(Json& record, bool dirty) const {
  record["_dirty"] = dirty;
  if (baseline_)
    record["_base"] = baselineJson_;
  else
    record.erase("_base");
  Json edits = Json::object();
  for (const auto& [row, at] : edits_) edits[row] = at;
  record["_edits"] = edits;
}

std::string AccountStore::todayIso() const { return isoDate(localDate(deps_.clock.now())); }

// The UTC calendar date of the moment 400 local calendar days ago, same time
// of day.
std::string AccountStore::loadCutoff() const {
  Millis now = deps_.clock.now();
  LocalDate back = addDays(localDate(now), -kLoadDays);
  int minute = minuteOfDay(now);
  Millis withinMinute = ((now % 60000) + 60000) % 60000;
  return isoUtc(atLocal(back, minute / 60, minute % 60) + withinMinute).substr(0, 10);
}

std::optional<Json> AccountStore::readCopy() {
  if (heldCopy_) return heldCopy_;
  return parseObject(deps_.userStore.get(deviceCopyKey(userId_)));
}

void AccountStore::writeCopy(const Json& record) {
  heldCopy_.reset();
  if (copyTimer_) deps_.loop.cancel(copyTimer_);
  copyTimer_ = 0;
  if (deps_.userStore.put(deviceCopyKey(userId_), dumpRecord(record))) {
    copyDirty_ = member(record, "_dirty") == true;
    if (copyFailing_) {
      copyFailing_ = false;
      if (deps_.copyProblem) deps_.copyProblem(false);
    }
    return;
  }
  // What is on the disk stays as it was (each write is one transaction); the
  // newest record waits here and is tried again by the next save or a timer.
  heldCopy_ = record;
  copyTimer_ = deps_.loop.after(kCopyRetry, [this] {
    copyTimer_ = 0;
    flush();
  });
  if (!copyFailing_) {
    copyFailing_ = true;
    deps_.log.warn(kCopyWarning, "the device store refused the write");
    if (deps_.copyProblem) deps_.copyProblem(true);
  }
}

void AccountStore::flush() {
  if (!heldCopy_) return;
  Json record = std::move(*heldCopy_);
  writeCopy(record);
}

void AccountStore::loadRows(
    std::function<void(std::optional<AccountRows>, std::string error)> done) {
  auto alive = alive_.token();
  deps_.api.rpc("join", Json::object(), [this, alive, done](ApiResult joined) {
    if (!alive) return;
    if (!joined.ok()) return done(std::nullopt, joined.error);
    Filter mine{"user_id", "eq", {userId_}};
    Filter recent{"day", "gte", {loadCutoff()}};
    RestApi& api = deps_.api;
    std::vector<Call> reads = {
        [&api, mine](ApiCallback cb) { api.select("settings", "*", {mine}, cb); },
        [&api, mine](ApiCallback cb) { api.select("memos", "*", {mine}, cb); },
        [&api, mine, recent](ApiCallback cb) {
          api.select("day_tallies", "day,buddy,done,skipped", {mine, recent}, cb);
        },
        [&api, mine, recent](ApiCallback cb) {
          api.select("day_summary", "day,target_hit", {mine, recent}, cb);
        },
        [&api, mine](ApiCallback cb) { api.select("streaks", "*", {mine}, cb); },
    };
    gatherAll(std::move(reads), [alive, done](std::vector<ApiResult> r) {
      if (!alive) return;
      for (const auto& one : r) {
        if (!one.ok()) return done(std::nullopt, one.error);
        if (!one.body.is_array()) return done(std::nullopt, "unexpected answer from the account");
      }
      AccountRows rows;
      rows.settings = r[0].body.empty() ? Json(nullptr) : r[0].body[0];
      rows.memos = arrayRows(r[1]);
      rows.tallies = arrayRows(r[2]);
      rows.summary = arrayRows(r[3]);
      rows.streak = r[4].body.empty() ? Json(nullptr) : r[4].body[0];
      done(std::move(rows), "");
    });
  });
}

void AccountStore::start(std::function<void(StartResult)> done) {
  std::optional<Json> copy = readCopy();
  copyDirty_ = copy && member(*copy, "_dirty") == true;
  if (copy) edits_ = editsOf(*copy);
  auto alive = alive_.token();
  auto answered = std::make_shared<bool>(false);
  // A hanging network must not keep the buddies behind the gate.
  if (copy && deps_.startGrace > 0)
    graceTimer_ = deps_.loop.after(deps_.startGrace, [this, copy, done, answered] {
      graceTimer_ = 0;
      if (*answered) return;
      *answered = true;
      startOffline(*copy, "the account did not answer in time", done);
    });
  loadRows([this, alive, copy, done, answered](std::optional<AccountRows> rows, std::string error) {
    if (!alive) return;
    if (*answered) {
      // Late: the engine already runs from the copy. Merge now if nothing
      // else is under way.
      if (rows && !reconciled_ && !pushing_ && lastState_) {
        cancelTimer();
        pushing_ = true;
        reconcile(*rows, lastState_);
      }
      return;
    }
    *answered = true;
    if (graceTimer_) deps_.loop.cancel(graceTimer_);
    graceTimer_ = 0;
    if (!rows) {
      if (!copy) return done({false, nullptr, error});
      return startOffline(*copy, error, done);
    }
    try {
      merge(copy, *rows, done);
    } catch (const std::exception& e) {
      done({false, nullptr, std::string("unreadable account data: ") + e.what()});
    }
  });
}

// The copy alone, with the snapshot it last synced with as the baseline, so
// that only what the person changes counts as unsent. The first push merges
// the account first (reconcile).
void AccountStore::startOffline(const Json& copy, const std::string& error,
                                const std::function<void(StartResult)>& done) {
  deps_.log.warn(kOfflineWarning, error);
  Json state = withoutSyncFields(copy);
  setBaseline(baseOf(copy));
  reconciled_ = false;
  lastSnap_ = toSnapshot(state);
  lastSnapText_ = canonicalText(*lastSnap_);
  done({true, std::move(state), ""});
}

void AccountStore::merge(const std::optional<Json>& copy, const AccountRows& rows,
                         const std::function<void(StartResult)>& done) {
  const std::string today = dayKey(localDate(deps_.clock.now()));
  Json state = fromRows(rows, today);
  std::optional<AccountSnapshot> base = copy ? baseOf(*copy) : std::nullopt;
  if (copy && base) {
    AccountSnapshot here = toSnapshot(*copy);
    if (canonicalText(here) != canonicalText(*base)) {
      // Changed here since the last sync: field by field with the account.
      AccountSnapshot remote = toSnapshot(state);
      AccountSnapshot merged = mergeWithAccount(*base, here, edits_, rows, today);
      return finishStart(copy, fromRows(rowsOf(merged), today), false, std::move(remote), done);
    }
  } else if (copy && member(*copy, "_dirty") == true) {
    // Unsent changes with no record of what they were made on (a copy from
    // before bases were kept): they win over the account.
    for (const char* f : kSyncedFields)
      if (copy->contains(f)) state[f] = (*copy)[f];
    return finishStart(copy, std::move(state), false, std::nullopt, done);
  }
  std::optional<Json> legacy;
  if (isEmptyAccount(rows)) legacy = parseObject(deps_.machineStore.get(kLegacyKey));
  if (!legacy || !deps_.askYesNo) {
    AccountSnapshot snap = toSnapshot(state);
    return finishStart(copy, std::move(state), false, std::move(snap), done);
  }
  // The start waits for the answer; only the first answer counts.
  auto answered = std::make_shared<bool>(false);
  auto alive = alive_.token();
  deps_.askYesNo(kImportQuestion, [this, alive, answered, copy, state = std::move(state),
                                   legacy = std::move(*legacy), done](bool yes) mutable {
    if (!alive || *answered) return;
    *answered = true;
    std::optional<AccountSnapshot> base;
    if (!yes) base = toSnapshot(state);
    finishStart(copy, yes ? std::move(legacy) : std::move(state), yes, std::move(base), done);
  });
}

void AccountStore::finishStart(const std::optional<Json>& copy, Json state, bool imported,
                               std::optional<AccountSnapshot> baseline,
                               const std::function<void(StartResult)>& done) {
  if (copy) {
    for (const char* f : kDeviceFields)
      if (copy->contains(f)) state[f] = (*copy)[f];
    if (!state["b"].is_object()) state["b"] = Json::object();
    const Json& cb = member(*copy, "b");
    if (cb.is_object())
      for (auto it = cb.begin(); it != cb.end(); ++it)
        if (it.value().is_object() && it.value().contains("next") &&
            state["b"].contains(it.key()) && state["b"][it.key()].is_object())
          state["b"][it.key()]["next"] = it.value()["next"];
    if (copy->contains("front")) state["front"] = (*copy)["front"];
  }
  setBaseline(std::move(baseline));
  lastSnap_ = toSnapshot(state);
  lastSnapText_ = canonicalText(*lastSnap_);
  if (imported) deps_.machineStore.move(kLegacyKey, kLegacyImportedKey);
  done({true, std::move(state), ""});
}

void AccountStore::save(const AppState& state) {
  Json record = toJson(state);
  AccountSnapshot snap = toSnapshot(record);
  std::string text = canonicalText(snap);
  if (text != lastSnapText_ || !lastState_) {
    // A change of the synced part: note when, per row, for a later merge.
    if (lastSnap_)
      for (auto& row : changedRows(*lastSnap_, snap)) edits_[row] = deps_.clock.now();
    lastSnap_ = std::move(snap);
    lastSnapText_ = text;
    lastState_ = std::make_shared<AppState>(state);
  }
  bool changed = !baseline_ || text != baselineText_;
  addSyncFields(record, changed || copyDirty_.value_or(false));
  writeCopy(record);
  if (accountMoved_) return;  // pushes wait for the start that merges
  // A save that brings nothing new for the account (a countdown, the focus
  // state) leaves a waiting push where it is: restarting the delay each time
  // would hold a change back for as long as such saves keep coming.
  if (pushTimer_ != 0 && text == timerSnapText_) return;
  if (!reconciled_ && !pushing_ && !pushTimer_) {
    // Not merged with the account yet: the push does that first.
    schedulePush(kPushDelay, std::make_shared<AppState>(state), text);
    return;
  }
  if (changed) {
    schedulePush(kPushDelay, std::make_shared<AppState>(state), text);
  } else if (pushTimer_ != 0) {
    // A change undone before its push: the waiting push sends this state.
    timerState_ = std::make_shared<AppState>(state);
    timerSnapText_ = text;
  }
}

void AccountStore::cancelTimer() {
  if (pushTimer_) deps_.loop.cancel(pushTimer_);
  pushTimer_ = 0;
  timerSnapText_.clear();
  timerState_.reset();
}

void AccountStore::schedulePush(Millis delay, std::shared_ptr<const AppState> state,
                                std::string snapText) {
  cancelTimer();
  timerState_ = std::move(state);
  timerSnapText_ = std::move(snapText);
  pushTimer_ = deps_.loop.after(delay, [this] {
    auto state = std::move(timerState_);
    pushTimer_ = 0;
    cancelTimer();
    pushSnapshot(toSnapshot(toJson(*state)), state);
  });
}

void AccountStore::push(const AppState& state) {
  auto copy = std::make_shared<AppState>(state);
  pushSnapshot(toSnapshot(toJson(*copy)), copy);
}

void AccountStore::pushSnapshot(AccountSnapshot snap, std::shared_ptr<const AppState> state) {
  if (pushing_) {
    pendingState_ = state;
    return;
  }
  if (accountMoved_) return;
  pushing_ = true;
  if (!reconciled_) {
    auto alive = alive_.token();
    std::string text = canonicalText(snap);
    loadRows([this, alive, state, text](std::optional<AccountRows> rows, std::string error) {
      if (!alive) return;
      if (!rows) return pushFailed(error, state, text);
      reconcile(*rows, state);
    });
    return;
  }
  AccountSnapshot empty{nullptr, {}, {}, {}, nullptr};
  const AccountSnapshot& base = baseline_ ? *baseline_ : empty;
  const std::string now = isoUtc(deps_.clock.now());
  RestApi& api = deps_.api;
  std::vector<Call> calls;
  Attempt attempt;

  if (canonicalJson(snap.settings) != canonicalJson(base.settings)) {
    Json row = snap.settings;
    row["user_id"] = userId_;
    row["timezone"] = deps_.timeZone;
    row["updated_at"] = now;
    calls.push_back([&api, row](ApiCallback cb) { api.upsert("settings", row, cb); });
    attempt.settings = true;
  }

  std::map<std::string, std::string> baseMemos;
  for (const auto& m : base.memos) baseMemos[m["id"].get<std::string>()] = canonicalJson(m);
  Json memoRows = Json::array();
  std::set<std::string> kept;
  for (const auto& m : snap.memos) {
    const std::string& id = m["id"].get_ref<const std::string&>();
    kept.insert(id);
    auto it = baseMemos.find(id);
    if (it != baseMemos.end() && it->second == canonicalJson(m)) continue;
    Json row = m;
    row["user_id"] = userId_;
    row["updated_at"] = now;
    memoRows.push_back(row);
    attempt.memos.push_back(id);
  }
  if (!memoRows.empty())
    calls.push_back([&api, memoRows](ApiCallback cb) { api.upsert("memos", memoRows, cb); });
  std::vector<std::string> gone;
  for (const auto& [id, text] : baseMemos)
    if (!kept.count(id)) gone.push_back(id);
  attempt.memos.insert(attempt.memos.end(), gone.begin(), gone.end());
  if (!gone.empty()) {
    std::vector<Filter> which = {{"user_id", "eq", {userId_}}, {"id", "in", gone}};
    calls.push_back([&api, which](ApiCallback cb) { api.remove("memos", which, cb); });
  }

  Json tallyRows = Json::array();
  for (const auto& [day, record] : snap.days) {
    auto it = base.days.find(day);
    if (it != base.days.end() && canonicalJson(it->second) == canonicalJson(record)) continue;
    attempt.days.push_back(day);
    // All four counted buddies, so the account's day matches this one whole.
    for (const char* buddy : kCountedBuddies) {
      const Json& pair = member(record, buddy);
      tallyRows.push_back({{"user_id", userId_},
                           {"day", day},
                           {"buddy", buddy},
                           {"done", count(pair, 0)},
                           {"skipped", count(pair, 1)}});
    }
  }
  if (!tallyRows.empty())
    calls.push_back(
        [&api, tallyRows](ApiCallback cb) { api.upsert("day_tallies", tallyRows, cb); });

  Json summaryRows = Json::array();
  for (const auto& day : snap.hit)
    if (!base.hit.count(day))
      summaryRows.push_back({{"user_id", userId_},
                             {"day", day},
                             {"target_hit", true},
                             {"best_streak", snap.streak["best"]}});
  if (!summaryRows.empty())
    calls.push_back(
        [&api, summaryRows](ApiCallback cb) { api.upsert("day_summary", summaryRows, cb); });

  if (canonicalJson(snap.streak) != canonicalJson(base.streak)) {
    Json row = snap.streak;
    row["user_id"] = userId_;
    row["updated_at"] = now;
    calls.push_back([&api, row](ApiCallback cb) { api.upsert("streaks", row, cb); });
    attempt.streak = true;
  }

  auto alive = alive_.token();
  gatherAll(std::move(calls), [this, alive, snap = std::move(snap), state,
                               attempt = std::move(attempt)](std::vector<ApiResult> results) {
    if (!alive) return;
    pushDone(snap, state, attempt, firstError(results));
  });
}

// The account as it is now, against the snapshot the copy last synced with
// and the running state. When the account brings nothing the state lacks,
// the state's own changes are pushed as usual; otherwise the session must
// start again to take the account's changes (accountMoved).
void AccountStore::reconcile(const AccountRows& rows, std::shared_ptr<const AppState> state) {
  if (pendingState_) state = std::move(pendingState_);
  pendingState_.reset();
  if (!baseline_) {
    // Nothing known of what the copy was made on: it wins, as before.
    reconciled_ = true;
    pushing_ = false;
    return pushSnapshot(toSnapshot(toJson(*state)), state);
  }
  const std::string today = dayKey(localDate(deps_.clock.now()));
  AccountSnapshot here = toSnapshot(toJson(*state));
  AccountSnapshot merged;
  try {
    merged = mergeWithAccount(*baseline_, here, edits_, rows, today);
  } catch (const std::exception& e) {
    return pushFailed(std::string("unreadable account data: ") + e.what(), state,
                      canonicalText(here));
  }
  pushFailures_ = 0;
  // Days older than the engine's history never reach the state; the account
  // keeps them, which is no change to take.
  const std::string oldest = isoDate(addDays(localDate(deps_.clock.now()), -kHistoryDays));
  std::erase_if(merged.days,
                [&](const auto& d) { return d.first < oldest && !here.days.count(d.first); });
  std::erase_if(merged.hit, [&](const auto& d) { return d < oldest && !here.hit.count(d); });
  if (canonicalText(merged) == canonicalText(here)) {
    setBaseline(toSnapshot(fromRows(rows, today)));
    reconciled_ = true;
    pushing_ = false;
    return pushSnapshot(std::move(here), state);
  }
  accountMoved_ = true;
  cancelTimer();
  pendingState_.reset();
  pushEnded();
  if (deps_.accountMoved) deps_.accountMoved();
}

void AccountStore::pushFailed(const std::string& error, std::shared_ptr<const AppState> state,
                              const std::string& snapText) {
  deps_.log.warn(kPushWarning, error);
  // Spread so that devices sharing an outage do not come back in step.
  double spread = 0;
  if (deps_.retrySpread) {
    spread = deps_.retrySpread();
  } else {
    static thread_local std::minstd_rand rng{std::random_device{}()};
    spread = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  }
  schedulePush(pushRetryDelay(++pushFailures_, spread), state, snapText);
  pushEnded();
}

// The push (or merge) that ran is over: a push asked for meanwhile runs now,
// else whoever waits for the store to be idle is told.
void AccountStore::pushEnded() {
  pushing_ = false;
  if (pendingState_) {
    auto next = std::move(pendingState_);
    pendingState_.reset();
    pushSnapshot(toSnapshot(toJson(*next)), next);
    return;
  }
  auto waiters = std::move(idleWaiters_);
  idleWaiters_.clear();
  for (auto& w : waiters) w();
}

void AccountStore::pushDone(const AccountSnapshot& snap, std::shared_ptr<const AppState> state,
                            const Attempt& attempt, const std::string& error) {
  if (!error.empty()) {
    forgetAttempted(attempt);
    return pushFailed(error, state, canonicalText(snap));
  }
  pushFailures_ = 0;
  setBaseline(snap);
  // Clean only if the device copy still holds exactly what was sent; the
  // base moves on either way.
  if (auto copy = readCopy()) {
    bool dirty = canonicalText(toSnapshot(*copy)) != baselineText_;
    if (!dirty) edits_.clear();
    addSyncFields(*copy, dirty);
    writeCopy(*copy);
  }
  pushEnded();
}

// Some requests of a failed push may have landed: what they carried is no
// longer known to be the account's, so the next push sends it again whatever
// the state holds then (even a change undone meanwhile).
void AccountStore::forgetAttempted(const Attempt& attempt) {
  if (!baseline_) return;
  const Json unknown = "unconfirmed";
  if (attempt.settings) baseline_->settings = unknown;
  if (attempt.streak) baseline_->streak = unknown;
  for (const auto& day : attempt.days) baseline_->days[day] = unknown;
  for (const auto& id : attempt.memos) {
    Json marker = {{"id", id}, {"unconfirmed", true}};
    auto& memos = baseline_->memos;
    auto it = std::find_if(memos.begin(), memos.end(),
                           [&](const Json& m) { return m["id"].get<std::string>() == id; });
    if (it == memos.end())
      memos.push_back(marker);
    else
      *it = marker;
  }
  baselineText_ = canonicalText(*baseline_);
  baselineJson_ = toJson(*baseline_);
}

void AccountStore::whenIdle(std::function<void()> done) {
  if (!pushing_ && !pendingState_)
    done();
  else
    idleWaiters_.push_back(std::move(done));
}

void AccountStore::changedElsewhere(const AppState& state, std::function<void(bool)> done) {
  if (accountMoved_) return done(true);
  if (pushTimer_ || pushing_ || !baseline_) return done(false);
  Json current = toJson(state);
  auto alive = alive_.token();
  loadRows([this, alive, current = std::move(current), done](std::optional<AccountRows> rows,
                                                             std::string) mutable {
    if (!alive) return;
    if (!rows || !baseline_) return done(false);
    try {
      Json remote = fromRows(*rows, dayKey(localDate(deps_.clock.now())));
      for (auto it = remote.begin(); it != remote.end(); ++it) current[it.key()] = it.value();
      std::string today = todayIso();
      done(compareKey(toSnapshot(current), today) != compareKey(*baseline_, today));
    } catch (const std::exception&) {
      done(false);
    }
  });
}

}  // namespace sm::account
