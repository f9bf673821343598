#pragma once
// The user's state in two places: the device copy, rewritten on every save
// and read first at start, and the account's rows, written a short while
// after each change with only the rows that differ, one push at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/kv_store.h"
#include "account/merge.h"
#include "account/rest_api.h"
#include "account/snapshot.h"
#include "account/sync_rules.h"
#include "base/clock.h"
#include "base/i18n.h"
#include "base/lifetime.h"
#include "base/log.h"
#include "engine/state.h"

namespace sm::account {

inline constexpr Millis kPushDelay = 1500;
// A failed push is retried after kPushRetry, then ever later (doubling, with
// some random spread so that devices do not retry in step) up to
// kPushRetryMax.
inline constexpr Millis kPushRetry = 15000;
inline constexpr Millis kPushRetryMax = 300000;
// The wait after the `failures`-th failed push in a row: kPushRetry after the
// first, then doubling, stretched by 1 + spread / 4 (spread in [0, 1]), at
// most kPushRetryMax.
Millis pushRetryDelay(int failures, double spread);
// With a device copy, the start waits this long for the account, then goes on
// from the copy and merges the account when it answers.
inline constexpr Millis kStartGrace = 1500;
inline constexpr int kLoadDays = 400;
// While running, the account is asked this often whether anything changed
// elsewhere (one small read when nothing did), and whether the network is
// back after failed pushes.
inline constexpr Millis kCheckEvery = 180000;
// The days of history the engine keeps in the state (older days stay on the
// account only).
inline constexpr int kHistoryDays = 60;

inline constexpr const char* kOfflineWarning = "Shelf Mates: offline, using this device's copy";
inline constexpr const char* kPushWarning =
    "Shelf Mates: could not save to your account yet, will retry";
inline constexpr const char* kImportQuestion =
    N_("We found Shelf Mates settings, memos and streaks saved in this browser. Bring them into "
       "your account?");

// Asks the user a yes/no question; the answer must come exactly once
// (dismissing counts as no). The start waits for it.
using AskYesNo = std::function<void(const std::string& question, std::function<void(bool)> answer)>;

struct AccountStoreDeps {
  RestApi& api;
  KvStore& userStore;     // this account's database
  KvStore& machineStore;  // machine-wide keys (the legacy record)
  const Clock& clock;
  EventLoop& loop;
  Logger& log;
  AskYesNo askYesNo;     // unset: every question is answered no
  std::string timeZone;  // IANA name sent with the settings row
  // 0: the start waits for the account however long it takes.
  Millis startGrace = kStartGrace;
  // After a start from the device copy alone, the account turned out to hold
  // changes made elsewhere that the running state lacks: start again (the
  // new start merges them). Pushes wait until then.
  std::function<void()> accountMoved;
  // The device copy could not be written (true: a full disk, a read-only
  // folder) or can be again (false). Writing is retried meanwhile.
  std::function<void(bool failing)> copyProblem;
  // Rows the account refused, said where the person looks; empty once none
  // are refused any more.
  std::function<void(const std::string& text)> syncProblem;
  // How often the running store asks the account whether it changed.
  Millis checkEvery = kCheckEvery;
  // The spread of each retry (see pushRetryDelay), in [0, 1]; unset: random.
  std::function<double()> retrySpread{};
};

// Said where the person looks (Settings, the tray) while the copy fails.
inline constexpr const char* kCopyProblemText =
    N_("Can’t save on this computer: its disk is full or read-only. Still trying…");
inline constexpr const char* kCopyWarning = "Shelf Mates: could not write this device's copy";
inline constexpr Millis kCopyRetry = 30000;
// Why a load failed when the account answered in a form this program does
// not know (the gate says so rather than blaming the connection).
inline constexpr const char* kUnreadableAnswer = "the account answered something unreadable";
// Whether a failure is of that kind (not of the connection).
bool unreadableAnswer(const std::string& error);

struct StartResult {
  bool ok = false;
  Json state;         // the record the engine is created from
  std::string error;  // why the start failed
};

class AccountStore {
 public:
  AccountStore(std::string userId, AccountStoreDeps deps);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  void start(std::function<void(StartResult)> done);
  void save(const AppState& state);
  void push(const AppState& state);
  // Answers true when the account holds changes made on another device;
  // false on any failure.
  void changedElsewhere(const AppState& state, std::function<void(bool)> done);
  // Asks the account whether it changed elsewhere, and takes the changes
  // (accountMoved) when it did; a waiting retry runs at once when the account
  // answers. Runs by itself every kCheckEvery and after each push; the host
  // also calls it when the network is back.
  void check();
  // Calls `done` once no push is running or waiting to run now (at once when
  // idle). For quitting: push, then wait for this.
  void whenIdle(std::function<void()> done);
  // Writes a device copy still held back by a failed write. Before quitting;
  // the destructor does it too.
  void flush();

  // The one read path: `join`, then the five tables.
  void loadRows(std::function<void(std::optional<AccountRows>, std::string error)> done);

  bool hasBaseline() const { return baseline_.has_value(); }
  // Started from the device copy alone and not yet merged with the account.
  bool offline() const { return !reconciled_; }
  bool accountMoved() const { return accountMoved_; }
  bool copyFailing() const { return copyFailing_; }
  bool pushScheduled() const { return pushTimer_ != 0; }
  bool pushing() const { return pushing_; }
  // Asking the account whether it changed, or about to after a push.
  bool checking() const { return checking_ || checkSoon_; }
  // This device's clock corrected to the account's.
  Millis accountNow() const { return deps_.clock.now() + skew_; }
  const Refusals& refused() const { return refused_; }

 private:
  // One request of a push and the rows it carries (keys as in Refusals;
  // "days" for the tally pushes).
  struct Part {
    std::vector<std::string> keys;
    std::vector<std::string> labels;
  };
  void readRows(std::function<void(std::optional<AccountRows>, std::string error)> done);
  void merge(const std::optional<Json>& copy, const AccountRows& rows,
             const std::function<void(StartResult)>& done);
  void startOffline(const Json& copy, const std::string& error,
                    const std::function<void(StartResult)>& done);
  void finishStart(const std::optional<Json>& copy, Json state, bool imported,
                   std::optional<AccountSnapshot> baseline,
                   const std::function<void(StartResult)>& done);
  void setBaseline(std::optional<AccountSnapshot> baseline);
  // The account as loaded after a start from the copy alone.
  void reconcile(const AccountRows& rows, std::shared_ptr<const AppState> state);
  void pushFailed(const std::string& error, std::shared_ptr<const AppState> state,
                  const std::string& snapText);
  void pushEnded();
  // The record as written: the state plus `_dirty`, `_base` and `_edits`.
  void addSyncFields(Json& record, bool dirty) const;
  void pushSnapshot(AccountSnapshot snap, std::shared_ptr<const AppState> state);
  void pushDone(const AccountSnapshot& snap, std::shared_ptr<const AppState> state,
                const std::vector<Part>& parts, const std::vector<ApiResult>& results);
  void forgetAttempted(const AccountSnapshot& sent, const std::vector<std::string>& keys);
  // Sends the tally pushes not yet confirmed; "" when there are none left.
  void flushTallies(std::function<void(std::string error)> done);
  void talliesAnswered(const ApiResult& r);
  void refuse(const std::string& key, const std::string& label, const std::string& reason,
              const Json& content);
  void tellRefusals();
  // The account as just loaded, against the running state: nothing to take
  // (the base moves to the account's, this device's own changes are pushed)
  // or changes to take (accountMoved).
  void compareWithAccount(const AccountRows& rows, std::shared_ptr<const AppState> state,
                          bool thenPush);
  void learnMark(const Json& mark);
  // `periodic`: the timer's, which leaves a failed push to its own retry.
  void checkNow(bool periodic);
  void scheduleCheck();
  // The base a merge with `remote` compares with: refused rows as they were
  // before; rows of a failed push that the account holds as sent, as sent.
  AccountSnapshot mergeBase(const AccountSnapshot& remote) const;
  void writeSyncFields();
  void schedulePush(Millis delay, std::shared_ptr<const AppState> state, std::string snapText);
  void cancelTimer();
  std::optional<Json> readCopy();
  void writeCopy(const Json& record);
  std::string todayIso() const;
  std::string loadCutoff() const;

  std::string userId_;
  AccountStoreDeps deps_;
  std::optional<AccountSnapshot> baseline_;
  std::string baselineText_;
  Json baselineJson_;                        // as kept in the copy (`_base`)
  EditTimes edits_;                          // when this device changed each row not yet pushed
  std::optional<AccountSnapshot> lastSnap_;  // of the last save
  std::string lastSnapText_;
  std::shared_ptr<const AppState> lastState_;  // the last save whose synced part changed
  bool reconciled_ = true;
  bool copyFailing_ = false;
  bool accountMoved_ = false;
  int pushFailures_ = 0;
  EventLoop::TimerId graceTimer_ = 0;
  EventLoop::TimerId pushTimer_ = 0;
  std::shared_ptr<const AppState> timerState_;  // what the scheduled push sends
  std::string timerSnapText_;                   // its synced part
  bool pushing_ = false;
  std::shared_ptr<const AppState> pendingState_;
  std::optional<bool> copyDirty_;  // `_dirty` of the copy now on the device
  std::optional<Json> heldCopy_;   // newer than the disk: its write failed
  EventLoop::TimerId copyTimer_ = 0;
  Millis skew_ = 0;                     // the account's clock minus this device's
  std::vector<TallyPush> tallyOutbox_;  // sent, or about to be, and not confirmed
  Refusals refused_;
  std::map<std::string, Json> unconfirmed_;  // rows of failed pushes, as sent
  bool splitMemos_ = false;                  // the account refused a batch of memos: find which
  std::optional<long long> knownVersion_;    // the account's change number, as loaded
  long long loadVersion_ = -1;               // of the last load
  EventLoop::TimerId checkTimer_ = 0;
  bool checking_ = false;
  bool checkSoon_ = false;
  std::vector<std::function<void()>> idleWaiters_;
  Lifetime alive_;
};

}  // namespace sm::account
