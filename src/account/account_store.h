#pragma once
// The user's state in two places: the device copy, rewritten on every save
// and read first at start, and the account's rows, written a short while
// after each change with only the rows that differ, one push at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/kv_store.h"
#include "account/logger.h"
#include "account/rest_api.h"
#include "account/snapshot.h"
#include "engine/clock.h"
#include "engine/state.h"

namespace sm::account {

inline constexpr Millis kPushDelay = 1500;
inline constexpr Millis kPushRetry = 15000;
inline constexpr int kLoadDays = 400;
// While reminders are held the engine moves every buddy's `next` each second.
// A device copy that differs from the one on disk only by that drift is
// written at most this often; any other change is written at once.
inline constexpr Millis kDriftWriteInterval = 60000;

inline constexpr const char* kOfflineWarning = "Shelf Mates: offline, using this device's copy";
inline constexpr const char* kPushWarning =
    "Shelf Mates: could not save to your account yet, will retry";
inline constexpr const char* kImportQuestion =
    "We found Shelf Mates settings, memos and streaks saved in this browser. Bring them into "
    "your account?";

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
};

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
  // Calls `done` once no push is running or waiting to run now (at once when
  // idle). For quitting: push, then wait for this.
  void whenIdle(std::function<void()> done);
  // Writes a device copy still held back (see kDriftWriteInterval). Before
  // quitting; the destructor does it too.
  void flush();

  // The one read path: `join`, then the five tables.
  void loadRows(std::function<void(std::optional<AccountRows>, std::string error)> done);

  bool hasBaseline() const { return baseline_.has_value(); }
  bool pushScheduled() const { return pushTimer_ != 0; }
  bool pushing() const { return pushing_; }

 private:
  // What one push sent, so that a failure can mark it unconfirmed.
  struct Attempt {
    bool settings = false;
    bool streak = false;
    std::vector<std::string> memos;  // ids upserted or deleted
    std::vector<std::string> days;
  };
  void merge(const std::optional<Json>& copy, const AccountRows& rows,
             const std::function<void(StartResult)>& done);
  void finishStart(const std::optional<Json>& copy, Json state, bool imported,
                   const std::function<void(StartResult)>& done);
  void pushSnapshot(AccountSnapshot snap, std::shared_ptr<const AppState> state);
  void pushDone(const AccountSnapshot& snap, std::shared_ptr<const AppState> state,
                const Attempt& attempt, const std::string& error);
  void forgetAttempted(const Attempt& attempt);
  void schedulePush(Millis delay, std::shared_ptr<const AppState> state, std::string snapText);
  void cancelTimer();
  std::optional<Json> readCopy();
  void writeCopy(const Json& record);
  void writeCopyNow(const Json& record, std::string driftKey);
  std::string todayIso() const;
  std::string loadCutoff() const;

  std::string userId_;
  AccountStoreDeps deps_;
  std::optional<AccountSnapshot> baseline_;
  std::string baselineText_;
  EventLoop::TimerId pushTimer_ = 0;
  std::shared_ptr<const AppState> timerState_;  // what the scheduled push sends
  std::string timerSnapText_;                   // its synced part
  bool pushing_ = false;
  std::shared_ptr<const AppState> pendingState_;
  std::optional<bool> copyDirty_;  // `_dirty` of the copy now on the device
  std::string writtenDriftKey_;    // the copy on disk without its `next` values
  std::optional<Json> heldCopy_;   // newer than the disk by `next` drift alone
  EventLoop::TimerId copyTimer_ = 0;
  std::vector<std::function<void()>> idleWaiters_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sm::account
