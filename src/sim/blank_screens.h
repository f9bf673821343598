#pragma once
// Screens that draw nothing and a desktop that shows nothing, for runs that
// need the engine alone: the benchmarks, the fuzzers and the store's tests.

#include "engine/ports.h"

namespace sm::sim {

class BlankScreens : public Screens {
 public:
  void showPopup(const PopupView&) override {}
  void hideStage() override {}
  void showMilestone(const std::string&, const std::string&) override {}
  void countdown(const std::string&, bool) override {}
  void playChime() override {}
  void burstConfetti(const std::vector<std::string>&, int) override {}
  void memoError(const std::string&) override {}
  void render() override {}
};

// A desktop with the page always in view.
class BlankShell : public ShellBridge {
 public:
  void init(EngineLink&) override {}
  void notify(const std::string&, const std::string&) override {}
  void popUp() override {}
  void restore() override {}
  void setTray(const TrayModel&) override {}
  void setOnTop(bool) override {}
  bool pageHidden() const override { return false; }
};

}  // namespace sm::sim
