#include "account/account_store.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "account/answer_limits.h"
#include "account/device_store.h"
#include "account/gather.h"
#include "base/i18n.h"
#include "base/utc_time.h"
#include "engine/catalogue.h"
#include "engine/local_time.h"

namespace sm::account {
namespace {

constexpr const char* kUnreadableData = "unreadable account data: ";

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
  for (const char* f : {"_dirty", "_base", "_edits", "_skew", "_tallies", "_refused", "_sent"})
    record.erase(f);
  return record;
}

std::vector<Json> arrayRows(const ApiResult& r) {
  std::vector<Json> out;
  if (r.body.is_array())
    for (const auto& row : r.body) out.push_back(row);
  return out;
}

}  // namespace

bool unreadableAnswer(const std::string& error) {
  return error == kUnreadableAnswer || error == kAnswerTooDeep ||
         error.rfind(kUnreadableData, 0) == 0;
}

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
  if (checkTimer_) deps_.loop.cancel(checkTimer_);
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
  record["_skew"] = skew_;
  record["_tallies"] = toJson(tallyOutbox_);
  record["_refused"] = toJson(refused_);
  Json sent = Json::object();
  for (const auto& [key, value] : unconfirmed_) sent[key] = value;
  record["_sent"] = sent;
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
  // Tally pushes whose answer never came go first: the rows read afterwards
  // then hold them, once.
  flushTallies([this, alive, done](std::string flushError) {
    if (!alive) return;
    if (!flushError.empty()) return done(std::nullopt, flushError);
    RestApi& api = deps_.api;
    std::vector<Call> first = {
        [&api](ApiCallback cb) { api.rpc("join", Json::object(), cb); },
        [&api](ApiCallback cb) { api.rpc("sync_mark", Json::object(), cb); },
    };
    gatherAll(std::move(first), [this, alive, done](std::vector<ApiResult> opened) {
      if (!alive) return;
      for (const auto& one : opened)
        if (!one.ok()) return done(std::nullopt, one.error);
      // Read before the rows: a change between the two shows at the next check.
      learnMark(opened[1].body);
      readRows(done);
    });
  });
}

void AccountStore::readRows(
    std::function<void(std::optional<AccountRows>, std::string error)> done) {
  auto alive = alive_.token();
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
      [&api, mine](ApiCallback cb) { api.select("memo_tombstones", "id,deleted_at", {mine}, cb); },
  };
  gatherAll(std::move(reads), [alive, done](std::vector<ApiResult> r) {
    if (!alive) return;
    for (const auto& one : r) {
      if (!one.ok()) return done(std::nullopt, one.error);
      if (!one.body.is_array()) return done(std::nullopt, kUnreadableAnswer);
    }
    AccountRows rows;
    rows.settings = r[0].body.empty() ? Json(nullptr) : r[0].body[0];
    rows.memos = arrayRows(r[1]);
    rows.tallies = arrayRows(r[2]);
    rows.summary = arrayRows(r[3]);
    rows.streak = r[4].body.empty() ? Json(nullptr) : r[4].body[0];
    rows.tombstones = arrayRows(r[5]);
    done(std::move(rows), "");
  });
}

void AccountStore::start(std::function<void(StartResult)> done) {
  std::optional<Json> copy = readCopy();
  copyDirty_ = copy && member(*copy, "_dirty") == true;
  if (copy) {
    edits_ = editsOf(*copy);
    if (member(*copy, "_skew").is_number_integer()) skew_ = (*copy)["_skew"].get<Millis>();
    tallyOutbox_ = tallyPushesFromJson(member(*copy, "_tallies"));
    refused_ = refusalsFromJson(member(*copy, "_refused"));
    const Json& sent = member(*copy, "_sent");
    if (sent.is_object())
      for (auto it = sent.begin(); it != sent.end(); ++it) unconfirmed_[it.key()] = it.value();
    if (!refused_.empty()) tellRefusals();
    // What the copy last synced with; tally pushes confirmed by the load
    // below are added to it.
    setBaseline(baseOf(*copy));
  }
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
      done({false, nullptr, std::string(kUnreadableData) + e.what()});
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
  reconciled_ = false;
  lastSnap_ = toSnapshot(state);
  lastSnapText_ = canonicalText(*lastSnap_);
  scheduleCheck();
  done({true, std::move(state), ""});
}

void AccountStore::merge(const std::optional<Json>& copy, const AccountRows& rows,
                         const std::function<void(StartResult)>& done) {
  const std::string today = dayKey(localDate(deps_.clock.now()));
  Json state = fromRows(rows, today);
  knownVersion_ = loadVersion_;
  if (copy && baseline_) {
    AccountSnapshot here = toSnapshot(*copy);
    AccountSnapshot base = mergeBase(toSnapshot(state));
    if (canonicalText(here) != canonicalText(base)) {
      // Changed here since the last sync: field by field with the account.
      AccountSnapshot remote = toSnapshot(state);
      AccountSnapshot merged = mergeWithAccount(base, here, edits_, rows, today);
      // Refused rows stay out of pushes while unchanged.
      for (const auto& [key, r] : refused_)
        if (key != "days") setRow(remote, key, rowOf(merged, key));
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
  deps_.askYesNo(tr(kImportQuestion), [this, alive, answered, copy, state = std::move(state),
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
  scheduleCheck();
  done({true, std::move(state), ""});
}

void AccountStore::save(const AppState& state) {
  Json record = toJson(state);
  AccountSnapshot snap = toSnapshot(record);
  std::string text = canonicalText(snap);
  if (text != lastSnapText_ || !lastState_) {
    // A change of the synced part: note when, per row, for a later merge.
    if (lastSnap_)
      for (auto& row : changedRows(*lastSnap_, snap)) edits_[row] = accountNow();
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
    // This device may have missed changes made elsewhere (it started from
    // its copy, or a push failed): merge with the account first.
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
  // A row the account refused is in the base as it was refused, so it is
  // sent again only once it changed.
  RestApi& api = deps_.api;
  std::vector<Call> calls;
  std::vector<Part> parts;

  if (canonicalJson(snap.settings) != canonicalJson(base.settings)) {
    Json row = snap.settings;
    row["user_id"] = userId_;
    row["timezone"] = deps_.timeZone;
    // The account stamps its own time; this is for one without the stamp.
    row["updated_at"] = isoUtc(accountNow());
    calls.push_back([&api, row](ApiCallback cb) { api.upsert("settings", row, cb); });
    parts.push_back({{"settings"}, {"your settings"}});
  }

  std::map<std::string, std::string> baseMemos;
  for (const auto& m : base.memos)
    if (member(m, "id").is_string()) baseMemos[m["id"].get<std::string>()] = canonicalJson(m);
  Json memoRows = Json::array();
  Part memoPart;
  std::set<std::string> kept;
  for (const auto& m : snap.memos) {
    const std::string& id = m["id"].get_ref<const std::string&>();
    kept.insert(id);
    auto it = baseMemos.find(id);
    if (it != baseMemos.end() && it->second == canonicalJson(m)) continue;
    Json row = m;
    row["user_id"] = userId_;
    row["updated_at"] = isoUtc(accountNow());
    const std::string label = "the memo “" + m.value("text", "") + "”";
    if (splitMemos_) {
      // One request each, so that the one the account refuses is known.
      calls.push_back([&api, row](ApiCallback cb) { api.upsert("memos", row, cb); });
      parts.push_back({{"memo:" + id}, {label}});
      continue;
    }
    memoRows.push_back(row);
    memoPart.keys.push_back("memo:" + id);
    memoPart.labels.push_back(label);
  }
  splitMemos_ = false;
  if (!memoRows.empty()) {
    calls.push_back([&api, memoRows](ApiCallback cb) { api.upsert("memos", memoRows, cb); });
    parts.push_back(std::move(memoPart));
  }
  std::vector<std::string> gone;
  Part gonePart;
  for (const auto& [id, text] : baseMemos)
    if (!kept.count(id)) {
      gone.push_back(id);
      gonePart.keys.push_back("memo:" + id);
      gonePart.labels.push_back("a removed memo");
    }
  if (!gone.empty()) {
    std::vector<Filter> which = {{"user_id", "eq", {userId_}}, {"id", "in", gone}};
    calls.push_back([&api, which](ApiCallback cb) { api.remove("memos", which, cb); });
    parts.push_back(std::move(gonePart));
  }

  if (baseline_) {
    // Counts are added on the account, never overwritten: what grew here
    // since the account last had this device's counts, under an id that
    // makes a repeat harmless. It is kept with the copy before it is sent.
    std::map<std::string, Json> accounted = base.days;
    addTallies(accounted, tallyOutbox_);
    Json grown = tallyGrowth(snap.days, accounted);
    if (!grown.empty()) {
      tallyOutbox_.push_back({newPushId(), std::move(grown)});
      writeSyncFields();
    }
    if (!tallyOutbox_.empty()) {
      Json args = {{"p_pushes", toJson(tallyOutbox_)}};
      calls.push_back([&api, args](ApiCallback cb) { api.rpc("add_tallies", args, cb); });
      parts.push_back({{"days"}, {"today’s tallies"}});
    }
  } else {
    // Nothing known of what the account holds: this device's days as they
    // are (an import, or a copy older than the base it keeps).
    Json tallyRows = Json::array();
    for (const auto& [day, record] : snap.days)
      for (const char* buddy : kCountedBuddies) {
        const Json& pair = member(record, buddy);
        tallyRows.push_back({{"user_id", userId_},
                             {"day", day},
                             {"buddy", buddy},
                             {"done", count(pair, 0)},
                             {"skipped", count(pair, 1)}});
      }
    if (!tallyRows.empty()) {
      calls.push_back(
          [&api, tallyRows](ApiCallback cb) { api.upsert("day_tallies", tallyRows, cb); });
      parts.push_back({{"days"}, {"today’s tallies"}});
    }
  }

  Json summaryRows = Json::array();
  Part summaryPart;
  for (const auto& day : snap.hit)
    if (!base.hit.count(day)) {
      summaryRows.push_back({{"user_id", userId_},
                             {"day", day},
                             {"target_hit", true},
                             {"best_streak", snap.streak["best"]}});
      summaryPart.keys.push_back("hit:" + day);
      summaryPart.labels.push_back("the day " + day);
    }
  if (!summaryRows.empty()) {
    calls.push_back(
        [&api, summaryRows](ApiCallback cb) { api.upsert("day_summary", summaryRows, cb); });
    parts.push_back(std::move(summaryPart));
  }

  if (canonicalJson(snap.streak) != canonicalJson(base.streak)) {
    Json row = snap.streak;
    row["user_id"] = userId_;
    row["updated_at"] = isoUtc(accountNow());
    calls.push_back([&api, row](ApiCallback cb) { api.upsert("streaks", row, cb); });
    parts.push_back({{"streak"}, {"your streak"}});
  }

  auto alive = alive_.token();
  gatherAll(std::move(calls), [this, alive, snap = std::move(snap), state,
                               parts = std::move(parts)](std::vector<ApiResult> results) {
    if (!alive) return;
    pushDone(snap, state, parts, results);
  });
}

// The account as loaded when this device may have missed changes: its own
// changes are pushed when the account brings nothing the state lacks;
// otherwise the session starts again to take the account's changes.
void AccountStore::reconcile(const AccountRows& rows, std::shared_ptr<const AppState> state) {
  if (pendingState_) state = std::move(pendingState_);
  pendingState_.reset();
  if (!baseline_) {
    // Nothing known of what the copy was made on: it wins, as before.
    reconciled_ = true;
    pushing_ = false;
    knownVersion_ = loadVersion_;
    return pushSnapshot(toSnapshot(toJson(*state)), state);
  }
  compareWithAccount(rows, state, true);
}

void AccountStore::compareWithAccount(const AccountRows& rows,
                                      std::shared_ptr<const AppState> state, bool thenPush) {
  const std::string today = dayKey(localDate(deps_.clock.now()));
  AccountSnapshot here = toSnapshot(toJson(*state));
  AccountSnapshot merged;
  try {
    merged =
        mergeWithAccount(mergeBase(toSnapshot(fromRows(rows, today))), here, edits_, rows, today);
  } catch (const std::exception& e) {
    if (!thenPush) return;
    return pushFailed(std::string(kUnreadableData) + e.what(), state, canonicalText(here));
  }
  // Days older than the engine's history never reach the state; the account
  // keeps them, which is no change to take.
  const std::string oldest = isoDate(addDays(localDate(deps_.clock.now()), -kHistoryDays));
  std::erase_if(merged.days,
                [&](const auto& d) { return d.first < oldest && !here.days.count(d.first); });
  std::erase_if(merged.hit, [&](const auto& d) { return d < oldest && !here.hit.count(d); });
  if (canonicalText(merged) == canonicalText(here)) {
    AccountSnapshot account = toSnapshot(fromRows(rows, today));
    // Refused rows stay out of pushes while unchanged.
    for (const auto& [key, r] : refused_)
      if (key != "days") setRow(account, key, rowOf(here, key));
    setBaseline(std::move(account));
    unconfirmed_.clear();
    knownVersion_ = loadVersion_;
    reconciled_ = true;
    if (thenPush) {
      pushFailures_ = 0;
      pushing_ = false;
      return pushSnapshot(std::move(here), state);
    }
    if (canonicalText(here) != baselineText_) schedulePush(kPushDelay, state, canonicalText(here));
    return;
  }
  accountMoved_ = true;
  cancelTimer();
  pendingState_.reset();
  if (thenPush) pushEnded();
  if (deps_.accountMoved) deps_.accountMoved();
}

void AccountStore::pushFailed(const std::string& error, std::shared_ptr<const AppState> state,
                              const std::string& snapText) {
  deps_.log.warn(kPushWarning, error);
  // Whatever happened on the account meanwhile is merged before the next
  // push writes anything.
  reconciled_ = false;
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
                            const std::vector<Part>& parts, const std::vector<ApiResult>& results) {
  const bool hadBaseline = baseline_.has_value();
  AccountSnapshot base = hadBaseline ? *baseline_ : AccountSnapshot{nullptr, {}, {}, {}, nullptr};
  std::string error;
  std::vector<std::string> unknown;
  std::optional<ApiResult> tallies;
  bool split = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const ApiResult& r = results[i];
    const Answer answer = meaning(r);
    if (answer == Answer::retry && error.empty()) error = r.error;
    if (part.keys == std::vector<std::string>{"days"}) {
      tallies = r;
      if (!hadBaseline && answer == Answer::accepted) base.days = snap.days;
      continue;
    }
    if (answer == Answer::retry) {
      unknown.insert(unknown.end(), part.keys.begin(), part.keys.end());
      continue;
    }
    if (answer == Answer::refused && part.keys.size() > 1) {
      // One of several refused them all: the next push sends them one by one.
      split = true;
      continue;
    }
    for (std::size_t k = 0; k < part.keys.size(); ++k) {
      const std::string& key = part.keys[k];
      if (answer == Answer::accepted) {
        if (refused_.erase(key)) tellRefusals();
      } else {
        refuse(key, part.labels[k], r.error, rowOf(base, key));
      }
      setRow(base, key, rowOf(snap, key));
    }
  }
  // Without a base, a push that did not wholly land leaves none: the next one
  // sends everything again, as the first did.
  if (hadBaseline || error.empty()) setBaseline(std::move(base));
  if (hadBaseline && tallies) talliesAnswered(*tallies);
  writeSyncFields();
  if (split) {
    splitMemos_ = true;
    if (error.empty()) {
      schedulePush(0, state, canonicalText(snap));
      return pushEnded();
    }
  }
  if (!error.empty()) {
    forgetAttempted(snap, unknown);
    return pushFailed(error, state, canonicalText(snap));
  }
  pushFailures_ = 0;
  // Clean only if the device copy still holds exactly what was sent; the
  // base moves on either way.
  if (auto copy = readCopy()) {
    bool dirty = canonicalText(toSnapshot(*copy)) != baselineText_;
    if (!dirty) edits_.clear();
    addSyncFields(*copy, dirty);
    writeCopy(*copy);
  }
  pushEnded();
  // What the other devices did meanwhile, now that this device's part is in.
  if (!parts.empty()) {
    knownVersion_.reset();
    checkSoon_ = true;
    auto alive = alive_.token();
    deps_.loop.after(0, [this, alive] {
      if (!alive) return;
      checkSoon_ = false;
      check();
    });
  }
}

// Some requests of a failed push may have landed. What they carried is
// noted: where the account holds exactly that, the next merge knows it for
// this device's own write (so a change undone meanwhile still goes), not
// another device's. Tallies need none of this: their pushes are kept and sent
// again under the same ids.
void AccountStore::forgetAttempted(const AccountSnapshot& sent,
                                   const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (key.rfind("hit:", 0) != 0) unconfirmed_[key] = rowOf(sent, key);
}

void AccountStore::flushTallies(std::function<void(std::string error)> done) {
  if (tallyOutbox_.empty()) return done("");
  auto alive = alive_.token();
  deps_.api.rpc("add_tallies", {{"p_pushes", toJson(tallyOutbox_)}},
                [this, alive, done](ApiResult r) {
                  if (!alive) return;
                  talliesAnswered(r);
                  done(meaning(r) == Answer::retry ? r.error : "");
                });
}

// The account added the pushes (or had before: their ids say so), or will
// never take them.
void AccountStore::talliesAnswered(const ApiResult& r) {
  const Answer answer = meaning(r);
  if (answer == Answer::retry) return;
  if (baseline_) {
    // Accepted: the account now holds these counts of this device. Refused:
    // they are let go, as if held, so that they are not sent for ever.
    addTallies(baseline_->days, tallyOutbox_);
    setBaseline(std::move(*baseline_));
  }
  if (answer == Answer::refused) {
    refused_["days"] = {"today’s tallies", r.error, nullptr};
    tellRefusals();
  } else if (refused_.erase("days")) {
    tellRefusals();
  }
  tallyOutbox_.clear();
  writeSyncFields();
}

void AccountStore::refuse(const std::string& key, const std::string& label,
                          const std::string& reason, const Json& prior) {
  auto it = refused_.find(key);
  // Refused again: what the account last had stays the prior.
  Json keep = it == refused_.end() ? prior : it->second.prior;
  refused_[key] = {label, reason, keep};
  deps_.log.warn("Shelf Mates: the account refused " + label, reason);
  tellRefusals();
}

void AccountStore::tellRefusals() {
  if (deps_.syncProblem) deps_.syncProblem(refusalText(refused_));
}

AccountSnapshot AccountStore::mergeBase(const AccountSnapshot& remote) const {
  Refusals rows = refused_;
  rows.erase("days");
  AccountSnapshot base = withPriors(*baseline_, rows);
  for (const auto& [key, value] : unconfirmed_) {
    const Json there = rowOf(remote, key);
    if (key != "settings") {
      if (canonicalJson(there) == canonicalJson(value)) setRow(base, key, value);
      continue;
    }
    // The settings member by member: a push may have landed before another
    // device changed one member.
    if (!value.is_object() || !there.is_object()) continue;
    if (!base.settings.is_object()) base.settings = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      if (canonicalJson(member(there, it.key().c_str())) == canonicalJson(it.value()))
        base.settings[it.key()] = it.value();
  }
  return base;
}

void AccountStore::writeSyncFields() {
  if (auto copy = readCopy()) {
    addSyncFields(*copy, member(*copy, "_dirty") == true);
    writeCopy(*copy);
  }
}

void AccountStore::learnMark(const Json& mark) {
  const Json& now = member(mark, "now");
  if (now.is_string()) {
    const Millis at = parseIsoUtc(now.get<std::string>());
    if (at > 0) skew_ = at - deps_.clock.now();
  }
  const Json& version = member(mark, "version");
  loadVersion_ = version.is_number_integer() ? version.get<long long>() : -1;
}

void AccountStore::scheduleCheck() {
  if (checkTimer_) deps_.loop.cancel(checkTimer_);
  checkTimer_ = deps_.loop.after(deps_.checkEvery, [this] {
    checkTimer_ = 0;
    checkNow(true);
  });
}

void AccountStore::check() { checkNow(false); }

void AccountStore::checkNow(bool periodic) {
  scheduleCheck();
  if (checking_ || pushing_ || accountMoved_ || !lastState_ || !baseline_) return;
  // A change of this device waits to be pushed: the push checks afterwards.
  // After failures the push's own retry, ever later, asks the account; only
  // the host's word that the network is back brings it forward.
  if (pushTimer_ && (pushFailures_ == 0 || periodic)) return;
  checking_ = true;
  auto alive = alive_.token();
  deps_.api.rpc("sync_mark", Json::object(), [this, alive](ApiResult mark) {
    if (!alive) return;
    if (!mark.ok() || pushing_ || accountMoved_) {
      checking_ = false;
      return;
    }
    learnMark(mark.body);
    if (pushFailures_ > 0 || !reconciled_) {
      // The account answers again: the waiting push merges and runs now.
      checking_ = false;
      auto state = timerState_ ? timerState_ : lastState_;
      cancelTimer();
      return pushSnapshot(toSnapshot(toJson(*state)), state);
    }
    if (knownVersion_ && loadVersion_ >= 0 && *knownVersion_ == loadVersion_) {
      checking_ = false;
      return;
    }
    loadRows([this, alive](std::optional<AccountRows> rows, std::string) {
      if (!alive) return;
      checking_ = false;
      if (!rows || pushing_ || pushTimer_ || accountMoved_ || !baseline_ || !lastState_) return;
      compareWithAccount(*rows, lastState_, false);
    });
  });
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
      // Rows the account refused are not changes made elsewhere.
      AccountSnapshot there = toSnapshot(current);
      done(compareKey(there, today) != compareKey(mergeBase(there), today));
    } catch (const std::exception&) {
      done(false);
    }
  });
}

}  // namespace sm::account
