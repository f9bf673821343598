#include "screens/page_controller.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "screens/page_ids.h"
#include "screens/popup_stage.h"
#include "screens/view/json_text.h"

namespace sm::screens {
namespace {

constexpr std::size_t kMemoTextLimit = 200;
constexpr double kMaxFontExtent = 1000;  // px at 100px; anything larger is noise

std::optional<std::string> textOf(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<bool> boolOf(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// A typed number as a script reads a field: blank or garbage is NaN.
double numberOf(const std::string& s) {
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '\0') return std::numeric_limits<double>::quiet_NaN();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end != '\0') return std::numeric_limits<double>::quiet_NaN();
  return v;
}

std::optional<int> weekdayOf(const std::optional<std::string>& s) {
  if (!s || s->size() != 1 || (*s)[0] < '0' || (*s)[0] > '6') return std::nullopt;
  return (*s)[0] - '0';
}

std::optional<std::size_t> indexOf(const std::optional<std::string>& s) {
  if (!s || s->empty() || s->size() > 3) return std::nullopt;
  std::size_t v = 0;
  for (char c : *s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::size_t(c - '0');
  }
  return v;
}

const BuddyDef* intervalBuddy(const std::string& id) {
  const BuddyDef* def = findBuddy(id);
  return def && !def->isDaily() ? def : nullptr;
}

bool hasMemo(const Engine& e, const std::string& id) {
  for (const auto& m : e.S().memos)
    if (m.id == id) return true;
  return false;
}

// "on-stretch" → "stretch" when id starts with prefix.
std::optional<std::string> suffixAfter(const std::string& id, const char* prefix) {
  std::string p = prefix;
  if (id.size() <= p.size() || id.compare(0, p.size(), p) != 0) return std::nullopt;
  return id.substr(p.size());
}

}  // namespace

PageController::PageController(Sink sink) : PageController(std::move(sink), Ports{}) {}

PageController::PageController(Sink sink, Ports ports)
    : sink_(std::move(sink)), ports_(std::move(ports)) {}

PageController::~PageController() = default;

void PageController::attach(Engine& engine) {
  engine_ = &engine;
  home_.build(tree_);
  settings_.build(tree_);
  alertsDirty_ = true;
  pass();
  flush();
}

void PageController::detach() { engine_ = nullptr; }

// ---------------------------------------------------------------- sending

void PageController::pass() {
  if (!engine_ || hidden_) return;
  Pass p(*engine_, times_);
  settings_.render(tree_, p);
  home_.render(tree_, p);
  tour_.render(tree_, ports_.alerts);
  if (alertsDirty_) alertsRow();
  markEmptyFields();
}

// An empty time or date field draws the webview's sample value ("12:30",
// today's date) in the text colour; class `empty` hides it, so the field
// looks as empty as the engine takes it to be.
void PageController::markEmptyFields() {
  auto mark = [&](const std::string& id) {
    const std::string* v = tree_.valueOf(id);
    tree_.cls(id, "empty", !v || v->empty());
  };
  for (const char* id : {"workStart", "workEnd", "fFrom", "fTo", "memoDate"}) mark(id);
  for (std::size_t i = 0; i < catalogue().size(); ++i)
    if (catalogue()[i].isDaily()) mark(buddyIds()[i].at);
  for (std::size_t i = 0; i < engine_->memoDraft().times.size(); ++i) mark(memoTimeId(i));
}

void PageController::flush() {
  if (!sink_ || hidden_) return;
  if (needFull_) {
    std::string full = tree_.fullView();
    if (full == R"([{"op":"reset"}])") return;  // nothing drawn yet
    needFull_ = false;
    sink_(full);
    return;
  }
  std::string batch = tree_.takeBatch();
  if (batch != "[]") sink_(batch);
}

void PageController::afterEvent() {
  if (handling_ == 0) flush();
}

void PageController::alertsRow() {
  alertsDirty_ = false;
  if (!ports_.alerts) return;
  tree_.text("alertsText", ports_.alerts->stateText());
  tree_.hidden("alertsBtn", !ports_.alerts->canAsk());
}

// ---------------------------------------------------------------- Screens

void PageController::render() {
  if (!engine_) return;
  pass();
  afterEvent();
}

void PageController::showPopup(const PopupView& v) {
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
  if (ports_.chime) ports_.chime();
}

void PageController::burstConfetti(const std::vector<std::string>& colours, int stars) {
  tree_.confetti(colours, stars);
  afterEvent();
}

void PageController::memoError(const std::string& text) {
  if (engine_) settings_.memoError(text, engine_->memoDraft());
}

// ---------------------------------------------------------------- the session

void PageController::setUser(const std::string& userId, const std::string& email) {
  userId_ = userId;
  tree_.text("whoami", email);
  afterEvent();
}

void PageController::openTour() {
  tour_.open(userId_);
  pass();
  afterEvent();
}

void PageController::openTourIfNew() {
  if (ports_.tour && !ports_.tour->seen(userId_)) openTour();
}

void PageController::setStorageNote(const std::string& text) {
  tree_.text("storageNote", text);
  tree_.hidden("storageNote", text.empty());
  afterEvent();
}

void PageController::alertsChanged() {
  alertsDirty_ = true;
  if (tour_.isOpen() && tour_.step() == 4) tour_.redraw();
  pass();
  afterEvent();
}

// ---------------------------------------------------------------- messages

void PageController::handle(const Json& message) {
  auto kind = textOf(message, "t");
  if (!kind) return;
  ++handling_;
  try {
    bool forward = false;
    if (*kind == "visible") {
      if (auto v = boolOf(message, "value")) {
        if (!*v) {
          hidden_ = true;
        } else if (hidden_) {
          hidden_ = false;
          needFull_ = true;
        }
      }
    } else if (*kind == "ready") {
      // A new document: whatever the last one said about being hidden (it
      // goes hidden as it unloads) is not this one's.
      hidden_ = false;
      needFull_ = true;
    } else if (*kind == "fonts") {
      const Json& a = member(message, "ascent");
      const Json& d = member(message, "descent");
      if (a.is_number() && d.is_number()) {
        double av = a.get<double>(), dv = d.get<double>();
        if (std::isfinite(av) && std::isfinite(dv) && std::abs(av) <= kMaxFontExtent &&
            std::abs(dv) <= kMaxFontExtent)
          home_.fontsMeasured(av, dv);
      }
    } else if (!engine_) {
      forward = true;
    } else if (*kind == "click") {
      click(message);
    } else if (*kind == "change" || *kind == "input") {
      change(message);
    } else if (*kind == "key") {
      // Escape answers the pop-up first, then leaves the tour.
      if (textOf(message, "key") == "Escape") {
        if (tour_.isOpen() && !engine_->isShowing())
          closeTour();
        else
          engine_->escape();
      }
    } else {
      forward = true;
    }
    if (forward && ports_.other) ports_.other(message);
  } catch (const std::exception&) {
    // A message the checks above let through that still did not fit; the
    // view stays as it was.
  }
  --handling_;
  pass();
  flush();
}

void PageController::click(const Json& message) {
  const Json& data = member(message, "data");
  if (data.is_object() && clickData(data)) return;
  if (clickId(textOf(message, "id").value_or(""))) return;
  if (ports_.other) ports_.other(message);
}

bool PageController::clickData(const Json& data) {
  Engine& e = *engine_;
  auto d = [&](const char* key) { return textOf(data, key); };
  if (auto id = d("try")) {
    e.tryBuddy(*id);
  } else if (d("goto") == "memos") {
    settings_.open(tree_, true);
  } else if (auto step = d("step")) {
    auto id = d("id");
    const BuddyDef* def = id ? intervalBuddy(*id) : nullptr;
    if (def && (*step == "-5" || *step == "5"))
      e.setEvery(def->id, e.S().b.at(def->id).every + (*step == "5" ? 5 : -5));
  } else if (auto tstep = d("tstep")) {
    if (*tstep == "-1" || *tstep == "1") e.setTarget(e.S().target + (*tstep == "1" ? 1 : -1));
  } else if (auto mode = d("fmode")) {
    e.setFocusMode(*mode);
  } else if (auto mins = d("fmin")) {
    for (const char* preset : {"25", "45", "60", "90", "120"})
      if (*mins == preset) e.setFocusMinutes(numberOf(*mins), false);
  } else if (auto wd = d("wday")) {
    if (auto day = weekdayOf(wd)) e.toggleWorkDay(*day);
  } else if (auto dd = d("day")) {
    auto id = d("id");
    auto day = weekdayOf(dd);
    if (id && day) e.toggleDailyDay(*id, *day);
  } else if (auto td = d("tday")) {
    // The tour's picker presses the settings' working-day button.
    if (auto day = weekdayOf(td)) e.toggleWorkDay(*day);
  } else if (auto mm = d("mmode")) {
    settings_.clearMemoError();
    e.setDraftMode(*mm);
  } else if (auto md = d("mday")) {
    if (auto day = weekdayOf(md)) {
      settings_.clearMemoError();
      e.toggleDraftDay(*day);
    }
  } else if (auto del = d("mdel")) {
    if (auto i = indexOf(del)) {
      settings_.clearMemoError();
      e.removeDraftTime(*i);
    }
  } else if (auto edit = d("medit")) {
    if (hasMemo(e, *edit)) {
      settings_.clearMemoError();
      e.editMemo(*edit);
      tree_.focus("memoText");
    }
  } else if (auto tryId = d("mtry")) {
    if (hasMemo(e, *tryId)) e.tryMemo(*tryId);
  } else if (auto weekly = d("mweekly")) {
    e.memoWeekly(*weekly);
  } else if (auto rm = d("mrm")) {
    e.memoDelete(*rm);
  } else {
    return false;
  }
  return true;
}

bool PageController::clickId(const std::string& id) {
  Engine& e = *engine_;
  if (id == "settingsBtn") {
    settings_.open(tree_, false);
  } else if (id == "memoNext") {
    settings_.open(tree_, true);
  } else if (id == "backBtn") {
    settings_.close(tree_);
  } else if (id == "resumeBtn") {
    e.resume();
  } else if (id == "memoSave") {
    settings_.clearMemoError();
    e.saveMemoDraft();
  } else if (id == "memoCancel") {
    settings_.clearMemoError();
    e.cancelDraft();
  } else if (id == "memoAddTime") {
    settings_.clearMemoError();
    e.addDraftTime();
  } else if (id == "doneBtn") {
    e.done();
  } else if (id == "snoozeBtn") {
    e.snooze();
  } else if (id == "skipBtn") {
    e.skip();
  } else if (id == "startBtn") {
    e.startCountdown();
  } else if (id == "focusLink") {
    e.focusLink();
  } else if (id == "tourNext") {
    if (tour_.step() == WelcomeTour::kSteps)
      closeTour();
    else
      tour_.next(ports_.tour);
  } else if (id == "tourBack") {
    tour_.back();
  } else if (id == "tourSkip") {
    closeTour();
  } else if (id == "tourBtn") {
    tour_.open(userId_);
  } else if (id == "tAlertBtn" || id == "alertsBtn") {
    if (ports_.alerts) ports_.alerts->request();
    alertsDirty_ = true;
    if (id == "tAlertBtn") tour_.redraw();
  } else {
    return false;
  }
  return true;
}

void PageController::change(const Json& message) {
  Engine& e = *engine_;
  std::string id = textOf(message, "id").value_or("");
  const Json& data = member(message, "data");
  if (auto checked = boolOf(message, "checked")) {
    bool on = *checked;
    auto report = [&] { tree_.pageShowsFlag(id, "checked", on); };
    if (id == "focusOn") {
      report();
      if (on)
        e.startFocus();
      else
        e.stopFocus(true);
    } else if (id == "workOn") {
      report();
      e.setWorkOn(on);
    } else if (id == "soundOn") {
      report();
      e.setSound(on);
    } else if (id == "hatsOn") {
      report();
      e.setHats(on);
    } else if (id == "frontOn") {
      report();
      e.setFront(on);
    } else if (id == "awayOn") {
      report();
      e.setAutoAway(on);
    } else if (id == "busyOn") {
      report();
      e.setAutoBusy(on);
    } else if (auto buddy = suffixAfter(id, "on-"); buddy && findBuddy(*buddy)) {
      report();
      e.setBuddyOn(*buddy, on);
    } else if (auto memo = textOf(data, "mon")) {
      e.setMemoOn(*memo, on);
    }
    return;
  }
  auto value = textOf(message, "value");
  if (!value) return;
  const std::string& v = *value;
  // adopt: the field keeps what the user left; otherwise the engine's
  // (clamped) value is written back.
  auto report = [&](const std::string& field, bool adopt) {
    tree_.pageShowsValue(field, v, adopt);
  };
  if (id == "fMins") {
    report(id, false);
    e.setFocusMinutes(numberOf(v), true);
  } else if (id == "fFrom" || id == "fTo") {
    report(id, true);
    e.setFocusRange(id == "fFrom", v);
  } else if (id == "workStart" || id == "workEnd") {
    report(id, true);
    e.setWorkTime(id == "workStart", v);
  } else if (id == "targetIn") {
    report(id, false);
    e.setTarget(numberOf(v));
  } else if (id == "breakMinsIn") {
    report(id, false);
    e.setBreakMins(numberOf(v));
  } else if (id == "memoText") {
    std::string text = view::firstCodePoints(v, kMemoTextLimit);
    tree_.pageShowsValue(id, v, false);
    e.editDraft().text = text;
  } else if (id == "memoDate") {
    report(id, true);
    if (!v.empty()) settings_.clearMemoError();
    e.editDraft().date = v;
  } else if (id == "tStart" || id == "tEnd") {
    tourTime(id == "tStart", v);
  } else if (auto buddy = suffixAfter(id, "ev-"); buddy && intervalBuddy(*buddy)) {
    report(id, false);
    e.setEvery(*buddy, numberOf(v));
  } else if (auto daily = suffixAfter(id, "at-"); daily && findBuddy(*daily)) {
    report(id, true);
    e.setDailyTime(*daily, v);
  } else if (auto i = indexOf(textOf(data, "mtime"))) {
    auto& times = e.editDraft().times;
    if (*i < times.size()) {
      tree_.pageShowsValue(memoTimeId(*i), v, true);
      if (!v.empty()) settings_.clearMemoError();
      times[*i] = v;
    }
  }
}

// The keyboard goes back to where the tour is opened from.
void PageController::closeTour() {
  if (!tour_.isOpen()) return;
  tour_.close(ports_.tour);
  tree_.focus(settings_.isOpen() ? "tourBtn" : "settingsBtn");
}

void PageController::tourTime(bool start, const std::string& value) {
  Engine& e = *engine_;
  // The tour works the settings' own field, so that field shows the value
  // even when the engine refuses it.
  tree_.value(start ? "workStart" : "workEnd", value);
  tree_.pageShowsValue(start ? "tStart" : "tEnd", value, true);
  e.setWorkTime(start, value);
  if (!e.S().work.on) e.setWorkOn(true);
}

}  // namespace sm::screens
