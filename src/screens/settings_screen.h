#pragma once
// The settings screen: opening and closing, what the render pass fills
// (switches, target, working-hours note, the cards' "next" lines and
// sleeping look), the memo form from its working copy, and the
// memo list while the screen is open.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/local_time.h"
#include "screens/memo_form.h"
#include "screens/render_pass.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

class SettingsScreen {
 public:
  void build(view::ViewTree& tree) const;
  void render(view::ViewTree& tree, const Pass& p, const MemoForm& form);

  bool isOpen() const { return open_; }
  // Opening scrolls to the top (or to the "Memos" heading) and moves the
  // keyboard focus to the back button; closing moves it to "Settings".
  void open(view::ViewTree& tree, bool toMemos);
  void close(view::ViewTree& tree);

  // The memo form's error line: set when a save is refused, emptied when the
  // form is redrawn (mode, day, number of times, save, cancel, edit).
  void memoError(const std::string& text, const MemoDraft& draft);
  void clearMemoError() { memoError_.clear(); }

 private:
  void general(view::ViewTree& tree, const Pass& p);
  void workingHours(view::ViewTree& tree, const Pass& p);
  void cards(view::ViewTree& tree, const Pass& p);
  void memoForm(view::ViewTree& tree, const Pass& p, const MemoForm& form);
  void memoList(view::ViewTree& tree, const Pass& p, const MemoForm& form);
  // Time fields are written only when their setting changes, so a value
  // the user left (even an invalid one) stays in the field.
  void syncTime(view::ViewTree& tree, std::size_t slot, const char* id, const std::string& v);

  bool open_ = false;
  std::array<std::optional<std::string>, 3> timesWritten_;

  // memo list
  bool listBuilt_ = false;
  std::uint64_t listMemos_ = 0;  // Engine::memosGeneration
  LocalStamp listStamp_;
  Millis listUntil_ = 0;  // the earliest "next" it names passes
  long long listMinute_ = 0;
  std::optional<std::string> lastPending_;
  std::optional<std::string> tapAgain_;

  // memo form
  std::optional<std::size_t> timesDrawn_;
  std::string memoError_;
  std::string errorFormKey_;
};

}  // namespace sm::screens
