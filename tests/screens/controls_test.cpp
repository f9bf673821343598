// Every control of every screen, pressed on the page, must make the engine
// call it is meant for. Each row runs twice from the same start: once the
// page's message goes through the screens, once the expected call is made on
// the engine directly; everything the engine shows and keeps must then be
// the same, and different from before (so a row cannot pass by doing nothing).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "render_fixture.h"
#include "screens/page_controller.h"
#include "screens/page_ids.h"
#include "screens/view/virtual_page.h"
#include "sim/blank_screens.h"

namespace sm::test {
namespace {

// The lambda runs once, at static initialisation, with the zone held only for the call, so the
// start instant is 10:00 on that day in UTC whatever zone the process otherwise uses.
const Millis kStart = [] {
  ScopedTz tz("UTC");
  return local(2024, 3, 5, 10, 0);  // a Tuesday, inside working hours
}();

// One engine with its screens on a virtual page that refuses what the real
// page would drop.
struct Side {
  // Members are built in declaration order: the loop needs the clock, the controller's callback
  // writes to the page, and the engine, built last in the constructor, needs the controller.
  // Destruction runs in reverse, so the engine goes first.
  FakeClock clock{kStart};
  FakeLoop loop{clock};
  view::VirtualPage page{
      [](const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; }};
  FakeTourFlags tourFlags;
  FakeAlerts alerts;
  // Every batch the screens send is applied to this side's page; the last two ports, which the
  // render fixture uses to collect forwarded messages and count chimes, are left empty here.
  screens::PageController controller{[this](const std::string& b) { page.apply(b); },
                                     {&tourFlags, &alerts, {}, {}}};
  sim::BlankShell shell;
  std::unique_ptr<Engine> engine;

  // The engine starts from the saved state given, with this side's clock, loop, text, controller
  // and shell and a save callback that does nothing; the controller is attached only once the
  // engine exists.
  Side(const LocaleText& text, const Json& saved) {
    engine = std::make_unique<Engine>(
        saved, EngineDeps{clock, loop, text, controller, shell, {[](const AppState&) {}}, 3});
    controller.attach(*engine);
  }
  // Detaching runs in the body, before any member is destroyed, so the controller no longer holds
  // the engine when the engine is reset.
  ~Side() { controller.detach(); }
  void advance(Millis ms) { loop.advance(ms); }
  screens::MemoForm& form() { return controller.memoForm(); }
};

// Everything the engine shows and keeps, as one value.
Json snapshot(Side& side) {
  // Both sides are reduced to one Json value, so a single inequality or diff covers the state,
  // plan, pop-up queue, memo form and auto settings together.
  const Engine& e = *side.engine;
  const screens::MemoForm& form = side.form();
  const MemoDraft& d = form.draft();
  return {
      {"state", toJson(e.S())},
      {"plan", Json::parse(toJson(e.plan()).dump())},
      {"popup", e.popups().currentPopup().value_or("")},
      {"preview", e.popups().currentIsPreview()},
      {"queue", Json(std::vector<std::string>(e.popups().popupQueue().begin(),
                                              e.popups().popupQueue().end()))},
      {"milestone", e.popups().milestoneShowing()},
      {"focusNote", e.holds().focusNote()},
      {"draft",
       {{"id", d.id.value_or("")},
        {"text", d.text},
        {"mode", memoModeName(d.mode)},
        {"date", d.date},
        {"days", d.days},
        {"times", d.times},
        {"on", d.on}}},
      {"pendingDelete", form.pendingDelete().value_or("")},
      {"memoError", form.error()},
      {"auto",
       {{"away", e.holds().autoSettings().away},
        {"busy", e.holds().autoSettings().busy},
        {"breakMins", e.holds().autoSettings().breakMins}}},
      // The countdown runs in the screens: what its Start leaves on the page.
      {"timer", side.page.text("popTimer")},
      {"startShown", !side.page.hidden("startBtn")},
  };
}

// The page's click message; a control with no id is told apart only by the keys of its data.
Json click(const std::string& id, Json data = Json::object()) {
  return {{"t", "click"}, {"id", id}, {"data", std::move(data)}};
}
// A button known only by its data attribute, such as {"try": "water"}, with an empty id.
Json press(Json data) { return click("", std::move(data)); }
// A field the user left, reported as a change carrying the text value.
Json typed(const std::string& id, const std::string& value, Json data = Json::object()) {
  return {{"t", "change"}, {"id", id}, {"value", value}, {"data", std::move(data)}};
}
// A checkbox change, carrying "checked" instead of a value.
Json switched(const std::string& id, bool on, Json data = Json::object()) {
  return {{"t", "change"}, {"id", id}, {"checked", on}, {"data", std::move(data)}};
}

using screens::buddyIds;
using screens::memoTimeId;
// What a row does on one side: an engine call, or the memo form's.
struct Step {
  // Implicit on purpose, so rows can list plain functions and lambdas: a callable taking Engine&
  // is wrapped to run on the side's engine, and anything else must take the Side itself, as the
  // memo form's calls do.
  template <typename F>
  Step(F f) {
    if constexpr (std::is_invocable_v<F, Engine&>)
      run = [f](Side& s) { f(*s.engine); };
    else
      run = std::move(f);
  }
  void operator()(Side& s) const { run(s); }
  std::function<void(Side&)> run;
};

// What the page sends; some name what exists only once `before` ran.
struct Message {
  // A fixed message ignores the engine; the function form builds the message from the pressed
  // side's engine after `before` ran, as the memo list needs the id a save created.
  Message(Json fixed) : make([fixed](const Engine&) { return fixed; }) {}
  Message(std::function<Json(const Engine&)> f) : make(std::move(f)) {}
  std::function<Json(const Engine&)> make;
};

struct Row {
  std::string name;
  Step before;  // puts the control on screen (or the thing it acts on)
  Message message;
  Step expected;
  // Zero leaves the tour closed; a positive step opens the tour and presses tourNext until it
  // reaches that step.
  int tourStep = 0;  // the tour shows at this step, on the pressed side
};

// The `before` for controls that are already on the settings screen at the start.
void nothing(Engine&) {}

// The buddy's pop-up, due through the ordinary path.
Step popUp(const std::string& id) {
  // The pop-up becomes due at once, and the test's 61-second advance lets it show.
  return [id](Engine& e) { e.holds().dueNow(id); };
}

// A memo for 10:01 today, and its pop-up when that minute comes.
void saveMemo(Side& s) {
  s.form().cancel(s.engine->now());
  s.form().setText("Call the bank");
  s.form().setDate("2024-03-05");
  s.form().setTimes({"10:01"});
  s.form().save(s.engine->settings());
}
// `at(0)` throws when no memo exists, so this is only valid after a `before` that saved one.
std::string firstMemo(const Engine& e) { return e.S().memos.at(0).id; }

// A once-memo draft with one time, as the form shows after "Add a memo".
void draft(Side& s) {
  s.form().cancel(s.engine->now());
  s.form().setText("Water the plants");
  s.form().setDate("2024-03-06");
  s.form().setTimes({"09:00"});
}

// The rows are rebuilt for each test that calls this, and each Step and Message is a fresh
// callable each time.
std::vector<Row> rows() {
  std::vector<Row> r;
  // The pop-up's buttons, for every kind of pop-up.
  for (const char* id : {"stretch", "water", "eyes", "posture"}) {
    std::string b = id;
    // Each interval buddy's pop-up gets the same five controls, including the Escape key, which is
    // sent as a key message with no id.
    r.push_back({b + " Done", popUp(b), click("doneBtn"), [](Engine& e) { e.popups().done(); }});
    r.push_back(
        {b + " Snooze", popUp(b), click("snoozeBtn"), [](Engine& e) { e.popups().snooze(); }});
    r.push_back({b + " Skip", popUp(b), click("skipBtn"), [](Engine& e) { e.popups().skip(); }});
    r.push_back({b + " focus link", popUp(b), click("focusLink"),
                 [](Engine& e) { e.popups().focusLink(); }});
    r.push_back({b + " Escape", popUp(b), Json{{"t", "key"}, {"key", "Escape"}},
                 [](Engine& e) { e.popups().escape(); }});
  }
  // Only the eyes pop-up gets a Start row; its countdown lands in the snapshot through the page's
  // popTimer text and startBtn visibility.
  r.push_back({"eyes Start", popUp("eyes"), click("startBtn"),
               [](Engine& e) { e.popups().startCountdown(); }});
  // The clock pop-up has rows for Done, Snooze and the focus link only.
  r.push_back(
      {"clock Done", popUp("clock"), click("doneBtn"), [](Engine& e) { e.popups().done(); }});
  r.push_back(
      {"clock Snooze", popUp("clock"), click("snoozeBtn"), [](Engine& e) { e.popups().snooze(); }});
  r.push_back({"clock focus link", popUp("clock"), click("focusLink"),
               [](Engine& e) { e.popups().focusLink(); }});
  // The memo's pop-up needs the form, so this Step takes the Side rather than the Engine.
  const Step memoDue = [](Side& s) { saveMemo(s); };
  r.push_back({"memo Done", memoDue, click("doneBtn"), [](Engine& e) { e.popups().done(); }});
  r.push_back({"memo Snooze", memoDue, click("snoozeBtn"), [](Engine& e) { e.popups().snooze(); }});
  // The catch-up pop-up is shown directly under the id "welcome" rather than through dueNow.
  const Step catchUp = [](Engine& e) { e.popups().show("welcome", false); };
  r.push_back({"catch-up Done", catchUp, click("doneBtn"), [](Engine& e) { e.popups().done(); }});
  r.push_back(
      {"catch-up Snooze", catchUp, click("snoozeBtn"), [](Engine& e) { e.popups().snooze(); }});

  // The shelf and pause.
  for (const auto& def : catalogue())
    r.push_back({"try " + def.id, nothing, press({{"try", def.id}}),
                 [id = def.id](Engine& e) { e.popups().tryBuddy(id); }});
  // Trying a memo goes through the same try key, with "memo" as the id.
  r.push_back({"try memo", nothing, press({{"try", "memo"}}),
               [](Engine& e) { e.popups().tryBuddy("memo"); }});
  // The hour's pause comes first, so that resuming changes the snapshot and the row cannot pass by
  // doing nothing.
  r.push_back({"resume", [](Engine& e) { e.holds().pauseHour(); }, click("resumeBtn"),
               [](Engine& e) { e.holds().resume(); }});

  // Settings: switches.
  r.push_back(
      {"focus on", nothing, switched("focusOn", true), [](Engine& e) { e.holds().startFocus(); }});
  // Focus is started first so that switching it off has something to stop.
  r.push_back({"focus off", [](Engine& e) { e.holds().startFocus(); }, switched("focusOn", false),
               [](Engine& e) { e.holds().stopFocus(true); }});
  // Each of these switches is turned off, so the change check passes only if a fresh engine starts
  // with that setting on.
  r.push_back({"work hours off", nothing, switched("workOn", false),
               [](Engine& e) { e.settings().setWorkOn(false); }});
  r.push_back({"sound off", nothing, switched("soundOn", false),
               [](Engine& e) { e.settings().setSound(false); }});
  r.push_back({"hats off", nothing, switched("hatsOn", false),
               [](Engine& e) { e.settings().setHats(false); }});
  r.push_back({"in front off", nothing, switched("frontOn", false),
               [](Engine& e) { e.settings().setFront(false); }});
  r.push_back({"away off", nothing, switched("awayOn", false),
               [](Engine& e) { e.settings().setAutoAway(false); }});
  r.push_back({"busy off", nothing, switched("busyOn", false),
               [](Engine& e) { e.settings().setAutoBusy(false); }});
  // The switch ids are taken from buddyIds() by the same index as catalogue(), so both lists must
  // keep the same order.
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const std::string id = catalogue()[i].id;
    r.push_back({"switch " + id, nothing, switched(buddyIds()[i].on, false),
                 [id](Engine& e) { e.settings().setBuddyOn(id, false); }});
  }

  // Settings: fields and steppers.
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const BuddyDef& def = catalogue()[i];
    const std::string id = def.id;
    // Daily buddies have a time and seven day buttons, and no interval controls; `continue` skips
    // those.
    if (def.isDaily()) {
      r.push_back({"time of " + id, nothing, typed(buddyIds()[i].at, "16:45"),
                   [id](Engine& e) { e.settings().setDailyTime(id, "16:45"); }});
      for (int d = 0; d < 7; ++d)
        r.push_back({"day " + std::to_string(d) + " of " + id, nothing,
                     press({{"day", std::to_string(d)}, {"id", id}}),
                     [id, d](Engine& e) { e.settings().toggleDailyDay(id, d); }});
      continue;
    }
    r.push_back({"every of " + id, nothing, typed(buddyIds()[i].every, "55"),
                 [id](Engine& e) { e.settings().setEvery(id, 55); }});
    // The steppers' expected values are computed from the direct side's own current interval, so
    // they hold whatever the default is.
    r.push_back({"more of " + id, nothing, press({{"step", "5"}, {"id", id}}),
                 [id](Engine& e) { e.settings().setEvery(id, e.S().b.at(id).every + 5); }});
    r.push_back({"less of " + id, nothing, press({{"step", "-5"}, {"id", id}}),
                 [id](Engine& e) { e.settings().setEvery(id, e.S().b.at(id).every - 5); }});
  }
  r.push_back({"work start", nothing, typed("workStart", "08:15"),
               [](Engine& e) { e.settings().setWorkTime(true, "08:15"); }});
  r.push_back({"work end", nothing, typed("workEnd", "16:15"),
               [](Engine& e) { e.settings().setWorkTime(false, "16:15"); }});
  for (int d = 0; d < 7; ++d)
    r.push_back({"work day " + std::to_string(d), nothing, press({{"wday", std::to_string(d)}}),
                 [d](Engine& e) { e.settings().toggleWorkDay(d); }});
  r.push_back(
      {"target", nothing, typed("targetIn", "9"), [](Engine& e) { e.settings().setTarget(9); }});
  r.push_back({"target more", nothing, press({{"tstep", "1"}}),
               [](Engine& e) { e.settings().setTarget(e.S().target + 1); }});
  r.push_back({"target less", nothing, press({{"tstep", "-1"}}),
               [](Engine& e) { e.settings().setTarget(e.S().target - 1); }});
  r.push_back({"break minutes", nothing, typed("breakMinsIn", "12"),
               [](Engine& e) { e.settings().setBreakMins(12); }});
  // The `before` sets a mode other than the one pressed: for "manual" it sets Timer, and for
  // "timer" or "range" it sets Manual, so every press is a change.
  for (const char* mode : {"manual", "timer", "range"})
    r.push_back(
        {std::string("focus mode ") + mode,
         [m = std::string(mode)](Engine& e) {
           e.settings().setFocusMode(m == "manual" ? FocusMode::Timer : FocusMode::Manual);
         },
         press({{"fmode", mode}}),
         [m = std::string(mode)](Engine& e) { e.settings().setFocusMode(*focusModeFromName(m)); }});
  // The minutes are set to 35 first, a value none of the preset buttons carry, so each preset
  // press changes the snapshot.
  for (int mins : {25, 45, 60, 90, 120})
    r.push_back({"focus " + std::to_string(mins) + " min",
                 [](Engine& e) { e.settings().setFocusMinutes(35, true); },
                 press({{"fmin", std::to_string(mins)}}),
                 [mins](Engine& e) { e.settings().setFocusMinutes(mins, false); }});
  r.push_back({"focus minutes", nothing, typed("fMins", "70"),
               [](Engine& e) { e.settings().setFocusMinutes(70, true); }});
  r.push_back({"focus from", nothing, typed("fFrom", "13:00"),
               [](Engine& e) { e.settings().setFocusRange(true, "13:00"); }});
  r.push_back({"focus to", nothing, typed("fTo", "15:30"),
               [](Engine& e) { e.settings().setFocusRange(false, "15:30"); }});

  // The memo form.
  const Step form = [](Side& s) { draft(s); };
  // The memo text field reports on "input", not on "change" as the other fields do.
  r.push_back({"memo text", form,
               Json{{"t", "input"}, {"id", "memoText"}, {"value", "Feed the cat"}},
               [](Side& s) { s.form().setText("Feed the cat"); }});
  r.push_back({"memo date", form, typed("memoDate", "2024-03-08"),
               [](Side& s) { s.form().setDate("2024-03-08"); }});
  r.push_back({"memo weekly", form, press({{"mmode", "weekly"}}),
               [](Side& s) { s.form().setMode(MemoMode::Weekly, s.engine->now()); }});
  // The day buttons apply only to weekly memos, so each row switches the draft to weekly first.
  for (int d = 0; d < 7; ++d)
    r.push_back({"memo day " + std::to_string(d),
                 [](Side& s) {
                   draft(s);
                   s.form().setMode(MemoMode::Weekly, s.engine->now());
                 },
                 press({{"mday", std::to_string(d)}}), [d](Side& s) { s.form().toggleDay(d); }});
  // The time field's id comes from memoTimeId(0), and the message also carries the index as
  // "mtime" data.
  r.push_back({"memo time", form, typed(memoTimeId(0), "11:30", {{"mtime", "0"}}),
               [](Side& s) { s.form().setTime(0, "11:30"); }});
  r.push_back({"memo add time", form, click("memoAddTime"), [](Side& s) { s.form().addTime(); }});
  // A second time is added first so that index 1 exists to be removed.
  r.push_back({"memo remove time",
               [](Side& s) {
                 draft(s);
                 s.form().addTime();
               },
               press({{"mdel", "1"}}), [](Side& s) { s.form().removeTime(1); }});
  r.push_back(
      {"memo save", form, click("memoSave"), [](Side& s) { s.form().save(s.engine->settings()); }});
  // A saved memo is opened for editing, so cancel has an edit to discard.
  r.push_back({"memo cancel",
               [](Side& s) {
                 saveMemo(s);
                 s.form().edit(s.engine->S(), firstMemo(*s.engine));
               },
               click("memoCancel"), [](Side& s) { s.form().cancel(s.engine->now()); }});

  // The memo list: each entry's buttons and switch act on that memo.
  const Step saved = [](Side& s) {
    // Cancelling after the save leaves the memo in the list and the form empty.
    saveMemo(s);
    s.form().cancel(s.engine->now());
  };
  using MemoCall = void (*)(Side&, const std::string&);
  // The message is built from the pressed engine only after `before` ran, since the memo's id
  // exists only once it is saved; "mon" is sent as a switch change on "mon-<id>", and every other
  // key as a press carrying the id.
  auto onMemo = [&](const std::string& name, const std::string& key, MemoCall call) {
    r.push_back(
        {name, saved, std::function<Json(const Engine&)>([key](const Engine& e) {
           const std::string id = firstMemo(e);
           return key == "mon" ? switched("mon-" + id, false, {{"mon", id}}) : press({{key, id}});
         }),
         [call](Side& s) { call(s, firstMemo(*s.engine)); }});
  };
  onMemo("memo edit", "medit",
         [](Side& s, const std::string& id) { s.form().edit(s.engine->S(), id); });
  onMemo("memo try", "mtry",
         [](Side& s, const std::string& id) { s.engine->popups().tryMemo(id); });
  onMemo("memo make weekly", "mweekly",
         [](Side& s, const std::string& id) { s.engine->settings().memoWeekly(id); });
  // Delete goes through the form's pressDelete, whose pending state is part of the snapshot.
  onMemo("memo delete", "mrm", [](Side& s, const std::string& id) {
    s.form().pressDelete(s.engine->settings(), s.engine->S(), id);
  });
  onMemo("memo switch", "mon",
         [](Side& s, const std::string& id) { s.engine->settings().setMemoOn(id, false); });

  // The tour works the settings' working hours.
  for (int d = 0; d < 7; ++d)
    r.push_back({"tour day " + std::to_string(d), nothing, press({{"tday", std::to_string(d)}}),
                 [d](Engine& e) { e.settings().toggleWorkDay(d); }, 3});
  // Working hours are switched off first; the tour's start field is then expected both to set the
  // start and to switch working hours back on.
  r.push_back({"tour start", [](Engine& e) { e.settings().setWorkOn(false); },
               typed("tStart", "07:45"),
               [](Engine& e) {
                 e.settings().setWorkTime(true, "07:45");
                 e.settings().setWorkOn(true);
               },
               3});
  r.push_back({"tour end", nothing, typed("tEnd", "15:45"),
               [](Engine& e) { e.settings().setWorkTime(false, "15:45"); }, 3});
  return r;
}

// The messages of ScreenControlsOpenAndCloseTheirScreens's rows, and
// tourNext, which it presses on the last step.
std::vector<Json> screenMessages() {
  // Rows are listed twice: here for the coverage test, and in
  // ScreenControlsOpenAndCloseTheirScreens for the behaviour each one has.
  return {click("settingsBtn"), click("backBtn"),   click("memoNext", {{"goto", "memos"}}),
          click("tourBtn"),     click("tourNext"),  click("tourBack"),
          click("tourSkip"),    click("tAlertBtn"), click("alertsBtn")};
}

class ControlsTest : public ::testing::Test {
 protected:
  // Every test here runs in UTC with en_US text, the same zone in which kStart was computed.
  ScopedTz tz{"UTC"};
  LocaleText text{"en_US"};
};

TEST_F(ControlsTest, EachControlMakesItsOwnEngineCall) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // Both sides start from the same empty saved state, so they differ only in how the row's
    // control is reached.
    Side pressed(text, Json::object()), direct(text, Json::object());
    for (Side* side : {&pressed, &direct}) {
      // Both sides run `before` and advance by the same 61 seconds, so any pop-up or memo due is
      // showing on each before the control is used.
      row.before(*side);
      side->advance(61 * 1000);  // a due pop-up (or memo) shows
    }
    // Settings are where most controls are; the pop-up and the tour cover them.
    pressed.controller.handle(click("settingsBtn"));
    if (row.tourStep > 0) {
      pressed.controller.openTour();
      while (pressed.controller.tour().step() < row.tourStep)
        pressed.controller.handle(click("tourNext"));
    }
    const Json message = row.message.make(*pressed.engine);
    // The control is on the page, and shows.
    const std::string id = message.value("id", "");
    // Press messages carry no id, so only messages that name an element are checked against the
    // page.
    if (!id.empty()) {
      EXPECT_TRUE(pressed.page.has(id)) << id;
      EXPECT_FALSE(pressed.page.hidden(id)) << id;
    }
    // The snapshot before the call is taken from the direct side, to show that the expected call
    // changes something on its own.
    const Json before = snapshot(direct);
    pressed.controller.handle(message);
    row.expected(direct);
    const Json after = snapshot(direct);
    EXPECT_NE(after, before) << "the expected call changes nothing here";
    // An empty diff means the pressed side ended exactly where the direct call did; the printed
    // diff is cut to 600 characters.
    const Json differences = Json::diff(after, snapshot(pressed));
    EXPECT_TRUE(differences.empty())
        << message.dump() << " differs from the call by " << differences.dump().substr(0, 600);
  }
}

// Every key of the screens' tables has a row here (a family of ids, such as
// "on-", through any of its members; a data attribute through a message
// that carries it), so a control added to the tables cannot go untested.
TEST_F(ControlsTest, EveryControlOfTheTablesHasARow) {
  // The ids and the data keys are collected separately, since a table key may name either one.
  std::set<std::string> ids, dataKeys;
  auto note = [&](const Json& m) {
    if (!m.is_object()) return;
    ids.insert(m.value("id", ""));
    if (m.contains("data") && m["data"].is_object())
      for (const auto& [key, value] : m["data"].items()) dataKeys.insert(key);
  };
  for (const Row& row : rows()) {
    Side side(text, Json::object());
    // Each row's `before` runs on a fresh side so messages that name a saved memo can be built.
    row.before(side);  // what the message names may exist only now
    note(row.message.make(*side.engine));
  }
  for (const Json& m : screenMessages()) note(m);
  for (const std::string& key : screens::PageController::controlKeys()) {
    bool covered = ids.count(key) || dataKeys.count(key);
    // A key ending in '-' names a family of ids; rfind(key, 0) == 0 is a prefix test, so "mon-" is
    // covered by any "mon-<id>" a row sends.
    if (key.back() == '-')
      for (const std::string& id : ids) covered = covered || id.rfind(key, 0) == 0;
    EXPECT_TRUE(covered) << "no row presses \"" << key << "\"";
  }
}

// The controls that only move between the screens, and those the host owns.
TEST_F(ControlsTest, ScreenControlsOpenAndCloseTheirScreens) {
  using Check = std::function<bool(Side&)>;
  auto settingsOpen = [](Side& s) { return s.controller.settingsOpen(); };
  auto tourAt = [](int step) {
    return [step](Side& s) {
      return s.controller.tour().isOpen() && s.controller.tour().step() == step;
    };
  };
  auto tourClosed = [](Side& s) { return !s.controller.tour().isOpen(); };
  // Exactly one request counts, so a control that asked twice fails.
  auto asked = [](Side& s) { return s.alerts.requests == 1; };
  struct ScreenRow {
    std::string name;
    std::vector<Json> before;  // presses that lead to the control
    Json message;
    Check after;
  };
  const std::vector<ScreenRow> screenRows = {
      {"settings", {}, click("settingsBtn"), settingsOpen},
      {"back",
       {click("settingsBtn")},
       click("backBtn"),
       [](Side& s) { return !s.controller.settingsOpen(); }},
      {"add a memo", {}, click("memoNext", {{"goto", "memos"}}), settingsOpen},
      {"show the tour", {click("settingsBtn")}, click("tourBtn"), tourAt(1)},
      {"tour next", {click("settingsBtn"), click("tourBtn")}, click("tourNext"), tourAt(2)},
      {"tour back",
       {click("settingsBtn"), click("tourBtn"), click("tourNext")},
       click("tourBack"),
       tourAt(1)},
      {"tour skip", {click("settingsBtn"), click("tourBtn")}, click("tourSkip"), tourClosed},
      {"tour start",
       {click("settingsBtn"), click("tourBtn")},
       Json(),  // tourNext on the last step
       tourClosed},
      {"tour alerts",
       {click("settingsBtn"), click("tourBtn"), click("tourNext"), click("tourNext"),
        click("tourNext")},
       click("tAlertBtn"),
       asked},
      {"settings alerts", {click("settingsBtn")}, click("alertsBtn"), asked},
  };
  for (const ScreenRow& row : screenRows) {
    SCOPED_TRACE(row.name);
    Side side(text, Json::object());
    for (const Json& m : row.before) side.controller.handle(m);
    Json message = row.message;
    if (message.is_null()) {  // through to the tour's last step
      // Pressing until step() reaches kSteps leaves the tour on its last step, where tourNext is
      // expected to close it.
      while (side.controller.tour().step() < screens::WelcomeTour::kSteps)
        side.controller.handle(click("tourNext"));
      message = click("tourNext");
    }
    // The id is read before handling, and the control must be on the page and visible at that
    // moment.
    const std::string id = message["id"];
    EXPECT_TRUE(side.page.has(id)) << id;
    EXPECT_FALSE(side.page.hidden(id)) << id;
    side.controller.handle(message);
    EXPECT_TRUE(row.after(side));
  }
}

}  // namespace
}  // namespace sm::test
