/*
 * Keeps the memo form's working copy between presses: each setter writes straight into draft_, and
 * the buttons reset the draft (cancel), load it from a saved memo (edit) or hand it to Settings
 * (save). error_ holds the refusal text, and pendingDelete_ tracks a Delete that needs a second
 * press on the same id.
 */
#include "screens/memo_form.h"

#include <algorithm>

#include "engine/local_time.h"

namespace sm::screens {

bool MemoForm::setTime(std::size_t index, const std::string& value) {
  if (index >= draft_.times.size()) return false;
  draft_.times[index] = value;
  return true;
}

void MemoForm::setMode(MemoMode mode, Millis now) {
  draft_.mode = mode;
  // Switching to Weekly with no days picked adds the weekday of `now`, so a weekly draft never
  // starts with an empty day list; days already picked are kept as they are.
  if (mode == MemoMode::Weekly && draft_.days.empty()) draft_.days.push_back(weekdayAt(now));
}

void MemoForm::toggleDay(int day) { sm::toggleDay(draft_.days, day); }

void MemoForm::removeTime(std::size_t index) {
  auto& times = draft_.times;
  // At least one time row is always left: with times ["09:00"], removing index 0 does nothing, and
  // an index past the end is ignored.
  if (index >= times.size() || times.size() < 2) return;
  times.erase(times.begin() + static_cast<long>(index));
}

void MemoForm::addTime() {
  // A new row repeats the last time, so ["08:30"] becomes ["08:30", "08:30"]; on an empty list it
  // starts at "09:00".
  draft_.times.push_back(draft_.times.empty() ? "09:00" : draft_.times.back());
}

void MemoForm::cancel(Millis now) {
  draft_ = freshMemoDraft(now);
  error_.clear();
}

bool MemoForm::edit(const AppState& s, const std::string& id) {
  for (const auto& m : s.memos)
    if (m.id == id) {
      draft_ = draftOf(m);
      error_.clear();
      return true;
    }
  return false;
}

// error_ takes whatever saveMemo returns, so an empty result clears an earlier refusal.
void MemoForm::save(Settings& settings) { error_ = settings.saveMemo(draft_); }

void MemoForm::pressDelete(Settings& settings, const AppState& s, const std::string& id) {
  // An id that is not among the saved memos is ignored and leaves any pending Delete untouched.
  if (std::none_of(s.memos.begin(), s.memos.end(), [&](const Memo& m) { return m.id == id; }))
    return;
  // A press on a different memo only moves pendingDelete_ to that memo. The pending mark is
  // cleared before deleting, so a third press starts over and asks again.
  if (pendingDelete_ == id) {
    pendingDelete_.reset();
    settings.deleteMemo(id);
    return;
  }
  pendingDelete_ = id;
}

}  // namespace sm::screens
