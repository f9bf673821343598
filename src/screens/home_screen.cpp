/*
 * Fills the home page's view tree. build sets the fixed labels once, and render runs on each pass,
 * updating the memo button, the streak box and its lists, the focus card, the paused and off-duty
 * notes and each buddy's ring on the shelf. Two parts cache their work: memoButton keeps the next
 * memo until the day changes, that memo's time passes or the memos' generation moves, and todayBox
 * rebuilds its list markup only when the engine's today key changes. fontsMeasured stores font
 * metrics that later todayBox calls use to place the streak digits.
 */
#include "screens/home_screen.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/i18n.h"
#include "engine/memos.h"
#include "engine/schedule.h"
#include "screens/page_ids.h"
#include "screens/view/json_text.h"

namespace sm::screens {
namespace {

using view::Json;
using view::ViewTree;

constexpr double kRingLength = 138.2;  // 2π × 22
// The arc moves in steps of about half a pixel of its 54 px drawing: finer
// steps look the same, and each step costs the page a repaint (a 20-minute
// countdown moved it every second).
constexpr int kArcSteps = 276;         // kRingLength / 0.5
// The height of a bar whose count equals the week's scale.
constexpr double kWeekBarHeight = 44;  // px
// A floor that lets a day with nothing done still show a sliver.
constexpr double kMinDoneHeight = 3;   // px

constexpr std::array<int, 5> kFocusMinutes = {25, 45, 60, 90, 120};

// A CSS length with at most two decimals.
std::string px(double v) { return view::trimmedDecimal(v, 2) + "px"; }

Json tallyNodes(const TodayBox& box) {
  Json items = Json::array();
  // One item per tally: a colour dot, the name and what it tracks, then the done and skipped
  // counts.
  for (const auto& t : box.tallies)
    items.push_back(
        {{"tag", "li"},
         {"kids",
          {{{"tag", "span"}, {"cls", "dot"}, {"attrs", {{"--c", t.hex}}}},
           {{"tag", "span"}, {"cls", "nm"}, {"text", t.name + ": " + t.what}},
           {{"tag", "b"}, {"text", fmt(tr("{n} complete"), {{"n", std::to_string(t.done)}})}},
           {{"tag", "em"},
            {"text", fmt(tr("{n} skipped"), {{"n", std::to_string(t.skipped)}})}}}}});
  return items;
}

Json weekBarNodes(const WeekBars& week) {
  Json items = Json::array();
  // Flooring the scale at 1 avoids dividing by zero in an empty week. For example, scale 8 and
  // done 2 give 2/8 × 44 = 11px.
  double scale = double(std::max<long long>(week.scale, 1));
  for (const auto& bar : week.bars) {
    Json pieces = Json::array();
    if (bar.future) {
      pieces.push_back({{"tag", "div"}, {"cls", "fut"}});
    } else {
      // Future days get a single placeholder piece. Past days get a skipped piece only when
      // something was skipped, and always a done piece.
      if (bar.skipped > 0)
        pieces.push_back({{"tag", "div"},
                          {"cls", "sk"},
                          {"attrs", {{"--h", px(bar.skipped / scale * kWeekBarHeight)}}}});
      // Done 0 still draws 3px.
      double done = std::max(kMinDoneHeight, bar.done / scale * kWeekBarHeight);
      pieces.push_back({{"tag", "div"}, {"cls", "dn"}, {"attrs", {{"--h", px(done)}}}});
    }
    std::string cls = "wbar";
    if (bar.future) cls += " future";
    if (bar.today) cls += " now";
    std::string day = weekdayLetters(bar.weekday);
    items.push_back({{"tag", "div"},
                     {"cls", cls},
                     {"attrs", {{"title", bar.tooltip}}},
                     {"kids",
                      {{{"tag", "div"}, {"cls", "wstack"}, {"kids", pieces}},
                       {{"tag", "span"}, {"cls", "wd"}, {"text", day}}}}});
  }
  return items;
}

}  // namespace

// A start of 0 means no working start was found. The cause is either a finish time not after the
// start time or no working day at all. Otherwise the day word is left out when the start is today.
std::string offDutyText(const Pass& p) {
  const Millis start = p.hoursStart();
  if (start == 0) {
    const WorkHours& w = p.s.work;
    if (clockMinutes(w.end) <= clockMinutes(w.start))
      return "Off duty: the finish time needs to be after the start time.";
    return "Off duty: pick at least one working day.";
  }
  const std::string word = dayWord(start, p.now);
  return "Off duty until " + (word == "today" ? std::string() : word + " ") + p.shortTime(start);
}

// Drops a trailing am or pm in any case, along with the space before it, so "9:30 PM" becomes
// "9:30" and "14:00" stays as it is.
std::string memoButtonTime(const std::string& time) {
  std::string out = time;
  if (out.size() >= 2) {
    char a = char(std::tolower(static_cast<unsigned char>(out[out.size() - 2])));
    char m = char(std::tolower(static_cast<unsigned char>(out.back())));
    if ((a == 'a' || a == 'p') && m == 'm') {
      out.resize(out.size() - 2);
      if (!out.empty() && out.back() == ' ') out.pop_back();
    }
  }
  return out;
}

// The fixed parts, set once: the tip, art, name, subtitle and ring colour of each buddy and of
// Memo.
void HomeScreen::build(ViewTree& tree) const {
  const auto& ids = buddyIds();
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const BuddyDef& def = catalogue()[i];
    // The page draws the tip itself, under the pop-up stage: a webview
    // tooltip would stay over a preview opened from the shelf.
    tree.attr(ids[i].shelf, "data-tip", "Show " + def.name + "’s reminder now");
    tree.draw(ids[i].art, def.id, "shelf");
    tree.text(ids[i].name, def.name);
    tree.text(ids[i].what, def.what);
    tree.css(ids[i].arc, "--ring", def.hex);
  }
  tree.attr("fFrom", "aria-label", "Focus time: from");
  tree.attr("fTo", "aria-label", "Focus time: to");
  tree.attr("fMins", "aria-label", "Focus time: minutes");
  tree.attr("shelf-memo", "aria-label", tr("Show Memo's reminder now"));
  tree.attr("shelf-memo", "data-tip", "Show Memo’s reminder now");
  tree.draw("art-memo", "memo", "shelf");
  tree.text("name-memo", "Memo");
  tree.text("what-memo", tr("Your memos"));
}

void HomeScreen::fontsMeasured(double ascent, double descent) {
  // Stored divided by 100, the form todayBox multiplies by the font size.
  ascent_ = ascent / 100;
  descent_ = descent / 100;
}

void HomeScreen::render(ViewTree& tree, const Pass& p) {
  memoButton(tree, p);
  todayBox(tree, p);
  tree.cls("body", "nohats", !p.s.hats);
  focusCard(tree, p);
  bool paused = p.s.pausedUntil > p.now;
  tree.hidden("paused", !paused);
  if (paused)
    tree.text("pausedText", fmt(tr("All buddies are napping until {time}."),
                                {{"time", p.shortTime(p.s.pausedUntil)}}));
  offDuty(tree, p);
  shelf(tree, p);
}

// Outside working hours every buddy sleeps; the home screen says why and
// until when, where the person looks.
void HomeScreen::offDuty(ViewTree& tree, const Pass& p) const {
  const WorkHours& w = p.s.work;
  // Hidden while paused, because the paused note speaks then. Also hidden when work hours are off
  // or the time is inside them.
  const bool off = w.on && !p.inside && p.s.pausedUntil <= p.now;
  tree.hidden("offDuty", !off);
  if (off) tree.text("offDuty", offDutyText(p));
}

void HomeScreen::memoButton(ViewTree& tree, const Pass& p) {
  LocalDate today = localDate(p.now);
  // Recomputes on the first pass, on a new local day, once the cached memo's time has passed, or
  // when the memos changed; every other pass reuses nextMemo_.
  if (!nextKnown_ || today != dateSeen_ || (nextMemo_ && p.now >= *nextMemo_) ||
      p.engine.memosGeneration() != memosSeen_) {
    auto n = nextMemo(p.s.memos, nullptr, p.now);
    nextMemo_ = n ? std::optional<Millis>(n->at) : std::nullopt;
    memosSeen_ = p.engine.memosGeneration();
    dateSeen_ = today;
    nextKnown_ = true;
  }
  // With no memo ahead, the button offers to add one.
  if (!nextMemo_) {
    tree.text("memoNext", "+");
    tree.attr("memoNext", "aria-label", tr("Add a memo"));
    return;
  }
  Millis at = *nextMemo_;
  std::string word = dayWord(at, p.now);
  const std::string& time = p.shortTime(at);
  // A memo due today shows its time without am/pm; a later memo shows its weekday.
  tree.text("memoNext",
            localDate(at) == today ? memoButtonTime(time) : weekdayShort(weekdayAt(at)));
  tree.attr("memoNext", "aria-label",
            fmt(tr("Next memo {day} at {time}. Open memos"), {{"day", word}, {"time", time}}));
}

void HomeScreen::todayBox(ViewTree& tree, const Pass& p) {
  const TodayBox& box = p.engine.todayBox();
  std::string digits = std::to_string(box.streak);
  // Three or more digits get the smaller size so they fit the star.
  double size = digits.size() > 2 ? 4.2 : 5.4;
  tree.text("streakNow", digits);
  // The star is read as what it counts, not as a bare number.
  tree.attr("streakStar", "aria-label",
            digits + (box.streak == 1 ? " happy buddy in a row" : " happy buddies in a row"));
  tree.attr("streakNow", "font-size", view::trimmedDecimal(size, 1));
  // Until fonts are measured, y is left alone. With ascent 0.9, descent 0.2 and size 5.4, y =
  // -0.35 + 0.7 × 5.4 / 2 = 1.54.
  if (ascent_ > 0) {
    char y[32];
    std::snprintf(y, sizeof y, "%.2f", -0.35 + (ascent_ - descent_) * size / 2);
    tree.attr("streakNow", "y", y);
  }
  tree.cls("streakBox", "zero", box.zero);
  tree.text("streakBest", box.best);
  tree.text("streakGoal", box.goal);
  tree.hidden("targetDays", box.targetDays.empty());
  if (!box.targetDays.empty()) tree.text("targetDays", box.targetDays);
  tree.text("todaySum", box.todaySum);
  tree.text("weekTotal", box.week.total);
  // The lists are markup: rebuilt only when the box's change key moved.
  if (!listsBuilt_ || p.engine.todayKey() != todayKeySeen_) {
    tree.list("tallyList", tallyNodes(box));
    tree.list("weekBars", weekBarNodes(box.week));
    todayKeySeen_ = p.engine.todayKey();
    listsBuilt_ = true;
  }
}

void HomeScreen::focusCard(ViewTree& tree, const Pass& p) const {
  const FocusState& f = p.s.focus;
  bool active = isFocusing(f, p.now);
  // Waiting means switched on but with the start still ahead.
  bool waiting = f.on && !active;
  tree.cls("focusCard", "on", active);
  tree.flag("focusOn", "checked", f.on);

  // A busy reason never holds during focus time (busyHoldFor).
  std::string status;
  // Order of precedence: a pending start, then a busy hold, then the end of an active focus. When
  // none applies, the status is empty.
  if (waiting)
    status = f.end ? fmt(tr("Starts at {start}, ends {end}"),
                         {{"start", p.shortTime(f.start)}, {"end", p.shortTime(f.end)}})
                   : fmt(tr("Starts at {start}"), {{"start", p.shortTime(f.start)}});
  else if (BusyReason busy = p.engine.holds().busyHold(); busy != BusyReason::None)
    status = busyHoldText(busy);
  else if (active)
    status = f.end ? fmt(tr("On until {time}"), {{"time", p.shortTime(f.end)}})
                   : tr("On until you switch it off");
  tree.text("focusStatus", status);

  for (FocusMode mode : kFocusModes) {
    std::string id = std::string("fmode-") + focusModeName(mode);
    tree.attr(id, "aria-pressed", view::boolText(f.mode == mode));
    // The mode and length buttons are locked while focus is switched on.
    tree.flag(id, "disabled", f.on);
  }
  for (int mins : kFocusMinutes) {
    std::string id = "fmin-" + std::to_string(mins);
    tree.attr(id, "aria-pressed", view::boolText(f.mins == mins));
    tree.flag(id, "disabled", f.on);
  }
  tree.value("fMins", view::jsNumber(f.mins));
  for (const char* id : {"fMins", "fFrom", "fTo"}) tree.flag(id, "disabled", f.on);
  // The range fields are only filled while empty: what the user left there
  // stays.
  auto fill = [&](const char* id, const std::string& v) {
    // valueOf is null when the field holds no value yet.
    const std::string* shown = tree.valueOf(id);
    if ((!shown || shown->empty()) && !v.empty()) tree.value(id, v);
  };
  fill("fFrom", f.from);
  fill("fTo", f.to);
  tree.hidden("fTimer", f.mode != FocusMode::Timer);
  tree.hidden("fRange", f.mode != FocusMode::Range);

  std::string note;
  // While focus is on, the note says whether holding has begun or from when it will.
  if (f.on)
    note = active ? tr("Shh, the buddies are holding their reminders. Switch off when you’re done.")
                  : fmt(tr("The buddies will hold their reminders from {time}."),
                        {{"time", p.shortTime(f.start)}});
  else if (!p.engine.holds().focusNote().empty())
    note = p.engine.holds().focusNote();  // a refusal stays until a mode button or a start
  else
    note = tr("Buddies hold their reminders while you focus. Switch it on to start.");
  tree.text("focusNote", note);
}

void HomeScreen::shelf(ViewTree& tree, const Pass& p) const {
  const auto& ids = buddyIds();
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    BuddyLook look = buddyLook(p, catalogue()[i]);
    // Snaps the fraction to 1/276 steps. For example, 0.5004 × 276 = 138.11 rounds to 138, so the
    // shown fraction is 0.5.
    const double shown = std::round(look.fraction * kArcSteps) / kArcSteps;
    // A fraction of 1 gives offset 0, a full ring; 0.5 gives 138.2 × 0.5 = 69.1.
    tree.attr(ids[i].arc, "stroke-dashoffset", view::trimmedDecimal(kRingLength * (1 - shown), 2));
    tree.text(ids[i].ring, look.ringText);
    tree.attr(ids[i].shelf, "aria-label", look.spoken);
    tree.cls(ids[i].shelf, "off", look.off);
    tree.cls(ids[i].shelf, "sleep", look.sleep);
  }
}

}  // namespace sm::screens
