#pragma once
// The home screen: the shelf with its rings, the memo button, the focus
// card, the paused banner and the today box.

#include <cstdint>
#include <optional>
#include <string>

#include "screens/render_pass.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

class HomeScreen {
 public:
  // Texts and drawings that never change (catalogue names, the characters).
  void build(view::ViewTree& tree) const;
  void render(view::ViewTree& tree, const Pass& p);
  // The streak digits' measured extent at 100px, in px.
  void fontsMeasured(double ascent, double descent);

 private:
  void memoButton(view::ViewTree& tree, const Pass& p);
  void todayBox(view::ViewTree& tree, const Pass& p);
  void focusCard(view::ViewTree& tree, const Pass& p) const;
  void shelf(view::ViewTree& tree, const Pass& p) const;
  void offDuty(view::ViewTree& tree, const Pass& p) const;

  // The next memo across all memos, kept until the memos or the date change
  // or the moment passes (the search runs over eight days of occurrences).
  std::uint64_t memosSeen_ = 0;  // Engine::memosGeneration
  LocalDate dateSeen_;
  bool nextKnown_ = false;
  std::optional<Millis> nextMemo_;

  std::string todayKeySeen_;
  bool listsBuilt_ = false;
  double ascent_ = 0, descent_ = 0;  // star units
};

// The home screen's line outside working hours: "Off duty until Mon 09:00".
std::string offDutyText(const Pass& p);

// The memo button's text: the time without AM/PM today, else the weekday.
std::string memoButtonTime(const std::string& shortTime);

}  // namespace sm::screens
