#pragma once
// The welcome tour: six steps drawn into the tour card. It changes settings
// only through the settings controls' own operations, so both always agree.

#include <string>

#include "screens/page_ports.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

class WelcomeTour {
 public:
  static constexpr int kSteps = 6;

  bool isOpen() const { return open_; }
  int step() const { return step_; }
  const std::string& user() const { return user_; }

  void open(const std::string& userId);
  // Hides the tour and marks it seen for its user.
  void close(TourSeenFlags* flags);
  // Next on the last step closes.
  void next(TourSeenFlags* flags);
  void back();
  // Draws the current step again (the alerts state changed).
  void redraw() { needsDraw_ = true; }

  void render(view::ViewTree& tree, AlertsState* alerts);

 private:
  void drawStep(view::ViewTree& tree, AlertsState* alerts) const;

  bool open_ = false;
  int step_ = 1;
  std::string user_;
  bool needsDraw_ = false;
};

}  // namespace sm::screens
