/*
 * Drives presence traffic on the event loop. start() sends a heartbeat and a plan upload at once,
 * then repeats each on its own timer. planSoon() arms a single one-shot timer to coalesce bursts
 * of saves. Heartbeat callbacks track whether the last one failed and report the recovery through
 * reachable_. Plan uploads are skipped when the serialised plan matches the last one the account
 * accepted. Every callback checks a token taken from alive_ and returns early when it reports
 * false, so answers that arrive late are ignored.
 */
#include "account/presence_uploader.h"

#include <utility>

namespace sm::account {

PresenceUploader::PresenceUploader(RestApi& api, EventLoop& loop, Logger& log,
                                   std::function<std::vector<PlanItem>()> plan)
    : api_(api), loop_(loop), log_(log), plan_(std::move(plan)) {}

PresenceUploader::~PresenceUploader() {
  for (auto id : {planTimer_, heartbeatTimer_, planPeriodTimer_})
    if (id) loop_.cancel(id);
}

void PresenceUploader::start() {
  if (started_) return;
  started_ = true;
  heartbeat();
  heartbeatTimer_ = loop_.every(kHeartbeatPeriod, [this] { heartbeat(); });
  uploadPlan();
  planPeriodTimer_ = loop_.every(kPlanPeriod, [this] { uploadPlan(); });
}

void PresenceUploader::planSoon() {
  // A nonzero planTimer_ means an upload is already pending, so later saves in the burst add
  // nothing. It is cleared before the upload so that the next save can arm it again.
  if (planTimer_) return;
  planTimer_ = loop_.after(kPlanSoonDelay, [this] {
    planTimer_ = 0;
    uploadPlan();
  });
}

void PresenceUploader::visibilityChanged(bool visible) {
  if (visible)
    heartbeat();
  else
    uploadPlan();
}

void PresenceUploader::heartbeat() {
  auto alive = alive_.token();
  api_.rpc("seen", Json::object(), [this, alive](ApiResult r) {
    if (!alive) return;
    if (!r.ok()) {
      log_.warn(kHeartbeatWarning, r.error);
      unreachable_ = true;
      return;
    }
    // std::exchange clears the flag, so reachable_ runs only on the first success after a failure.
    if (std::exchange(unreachable_, false) && reachable_) reachable_();
  });
}

namespace {

// The plan as the account can keep it: no NUL characters (a memo may hold
// one; a database text cannot).
Json planForAccount(const std::vector<PlanItem>& plan) {
  Json items = toJson(plan);
  for (auto& item : items)
    for (auto it = item.begin(); it != item.end(); ++it)
      if (it.value().is_string()) {
        std::string text = it.value().get<std::string>();
        std::erase(text, '\0');
        it.value() = text;
      }
  return items;
}

}  // namespace

void PresenceUploader::uploadPlan() {
  // The replace handler substitutes invalid UTF-8 instead of throwing, and the resulting text is
  // the value compared and remembered.
  std::string text = planForAccount(plan_()).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text == lastPlanText_) return;
  auto alive = alive_.token();
  api_.rpc("set_reminders", {{"p_items", Json::parse(text)}}, [this, alive, text](ApiResult r) {
    if (!alive) return;
    // Remembered only on success, so after a failed upload the same plan is sent again on the next
    // call.
    if (r.ok())
      lastPlanText_ = text;
    else
      log_.warn(kPlanWarning, r.error);
  });
}

}  // namespace sm::account
