#pragma once
// What the screens need from the host beyond the engine: the device's
// "tour seen" flags and the system's alert permission.

#include <string>

namespace sm::screens {

// Backed by the device store under "shelf-mates-tour:" + user id.
class TourSeenFlags {
 public:
  virtual ~TourSeenFlags() = default;
  // Storage that cannot be read counts as seen.
  virtual bool seen(const std::string& userId) = 0;
  // A failed write is ignored: the tour then opens again next sign-in.
  virtual void markSeen(const std::string& userId) = 0;
};

// The system's notification permission, as the shell sees it.
class AlertsState {
 public:
  virtual ~AlertsState() = default;
  virtual std::string stateText() = 0;
  // The system has notifications and their permission is still undecided.
  virtual bool canAsk() = 0;
  // Asks for the permission; the host calls PageController::alertsChanged
  // when the answer is known.
  virtual void request() = 0;
};

}  // namespace sm::screens
