#pragma once
// Hands every drawing call the engine makes to two receivers, so an observer
// (the scenario runner's recorder) sees what the page is sent.

#include "engine/ports.h"

namespace sm::screens {

class TeeScreens : public Screens {
 public:
  TeeScreens(Screens& first, Screens& second) : a_(first), b_(second) {}

  void showPopup(const PopupView& v) override { a_.showPopup(v), b_.showPopup(v); }
  void hideStage() override { a_.hideStage(), b_.hideStage(); }
  void showMilestone(const std::string& title, const std::string& text) override {
    a_.showMilestone(title, text), b_.showMilestone(title, text);
  }
  void countdown(const std::string& text, bool startShown) override {
    a_.countdown(text, startShown), b_.countdown(text, startShown);
  }
  void playChime() override { a_.playChime(), b_.playChime(); }
  void burstConfetti(const std::vector<std::string>& colours, int stars) override {
    a_.burstConfetti(colours, stars), b_.burstConfetti(colours, stars);
  }
  void memoError(const std::string& text) override { a_.memoError(text), b_.memoError(text); }
  void render() override { a_.render(), b_.render(); }

 private:
  Screens& a_;
  Screens& b_;
};

}  // namespace sm::screens
