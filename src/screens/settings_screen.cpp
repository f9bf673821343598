/*
 * Writes the settings screen into the view tree. build sets the fixed labels once. On each pass,
 * render applies open_ to the screen's visibility, then refreshes the memo list, the general
 * switches, working hours, the buddy cards and the memo form, in that order. open and close only
 * flip open_ and move focus and scroll; the next render applies the visibility. Several members
 * remember what was last written (time values, the number of memo time fields, the memo list's
 * inputs). A pass then leaves alone any field being typed in and rebuilds the list only when it
 * would read differently.
 */
#include "screens/settings_screen.h"

#include <algorithm>
#include <limits>

#include "base/i18n.h"
#include "engine/memos.h"
#include "engine/schedule.h"
#include "screens/memo_views.h"
#include "screens/page_ids.h"
#include "screens/view/json_text.h"

namespace sm::screens {
namespace {

using view::ViewTree;

// What decides whether the form was redrawn: mode, days, number of times.
std::string formKey(const MemoDraft& d) {
  // Text and time values are left out, so typing them keeps a shown error, while changing the
  // mode, the days or the number of times drops it. Weekly with two times on Monday and Wednesday
  // gives the mode name followed by "|2|1,3,".
  std::string k = std::string(memoModeName(d.mode)) + "|" + std::to_string(d.times.size()) + "|";
  for (int day : d.days) k += std::to_string(day) + ",";
  return k;
}

std::string workNote(const Pass& p) {
  const WorkHours& w = p.s.work;
  if (!w.on) return tr("Reminders run all day, every day.");
  // The checks run in this order, so an end at or before the start (09:00 to 09:00 compares equal)
  // is reported before missing days. The working or off-duty line appears only for valid hours.
  if (clockMinutes(w.end) <= clockMinutes(w.start))
    return tr("The finish time needs to be after the start time.");
  if (w.days.empty()) return tr("Pick at least one working day.");
  if (p.inside)
    return fmt(
        tr("Working now. Reminders stop at {time} and start fresh next time, with no backlog."),
        {{"time", p.shortTime(todayAt(w.end, p.now))}});
  Millis start = p.hoursStart();
  return fmt(tr("Off duty. Buddies start fresh {day} at {time}, with no backlog."),
             {{"day", dayWord(start, p.now)}, {"time", p.shortTime(start)}});
}

}  // namespace

void SettingsScreen::build(ViewTree& tree) const {
  const auto& ids = buddyIds();
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const BuddyDef& def = catalogue()[i];
    tree.draw(ids[i].mini, def.id, "card");
    tree.text(ids[i].head, def.name + ": " + def.what);
    tree.text(ids[i].desc, def.desc);
    tree.attr(ids[i].on, "aria-label", fmt(tr("{buddy} reminders on"), {{"buddy", def.name}}));
    tree.attr(ids[i].on, "title", fmt(tr("Turn {buddy} on or off"), {{"buddy", def.name}}));
    // A screen reader hears each control with the buddy it acts on.
    tree.attr(ids[i].tryIt, "aria-label", "Try " + def.name);
    if (def.isDaily()) {
      tree.attr(ids[i].at, "aria-label", def.name + ": at");
      for (int d = 0; d < 7; ++d)
        tree.attr(dailyDayIds()[d], "aria-label", def.name + "’s days: " + kWeekdayShort[d]);
    } else {
      tree.attr(ids[i].every, "aria-label", def.name + ": every, minutes");
      tree.attr(ids[i].less, "aria-label", def.name + ": 5 minutes less");
      tree.attr(ids[i].more, "aria-label", def.name + ": 5 minutes more");
    }
  }
  tree.attr("targetLess", "aria-label", "Streak target: 1 less");
  tree.attr("targetMore", "aria-label", "Streak target: 1 more");
  tree.attr("workStart", "aria-label", "Working hours: from");
  tree.attr("workEnd", "aria-label", "Working hours: to");
  for (int d = 0; d < 7; ++d) {
    tree.attr(workDayIds()[d], "aria-label", std::string("Working days: ") + kWeekdayShort[d]);
    tree.attr(memoDayIds()[d], "aria-label", std::string("Memo days: ") + kWeekdayShort[d]);
  }
}

void SettingsScreen::open(ViewTree& tree, bool toMemos) {
  open_ = true;
  tree.scroll();
  tree.focus("backBtn");
  // After the focus move, which would scroll the back button into view.
  if (toMemos) tree.scroll("memos");
}

void SettingsScreen::close(ViewTree& tree) {
  // Focus goes back to the settings button, which render hides while settings is open.
  open_ = false;
  tree.scroll();
  tree.focus("settingsBtn");
}

void SettingsScreen::memoError(const std::string& text, const MemoDraft& draft) {
  memoError_ = text;
  errorFormKey_ = formKey(draft);
}

void SettingsScreen::render(ViewTree& tree, const Pass& p, const MemoForm& form) {
  // Home and settings are never shown together, and the settings button reports the screen's state
  // through aria-expanded.
  tree.hidden("home", open_);
  tree.hidden("settings", !open_);
  tree.hidden("settingsBtn", open_);
  tree.attr("settingsBtn", "aria-expanded", open_ ? "true" : "false");
  // The memo list comes first because it tracks the pending delete even while the screen is
  // closed.
  memoList(tree, p, form);
  general(tree, p);
  workingHours(tree, p);
  cards(tree, p);
  memoForm(tree, p, form);
}

void SettingsScreen::general(ViewTree& tree, const Pass& p) {
  tree.flag("soundOn", "checked", p.s.sound);
  tree.flag("hatsOn", "checked", p.s.hats);
  tree.flag("frontOn", "checked", p.s.front);
  tree.value("targetIn", std::to_string(p.s.target));
  const AutoSettings& a = p.engine.holds().autoSettings();
  tree.flag("awayOn", "checked", a.away);
  tree.value("breakMinsIn", std::to_string(a.breakMins));
  tree.flag("breakMinsIn", "disabled", !a.away);
  tree.flag("busyOn", "checked", a.busy);
}

void SettingsScreen::syncTime(ViewTree& tree, std::size_t slot, const char* id,
                              const std::string& v) {
  // A time field is written only when the stored value differs from the last one written, so a
  // pass that finds the same value leaves the person's typing in place. Slots 0 and 1 are working
  // hours' start and end, and slot 2 is the daily buddy's time.
  if (timesWritten_[slot] == v) return;
  tree.value(id, v);
  timesWritten_[slot] = v;
}

void SettingsScreen::workingHours(ViewTree& tree, const Pass& p) {
  const WorkHours& w = p.s.work;
  tree.flag("workOn", "checked", w.on);
  syncTime(tree, 0, "workStart", w.start);
  syncTime(tree, 1, "workEnd", w.end);
  for (int d = 0; d < 7; ++d)
    tree.attr(workDayIds()[d], "aria-pressed", view::boolText(hasDay(w.days, d)));
  tree.text("workNote", workNote(p));
}

void SettingsScreen::cards(ViewTree& tree, const Pass& p) {
  const auto& ids = buddyIds();
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const BuddyDef& def = catalogue()[i];
    auto it = p.s.b.find(def.id);
    // A buddy without state keeps whatever the page already shows.
    if (it == p.s.b.end()) continue;
    const BuddyState& e = it->second;
    tree.flag(ids[i].on, "checked", e.on);
    if (def.isDaily()) {
      syncTime(tree, 2, ids[i].at.c_str(), e.at);
      for (int d = 0; d < 7; ++d)
        tree.attr(dailyDayIds()[d], "aria-pressed", view::boolText(hasDay(e.days, d)));
    } else {
      tree.value(ids[i].every, std::to_string(e.every));
    }
    tree.text(ids[i].next, cardNextText(p, def));
    tree.cls(ids[i].card, "sleep", buddyLook(p, def).sleep);
  }
}

void SettingsScreen::memoForm(ViewTree& tree, const Pass& p, const MemoForm& form) {
  const MemoDraft& d = form.draft();
  tree.text("memoFormTitle", d.id ? tr("Edit memo") : tr("New memo"));
  tree.value("memoText", d.text);
  bool weekly = d.mode == MemoMode::Weekly;
  tree.attr("mmode-once", "aria-pressed", view::boolText(!weekly));
  tree.attr("mmode-weekly", "aria-pressed", view::boolText(weekly));
  tree.hidden("memoDateRow", weekly);
  tree.hidden("memoDays", !weekly);
  tree.value("memoDate", d.date);
  // The date picker offers nothing before today's local date.
  tree.attr("memoDate", "min", isoDate(localDate(p.now)));
  for (int day = 0; day < 7; ++day)
    tree.attr(memoDayIds()[day], "aria-pressed", view::boolText(hasDay(d.days, day)));
  // The row's fields are rebuilt only when their number changes, so typing
  // in one never loses it; their values follow the working copy.
  if (timesDrawn_ != d.times.size()) {
    tree.list("memoTimes", memoTimesNodes(d.times.size()));
    timesDrawn_ = d.times.size();
  }
  for (std::size_t i = 0; i < d.times.size(); ++i) tree.value(memoTimeId(i), d.times[i]);
  tree.hidden("memoCancel", !d.id);
  // The stored message lasts only while the form still reports an error and its mode, days and
  // number of times match those it was raised with.
  if (form.error().empty() || formKey(d) != errorFormKey_) memoError_.clear();
  tree.text("memoErr", memoError_);
}

void SettingsScreen::memoList(ViewTree& tree, const Pass& p, const MemoForm& form) {
  const auto& pending = form.pendingDelete();
  // This is compared before the open_ check, so a change made while settings is closed is absorbed
  // and is not treated as a fresh press when the screen opens.
  bool pendingMoved = pending != lastPending_;
  lastPending_ = pending;
  if (!open_) return;
  long long minute = p.now / kMinute;
  LocalStamp stamp = localStamp(p.now);
  // The lines move only with the memos, a "next" that passes, the clock
  // going back, or a new day or zone; a "Tap again" label goes back to
  // "Delete" as the minute turns.
  bool stale = !listBuilt_ || p.engine.memosGeneration() != listMemos_ || p.now >= listUntil_ ||
               minute < listMinute_ || stamp != listStamp_ || (tapAgain_ && minute != listMinute_);
  // A rebuild shows "Delete" again; a press just made shows "Tap again".
  if (stale) tapAgain_.reset();
  if (pendingMoved) tapAgain_ = pending;
  if (!stale && !pendingMoved) return;
  auto entries = sm::memoList(p.s, p.engine.text(), p.now);
  // The list goes stale at the earliest memo "next" time; when no memo has one, it never expires
  // by time.
  listUntil_ = std::numeric_limits<Millis>::max();
  for (const auto& e : entries)
    if (e.nextAt != 0) listUntil_ = std::min(listUntil_, e.nextAt);
  tree.list("memoList", memoListNodes(entries, tapAgain_));
  listMemos_ = p.engine.memosGeneration();
  listStamp_ = std::move(stamp);
  listMinute_ = minute;
  listBuilt_ = true;
}

}  // namespace sm::screens
