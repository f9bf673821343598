#pragma once
// The memo form's working copy: what the person typed and picked before
// pressing Save, the reason a save was refused, and the memo whose Delete
// was pressed once. The engine sees the copy only when it is saved.

#include <optional>
#include <string>
#include <vector>

#include "engine/memos.h"
#include "engine/settings.h"

namespace sm::screens {

class MemoForm {
 public:
  MemoForm() = default;
  explicit MemoForm(Millis now) : draft_(freshMemoDraft(now)) {}

  const MemoDraft& draft() const { return draft_; }
  // Why the last save was refused; empty after a save, Cancel or Edit.
  const std::string& error() const { return error_; }
  const std::optional<std::string>& pendingDelete() const { return pendingDelete_; }

  // --- fields, as typed
  void setText(const std::string& text) { draft_.text = text; }
  void setDate(const std::string& date) { draft_.date = date; }
  // False when the form has no time row `index`.
  bool setTime(std::size_t index, const std::string& value);
  // A weekly memo starts on today's weekday.
  void setMode(MemoMode mode, Millis now);
  void toggleDay(int day);
  // The last time row stays.
  void removeTime(std::size_t index);
  void addTime();

  // --- what the scenario runner fills in at once
  void setId(const std::string& id) { draft_.id = id; }
  void setDays(std::vector<int> days) { draft_.days = std::move(days); }
  void setTimes(std::vector<std::string> times) { draft_.times = std::move(times); }

  // --- the form's buttons
  void cancel(Millis now);
  // Opens a saved memo; false when there is none with this id.
  bool edit(const AppState& s, const std::string& id);
  // The form is fresh after a save and keeps what was typed, with the
  // reason, when the save is refused.
  void save(Settings& settings);
  // The engine refused the save for this reason (it says so before it redraws).
  void refused(const std::string& why) { error_ = why; }
  // The list's Delete: the first press asks, the second deletes.
  void pressDelete(Settings& settings, const AppState& s, const std::string& id);

 private:
  MemoDraft draft_;
  std::string error_;
  std::optional<std::string> pendingDelete_;
};

}  // namespace sm::screens
