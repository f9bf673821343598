/*
 * Connects the web page to the engine. handle() dispatches each page message by its "t" kind. The
 * control readers look up the element's id or data-* attributes in static tables and call the
 * engine's settings, popups or holds, or the local MemoForm. pass() re-renders the settings, home
 * and tour screens into tree_, and flush() sends the changes to sink_ as one JSON batch. handling_
 * counts nested messages and batches, so a redraw requested meanwhile only sets passDue_. While
 * hidden_ is set nothing is rendered or sent, and coming back asks for a full view.
 */
#include "screens/page_controller.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "screens/page_ids.h"
#include "screens/popup_stage.h"
#include "screens/view/json_text.h"

namespace sm::screens {
namespace {

// Memo text is cut to 200 code points before the form stores it.
constexpr std::size_t kMemoTextLimit = 200;
constexpr double kMaxFontExtent = 1000;  // px at 100px; anything larger is noise

// Gives nullopt unless the member is a string, so a number sent under `key` counts as missing.
std::optional<std::string> textOf(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// Gives nullopt unless the member is a JSON boolean; "true" as a string does not count.
std::optional<bool> boolOf(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// A typed number as a script reads a field: blank or garbage is NaN.
double numberOf(const std::string& s) {
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Leading and trailing spaces and tabs are allowed: " 12 " gives 12, while "" or "  " gives NaN.
  // "12px" also gives NaN, because strtod stops at 'p' and the leftover text fails the check
  // below.
  if (*begin == '\0') return std::numeric_limits<double>::quiet_NaN();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end != '\0') return std::numeric_limits<double>::quiet_NaN();
  return v;
}

// Accepts exactly one digit from 0 to 6; "7", "01" and "" all give nullopt.
std::optional<int> weekdayOf(const std::optional<std::string>& s) {
  if (!s || s->size() != 1 || (*s)[0] < '0' || (*s)[0] > '6') return std::nullopt;
  return (*s)[0] - '0';
}

std::optional<std::size_t> indexOf(const std::optional<std::string>& s) {
  // At most three digits, so the result is at most 999 and cannot overflow. Callers still check it
  // against the current number of rows.
  if (!s || s->empty() || s->size() > 3) return std::nullopt;
  std::size_t v = 0;
  for (char c : *s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::size_t(c - '0');
  }
  return v;
}

// Gives null both for unknown ids and for daily buddies, so only interval buddies get minute
// controls.
const BuddyDef* intervalBuddy(const std::string& id) {
  const BuddyDef* def = findBuddy(id);
  return def && !def->isDaily() ? def : nullptr;
}

bool hasMemo(const Engine& e, const std::string& id) {
  for (const auto& m : e.S().memos)
    if (m.id == id) return true;
  return false;
}

}  // namespace

// Without ports, chime, alerts, tour and the fallback for other messages are all absent, and each
// use checks for that.
PageController::PageController(Sink sink) : PageController(std::move(sink), Ports{}) {}

PageController::PageController(Sink sink, Ports ports)
    : sink_(std::move(sink)), ports_(std::move(ports)) {}

PageController::~PageController() = default;

void PageController::attach(Engine& engine) {
  engine_ = &engine;
  // Each attach starts the form with a fresh draft dated by the engine's clock, dropping anything
  // typed before.
  memoForm_ = MemoForm(engine.now());
  // The fixed parts are built before the first pass. alertsDirty_ makes that pass fill the alerts
  // row. The final flush sends the result at once, even when called inside a message.
  home_.build(tree_);
  settings_.build(tree_);
  alertsDirty_ = true;
  pass();
  flush();
}

// With no engine, pass() does nothing and handle() drops the control messages that need one. The
// tree keeps what was drawn.
void PageController::detach() { engine_ = nullptr; }

// ---------------------------------------------------------------- sending

void PageController::pass() {
  // Hidden pages are not rendered at all. When the page shows again, needFull_ makes the next
  // flush send the whole tree.
  if (!engine_ || hidden_) return;
  Pass p(*engine_, times_);
  settings_.render(tree_, p, memoForm_);
  home_.render(tree_, p);
  tour_.render(tree_, ports_.alerts);
  // markEmptyFields runs last because it reads the field values the renders above just set.
  if (alertsDirty_) alertsRow();
  markEmptyFields();
}

// An empty time or date field draws the webview's sample value ("12:30",
// today's date) in the text colour; class `empty` hides it, so the field
// looks as empty as the engine takes it to be.
void PageController::markEmptyFields() {
  auto mark = [&](const std::string& id) {
    // A field with no value at all counts as empty too.
    const std::string* v = tree_.valueOf(id);
    tree_.cls(id, "empty", !v || v->empty());
  };
  for (const char* id : {"workStart", "workEnd", "fFrom", "fTo", "memoDate"}) mark(id);
  // catalogue() and buddyIds() are read by the same index. Only daily buddies have a time field to
  // mark.
  for (std::size_t i = 0; i < catalogue().size(); ++i)
    if (catalogue()[i].isDaily()) mark(buddyIds()[i].at);
  // Only the form's current time rows are marked; removed rows are left alone.
  for (std::size_t i = 0; i < memoForm_.draft().times.size(); ++i) mark(memoTimeId(i));
}

void PageController::flush() {
  if (!sink_ || hidden_) return;
  // If the tree holds nothing but the reset op, needFull_ stays set, so the next flush tries the
  // full view again instead of sending a blank page.
  if (needFull_) {
    std::string full = tree_.fullView();
    if (full == R"([{"op":"reset"}])") return;  // nothing drawn yet
    needFull_ = false;
    sink_(full);
    return;
  }
  std::string batch = tree_.takeBatch();
  // An empty batch is not sent, so flushes with no changes stay silent.
  if (batch != "[]") sink_(batch);
}

void PageController::afterEvent() {
  // Inside a message or batch the flush is left to its end, which flushes anyway.
  if (handling_ == 0) flush();
}

void PageController::redraw() {
  // While a message or a batch is handled, one pass at its end draws it all.
  if (handling_ > 0) {
    passDue_ = true;
    return;
  }
  pass();
  flush();
}

void PageController::beginBatch() { ++handling_; }

void PageController::endBatch() {
  // Only the outermost endBatch passes and flushes; nested ones just count down.
  if (--handling_ > 0) return;
  // exchange reads and clears passDue_ in one step, so a redraw requested during the batch costs
  // exactly one pass here.
  if (std::exchange(passDue_, false)) pass();
  flush();
}

void PageController::alertsRow() {
  // The flag is cleared even with no alerts port, so a row without a port is not retried on every
  // pass.
  alertsDirty_ = false;
  if (!ports_.alerts) return;
  tree_.text("alertsText", ports_.alerts->stateText());
  tree_.hidden("alertsBtn", !ports_.alerts->canAsk());
}

// ---------------------------------------------------------------- Screens

void PageController::render() {
  // Before attach there is nothing to render, so this is a no-op.
  if (engine_) redraw();
}

void PageController::showPopup(const PopupView& v) {
  // The pop-up stage writes straight into the tree without a pass; afterEvent sends it unless a
  // message is being handled.
  fillStage(tree_, v);
  afterEvent();
}

void PageController::hideStage() {
  screens::hideStage(tree_);
  afterEvent();
}

void PageController::showMilestone(const std::string& title, const std::string& text) {
  stageMilestone(tree_, title, text);
  afterEvent();
}

void PageController::countdown(const std::string& text, bool startShown) {
  stageCountdown(tree_, text, startShown);
  afterEvent();
}

void PageController::playChime() {
  // The chime port is optional; without it the chime is silent.
  if (ports_.chime) ports_.chime();
}

void PageController::burstConfetti(const std::vector<std::string>& colours, int stars) {
  tree_.confetti(colours, stars);
  afterEvent();
}

void PageController::memoError(const std::string& text) {
  // The form keeps the refusal, and the settings screen shows it next to the draft that was
  // refused.
  memoForm_.refused(text);
  settings_.memoError(text, memoForm_.draft());
}

// ---------------------------------------------------------------- the session

void PageController::setUser(const std::string& userId, const std::string& email) {
  userId_ = userId;
  // The email is shown as given; userId_ is what the tour's seen check uses.
  tree_.text("whoami", email);
  afterEvent();
}

void PageController::openTour() {
  tour_.open(userId_);
  redraw();
}

void PageController::openTourIfNew() {
  // The tour opens only when a tour port exists and it reports this user as not yet seen.
  if (ports_.tour && !ports_.tour->seen(userId_)) openTour();
}

void PageController::setStorageNote(const std::string& text) {
  tree_.text("storageNote", text);
  // An empty note hides the row instead of showing a blank line.
  tree_.hidden("storageNote", text.empty());
  afterEvent();
}

void PageController::alertsChanged() {
  alertsDirty_ = true;
  // The open tour is redrawn only on step 4; other steps are left as they are.
  if (tour_.isOpen() && tour_.step() == 4) tour_.redraw();
  redraw();
}

// ---------------------------------------------------------------- messages

void PageController::handle(const Json& message) {
  // The kinds of message the screens read; the page's state ones work
  // before an engine is attached, the controls' only with one.
  struct Kind {
    // The reader that takes the message; "change" and "input" share one.
    void (PageController::*read)(const Json&);
    bool needsEngine;
  };
  // Built once. A kind that needs an engine is not read while none is attached.
  static const std::map<std::string, Kind> kinds = {
      {"visible", {&PageController::visibility, false}},
      {"ready", {&PageController::pageReady, false}},
      {"fonts", {&PageController::fonts, false}},
      {"click", {&PageController::click, true}},
      {"change", {&PageController::change, true}},
      {"input", {&PageController::change, true}},
      {"key", {&PageController::key, true}},
  };
  // A message without a string "t" is dropped before any pass or flush.
  auto kind = textOf(message, "t");
  if (!kind) return;
  // Counting the message as handled makes redraw() and afterEvent() inside it defer to the single
  // pass and flush at the end. The sign-out reset covers clicks, changes and keys but not "input",
  // so typing into a field keeps the question open.
  ++handling_;
  // Whatever else the person does takes back a sign-out they were asked about.
  if (signOutAsked_ && (*kind == "click" || *kind == "change" || *kind == "key") &&
      !(*kind == "click" && textOf(message, "id") == "signOutBtn"))
    askSignOut(false);
  try {
    const auto it = kinds.find(*kind);
    // Unknown kinds, and engine kinds while detached, go to ports_.other when it exists and are
    // dropped otherwise.
    if (it != kinds.end() && (engine_ || !it->second.needsEngine))
      (this->*it->second.read)(message);
    else if (ports_.other)
      ports_.other(message);
  } catch (const std::exception&) {
    // A message the checks above let through that still did not fit; the
    // view stays as it was.
  }
  // This pass covers any redraw asked for during the message, so passDue_ is cleared instead of
  // running a second pass.
  --handling_;
  passDue_ = false;
  pass();
  flush();
}

void PageController::visibility(const Json& message) {
  // A non-boolean value is ignored. Hiding always applies, but only a change from hidden back to
  // shown asks for a full view; a repeated "visible: true" does nothing.
  if (auto v = boolOf(message, "value")) {
    if (!*v) {
      hidden_ = true;
    } else if (hidden_) {
      hidden_ = false;
      needFull_ = true;
    }
  }
}

// A new document: whatever the last one said about being hidden (it goes
// hidden as it unloads) is not this one's.
void PageController::pageReady(const Json&) {
  hidden_ = false;
  needFull_ = true;
}

void PageController::fonts(const Json& message) {
  const Json& a = member(message, "ascent");
  const Json& d = member(message, "descent");
  // Both numbers must be present, finite and within ±1000, or the measurement is dropped and the
  // home screen keeps its last values.
  if (!a.is_number() || !d.is_number()) return;
  double av = a.get<double>(), dv = d.get<double>();
  if (std::isfinite(av) && std::isfinite(dv) && std::abs(av) <= kMaxFontExtent &&
      std::abs(dv) <= kMaxFontExtent)
    home_.fontsMeasured(av, dv);
}

// Escape answers the pop-up first, then leaves the tour.
void PageController::key(const Json& message) {
  // Only Escape is handled. With the tour open and no pop-up showing, it closes the tour; in every
  // other case it goes to the pop-ups, even with the tour closed.
  if (textOf(message, "key") != "Escape") return;
  if (tour_.isOpen() && !engine_->popups().isShowing())
    closeTour();
  else
    engine_->popups().escape();
}

// ---------------------------------------------------------------- controls
//
// Every control of the page, as the page reports it (docs/view-ops.md), and
// what it does. A key ending in '-' names a family of elements ("on-stretch",
// "on-water" …): its action gets the rest of the id.

namespace {

using Press = void (*)(PageController&, Engine&);
using DataPress = void (*)(PageController&, Engine&, const std::string& value, const Json& data);
using Switch = void (*)(Engine&, const std::string& rest, bool on);
using Field = void (*)(PageController&, Engine&, const std::string& rest, const std::string& v);

// How a field's value is kept on the page while the engine takes it: the
// page keeps what the user left (Adopt), or the engine's (clamped) value is
// written back (Answer).
enum class Echo { Adopt, Answer, Own };

// A field control: how its value is echoed on the page, and the call that applies it.
struct FieldEntry {
  Echo echo;
  Field apply;
};

// The entry for `id`, and in `rest` what follows a family's prefix; a family
// matches only ids that name one of its members (`member`).
template <typename Entry>
const Entry* lookUp(const std::map<std::string, Entry>& table, const std::string& id,
                    bool (*member)(const std::string& prefix, const std::string& rest),
                    std::string& rest) {
  // An exact match wins unless that key itself ends in '-', so the id "on-" cannot reach the
  // family entry. Otherwise the prefix runs up to the first dash: "ev-water" looks up "ev-" with
  // rest "water", and "at-a-b" looks up "at-" with rest "a-b". The id "on-" itself has nothing
  // after its dash and gives null.
  rest.clear();
  if (auto it = table.find(id); it != table.end() && id.back() != '-') return &it->second;
  const auto dash = id.find('-');
  if (dash == std::string::npos || dash + 1 == id.size()) return nullptr;
  auto it = table.find(id.substr(0, dash + 1));
  if (it == table.end() || !member(it->first, id.substr(dash + 1))) return nullptr;
  rest = id.substr(dash + 1);
  return &it->second;
}

// Every buddy has a switch and may have a time field; only interval buddies
// have a minutes field.
bool buddyHasControl(const std::string& prefix, const std::string& rest) {
  // Only the "ev-" family needs an interval buddy; "on-" and "at-" accept any known buddy id.
  return prefix == "ev-" ? intervalBuddy(rest) != nullptr : findBuddy(rest) != nullptr;
}

}  // namespace

// The four control tables. controlKeys() lists them in member order.
struct PageController::Tables {
  // Buttons that carry what they act on in data-* attributes; the first
  // attribute found in this order names the action.
  std::vector<std::pair<std::string, DataPress>> data;
  std::map<std::string, Press> ids;  // buttons by id
  std::map<std::string, Switch> switches;
  std::map<std::string, FieldEntry> fields;
};

const PageController::Tables& PageController::tables() {
  // Built on the first call and shared by every controller.
  static const Tables kTables{
      {
          {"try", [](PageController&, Engine& e, const std::string& v,
                     const Json&) { e.popups().tryBuddy(v); }},
          {"goto",
           [](PageController& c, Engine&, const std::string& v, const Json&) {
             // Only "memos" is acted on; any other goto value does nothing.
             if (v == "memos") c.settings_.open(c.tree_, true);
           }},
          {"step",
           [](PageController&, Engine& e, const std::string& v, const Json& d) {
             // The buddy comes from the button's data-id and must be an interval buddy, and only
             // "5" and "-5" count. For an every of 30, "5" asks for 35.
             auto id = textOf(d, "id");
             const BuddyDef* def = id ? intervalBuddy(*id) : nullptr;
             if (def && (v == "-5" || v == "5"))
               e.settings().setEvery(def->id, e.S().b.at(def->id).every + (v == "5" ? 5 : -5));
           }},
          {"tstep",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             // Only "1" and "-1" move the target, by one from its current value.
             if (v == "-1" || v == "1") e.settings().setTarget(e.S().target + (v == "1" ? 1 : -1));
           }},
          {"fmode",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             if (auto mode = focusModeFromName(v)) e.settings().setFocusMode(*mode);
           }},
          {"fmin",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             // Only the listed presets are taken, so numberOf here always gives 25, 45, 60, 90 or
             // 120.
             for (const char* preset : {"25", "45", "60", "90", "120"})
               if (v == preset) e.settings().setFocusMinutes(numberOf(v), false);
           }},
          {"wday",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             if (auto day = weekdayOf(v)) e.settings().toggleWorkDay(*day);
           }},
          {"day",
           [](PageController&, Engine& e, const std::string& v, const Json& d) {
             auto id = textOf(d, "id");
             auto day = weekdayOf(v);
             // Both the buddy id from data-id and a valid weekday are needed; a missing one drops
             // the press.
             if (id && day) e.settings().toggleDailyDay(*id, *day);
           }},
          // The tour's picker presses the settings' working-day button.
          {"tday",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             if (auto day = weekdayOf(v)) e.settings().toggleWorkDay(*day);
           }},
          {"mmode",
           [](PageController& c, Engine& e, const std::string& v, const Json&) {
             c.settings_.clearMemoError();
             // The error is cleared even when the mode name is unknown and nothing else changes.
             if (auto mode = memoModeFromName(v)) c.memoForm_.setMode(*mode, e.now());
           }},
          {"mday",
           [](PageController& c, Engine& e, const std::string& v, const Json&) {
             if (auto day = weekdayOf(v)) {
               c.settings_.clearMemoError();
               c.memoForm_.toggleDay(*day);
             }
           }},
          {"mdel",
           [](PageController& c, Engine& e, const std::string& v, const Json&) {
             // The index comes from data-mdel. The form ignores indexes past the end and the last
             // remaining row.
             if (auto i = indexOf(v)) {
               c.settings_.clearMemoError();
               c.memoForm_.removeTime(*i);
             }
           }},
          {"medit",
           [](PageController& c, Engine& e, const std::string& v, const Json&) {
             // The id is checked first, so an unknown memo neither clears the error nor moves the
             // focus.
             if (!hasMemo(e, v)) return;
             c.settings_.clearMemoError();
             c.memoForm_.edit(e.S(), v);
             // After loading, the keyboard goes to the memo text field.
             c.tree_.focus("memoText");
           }},
          {"mtry",
           [](PageController&, Engine& e, const std::string& v, const Json&) {
             if (hasMemo(e, v)) e.popups().tryMemo(v);
           }},
          {"mweekly", [](PageController&, Engine& e, const std::string& v,
                         const Json&) { e.settings().memoWeekly(v); }},
          {"mrm", [](PageController& c, Engine& e, const std::string& v,
                     const Json&) { c.memoForm_.pressDelete(e.settings(), e.S(), v); }},
      },
      {
          {"settingsBtn", [](PageController& c, Engine&) { c.settings_.open(c.tree_, false); }},
          {"memoNext", [](PageController& c, Engine&) { c.settings_.open(c.tree_, true); }},
          {"backBtn", [](PageController& c, Engine&) { c.settings_.close(c.tree_); }},
          {"resumeBtn", [](PageController&, Engine& e) { e.holds().resume(); }},
          {"memoSave",
           [](PageController& c, Engine& e) {
             // The error is cleared first. If the save is refused, it is set again by the saveMemo
             // result and by any memoError call.
             c.settings_.clearMemoError();
             c.memoForm_.save(e.settings());
           }},
          {"memoCancel",
           [](PageController& c, Engine& e) {
             c.settings_.clearMemoError();
             c.memoForm_.cancel(e.now());
           }},
          {"memoAddTime",
           [](PageController& c, Engine& e) {
             c.settings_.clearMemoError();
             c.memoForm_.addTime();
           }},
          {"doneBtn", [](PageController&, Engine& e) { e.popups().done(); }},
          {"snoozeBtn", [](PageController&, Engine& e) { e.popups().snooze(); }},
          {"skipBtn", [](PageController&, Engine& e) { e.popups().skip(); }},
          {"startBtn", [](PageController&, Engine& e) { e.popups().startCountdown(); }},
          {"focusLink", [](PageController&, Engine& e) { e.popups().focusLink(); }},
          {"tourNext",
           [](PageController& c, Engine&) {
             // On the last step, Next closes the tour instead of advancing.
             if (c.tour_.step() == WelcomeTour::kSteps)
               c.closeTour();
             else
               c.tour_.next(c.ports_.tour);
           }},
          {"tourBack", [](PageController& c, Engine&) { c.tour_.back(); }},
          {"tourSkip", [](PageController& c, Engine&) { c.closeTour(); }},
          {"tourBtn", [](PageController& c, Engine&) { c.tour_.open(c.userId_); }},
          {"alertsBtn", [](PageController& c, Engine&) { c.askForAlerts(); }},
          {"tAlertBtn",
           [](PageController& c, Engine&) {
             // The tour's own alerts button asks as the settings one does, then redraws the tour.
             c.askForAlerts();
             c.tour_.redraw();
           }},
      },
      {
          {"focusOn",
           [](Engine& e, const std::string&, bool on) {
             // Turning focus off passes true to stopFocus. Turning it on starts focus.
             if (on)
               e.holds().startFocus();
             else
               e.holds().stopFocus(true);
           }},
          {"workOn", [](Engine& e, const std::string&, bool on) { e.settings().setWorkOn(on); }},
          {"soundOn", [](Engine& e, const std::string&, bool on) { e.settings().setSound(on); }},
          {"hatsOn", [](Engine& e, const std::string&, bool on) { e.settings().setHats(on); }},
          {"frontOn", [](Engine& e, const std::string&, bool on) { e.settings().setFront(on); }},
          {"awayOn", [](Engine& e, const std::string&, bool on) { e.settings().setAutoAway(on); }},
          {"busyOn", [](Engine& e, const std::string&, bool on) { e.settings().setAutoBusy(on); }},
          {"on-", [](Engine& e, const std::string& buddy,
                     bool on) { e.settings().setBuddyOn(buddy, on); }},
      },
      {
          {"fMins",
           {Echo::Answer,
            [](PageController&, Engine& e, const std::string&, const std::string& v) {
              // With Answer, the field is handed to the engine's own value, so an out-of-range
              // number typed here does not stay on the page.
              e.settings().setFocusMinutes(numberOf(v), true);
            }}},
          {"fFrom",
           {Echo::Adopt, [](PageController&, Engine& e, const std::string&,
                            const std::string& v) { e.settings().setFocusRange(true, v); }}},
          {"fTo",
           {Echo::Adopt, [](PageController&, Engine& e, const std::string&,
                            const std::string& v) { e.settings().setFocusRange(false, v); }}},
          {"workStart",
           {Echo::Adopt, [](PageController&, Engine& e, const std::string&,
                            const std::string& v) { e.settings().setWorkTime(true, v); }}},
          {"workEnd",
           {Echo::Adopt, [](PageController&, Engine& e, const std::string&,
                            const std::string& v) { e.settings().setWorkTime(false, v); }}},
          {"targetIn",
           {Echo::Answer, [](PageController&, Engine& e, const std::string&,
                             const std::string& v) { e.settings().setTarget(numberOf(v)); }}},
          {"breakMinsIn",
           {Echo::Answer, [](PageController&, Engine& e, const std::string&,
                             const std::string& v) { e.settings().setBreakMins(numberOf(v)); }}},
          {"memoText",
           {Echo::Answer,
            [](PageController& c, Engine&, const std::string&, const std::string& v) {
              // The text is cut before the form sees it. With Answer, the page field is handed the
              // stored value too.
              c.memoForm_.setText(view::firstCodePoints(v, kMemoTextLimit));
            }}},
          {"memoDate",
           {Echo::Adopt,
            [](PageController& c, Engine&, const std::string&, const std::string& v) {
              // Only a non-empty date clears the error, so clearing the field keeps a refusal on
              // show.
              if (!v.empty()) c.settings_.clearMemoError();
              c.memoForm_.setDate(v);
            }}},
          {"tStart",
           {Echo::Own, [](PageController& c, Engine&, const std::string&,
                          const std::string& v) { c.tourTime(true, v); }}},
          {"tEnd",
           {Echo::Own, [](PageController& c, Engine&, const std::string&,
                          const std::string& v) { c.tourTime(false, v); }}},
          {"ev-",
           {Echo::Answer, [](PageController&, Engine& e, const std::string& buddy,
                             const std::string& v) { e.settings().setEvery(buddy, numberOf(v)); }}},
          {"at-",
           {Echo::Adopt, [](PageController&, Engine& e, const std::string& buddy,
                            const std::string& v) { e.settings().setDailyTime(buddy, v); }}},
      },
  };
  // The same tables serve click(), switched(), typed() and controlKeys().
  return kTables;
}

std::vector<std::string> PageController::controlKeys() {
  // Keys come in table order (data, ids, switches, fields), with family keys still ending in '-'.
  std::vector<std::string> keys;
  for (const auto& entry : tables().data) keys.push_back(entry.first);
  for (const auto& entry : tables().ids) keys.push_back(entry.first);
  for (const auto& entry : tables().switches) keys.push_back(entry.first);
  for (const auto& entry : tables().fields) keys.push_back(entry.first);
  return keys;
}

void PageController::click(const Json& message) {
  // Signing out ends sync on this device: it is asked about once first.
  if (textOf(message, "id") == "signOutBtn" && !signOutAsked_) {
    askSignOut(true);
    return;
  }
  if (textOf(message, "id") == "signOutBtn") askSignOut(false);
  const Json& data = member(message, "data");
  // data-* attributes are tried before the id, so a button carrying both acts by its data.
  if (data.is_object() && clickData(data)) return;
  if (clickId(textOf(message, "id").value_or(""))) return;
  if (ports_.other) ports_.other(message);
}

// Buttons that carry what they act on in data-* attributes; the first
// attribute found in this order names the action.
bool PageController::clickData(const Json& data) {
  // Table order decides. {"try":"water"} calls tryBuddy("water"), and keys not in the table are
  // ignored.
  for (const auto& [key, press] : tables().data)
    if (auto v = textOf(data, key.c_str())) {
      press(*this, *engine_, *v, data);
      return true;
    }
  return false;
}

bool PageController::clickId(const std::string& id) {
  auto it = tables().ids.find(id);
  if (it == tables().ids.end()) return false;
  // Returning true stops click() from passing the message on to ports_.other.
  it->second(*this, *engine_);
  return true;
}

void PageController::askSignOut(bool ask) {
  // The note text and its visibility change together, so the cleared note is also hidden.
  signOutAsked_ = ask;
  tree_.text("signOutBtn", ask ? "Yes, sign out" : "Sign out");
  tree_.text(
      "signOutNote",
      ask ? "Sign out? This device stops syncing your buddies until you sign in again." : "");
  tree_.hidden("signOutNote", !ask);
}

void PageController::askForAlerts() {
  if (ports_.alerts) ports_.alerts->request();
  // The row is refreshed on the next pass, after request() has run.
  alertsDirty_ = true;
}

void PageController::change(const Json& message) {
  std::string id = textOf(message, "id").value_or("");
  const Json& data = member(message, "data");
  // A boolean "checked" means a switch. Otherwise a string "value" means a field. Messages with
  // neither are ignored.
  if (auto checked = boolOf(message, "checked")) {
    switched(id, data, *checked);
    return;
  }
  if (auto value = textOf(message, "value")) typed(id, data, *value);
}

void PageController::switched(const std::string& id, const Json& data, bool on) {
  std::string rest;
  if (const Switch* apply = lookUp(tables().switches, id, buddyHasControl, rest)) {
    // The page is told which state it now shows before the engine applies the switch.
    tree_.pageShowsFlag(id, "checked", on);
    (*apply)(*engine_, rest, on);
  } else if (auto memo = textOf(data, "mon")) {
    engine_->settings().setMemoOn(*memo, on);
  }
}

void PageController::typed(const std::string& id, const Json& data, const std::string& v) {
  std::string rest;
  if (const FieldEntry* field = lookUp(tables().fields, id, buddyHasControl, rest)) {
    // Own fields are not echoed here, since tourTime echoes them itself.
    if (field->echo != Echo::Own) tree_.pageShowsValue(id, v, field->echo == Echo::Adopt);
    field->apply(*this, *engine_, rest, v);
  } else if (auto i = indexOf(textOf(data, "mtime"))) {
    // A time index past the current rows, such as a row just removed, is ignored.
    if (*i < memoForm_.draft().times.size()) {
      tree_.pageShowsValue(memoTimeId(*i), v, true);
      // Only a non-empty time clears the error, as with the date.
      if (!v.empty()) settings_.clearMemoError();
      memoForm_.setTime(*i, v);
    }
  }
}

// The keyboard goes back to where the tour is opened from.
void PageController::closeTour() {
  // Closing an already closed tour neither touches the port nor moves the focus.
  if (!tour_.isOpen()) return;
  tour_.close(ports_.tour);
  // If settings is open, the focus goes to tourBtn; otherwise it goes to settingsBtn.
  tree_.focus(settings_.isOpen() ? "tourBtn" : "settingsBtn");
}

void PageController::tourTime(bool start, const std::string& value) {
  // The tour's times write through to the settings fields. If working hours are off, setting a
  // time from the tour turns them on.
  Engine& e = *engine_;
  // The tour works the settings' own field, so that field shows the value
  // even when the engine refuses it.
  tree_.value(start ? "workStart" : "workEnd", value);
  tree_.pageShowsValue(start ? "tStart" : "tEnd", value, true);
  e.settings().setWorkTime(start, value);
  if (!e.S().work.on) e.settings().setWorkOn(true);
}

}  // namespace sm::screens
