#pragma once
// Tells the account that this device is in use (a heartbeat) and keeps the
// account's copy of the reminder plan current, sending it only when its text
// changed.

#include <functional>
#include <string>
#include <vector>

#include "account/rest_api.h"
#include "base/clock.h"
#include "base/lifetime.h"
#include "base/log.h"
#include "engine/plan.h"

namespace sm::account {

inline constexpr Millis kHeartbeatPeriod = 60000;
inline constexpr Millis kPlanPeriod = 300000;
inline constexpr Millis kPlanSoonDelay = 3000;
inline constexpr const char* kHeartbeatWarning = "Heartbeat failed";
inline constexpr const char* kPlanWarning = "Reminder plan upload failed";

class PresenceUploader {
 public:
  // `plan` gives the engine's current plan.
  PresenceUploader(RestApi& api, EventLoop& loop, Logger& log,
                   std::function<std::vector<PlanItem>()> plan);
  ~PresenceUploader();
  PresenceUploader(const PresenceUploader&) = delete;
  PresenceUploader& operator=(const PresenceUploader&) = delete;

  // Heartbeat and plan upload at once, then on their periods. Once.
  void start();
  // After a save: one upload 3000 ms after the first save of a burst.
  void planSoon();
  // The window became visible (heartbeat) or hidden (plan upload).
  void visibilityChanged(bool visible);

  void heartbeat();
  void uploadPlan();
  // Called when a heartbeat answers after one that did not: the network is
  // back.
  void onReachable(std::function<void()> reachable) { reachable_ = std::move(reachable); }

 private:
  RestApi& api_;
  EventLoop& loop_;
  Logger& log_;
  std::function<std::vector<PlanItem>()> plan_;
  std::string lastPlanText_;
  EventLoop::TimerId planTimer_ = 0;
  EventLoop::TimerId heartbeatTimer_ = 0;
  EventLoop::TimerId planPeriodTimer_ = 0;
  bool started_ = false;
  bool unreachable_ = false;
  std::function<void()> reachable_;
  Lifetime alive_;
};

}  // namespace sm::account
