// Every control of every screen, pressed on the page, must make the engine
// call it is meant for. Each row runs twice from the same start: once the
// page's message goes through the screens, once the expected call is made on
// the engine directly; everything the engine shows and keeps must then be
// the same, and different from before (so a row cannot pass by doing nothing).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "render_fixture.h"
#include "screens/page_controller.h"
#include "screens/page_ids.h"
#include "screens/view/virtual_page.h"
#include "sim/blank_screens.h"

namespace sm::test {
namespace {

const Millis kStart = [] {
  ScopedTz tz("UTC");
  return local(2024, 3, 5, 10, 0);  // a Tuesday, inside working hours
}();

// One engine with its screens on a virtual page that refuses what the real
// page would drop.
struct Side {
  FakeClock clock{kStart};
  FakeLoop loop{clock};
  view::VirtualPage page{
      [](const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; }};
  FakeTourFlags tourFlags;
  FakeAlerts alerts;
  screens::PageController controller{[this](const std::string& b) { page.apply(b); },
                                     {&tourFlags, &alerts, {}, {}}};
  sim::BlankShell shell;
  std::unique_ptr<Engine> engine;

  Side(const LocaleText& text, const Json& saved) {
    engine = std::make_unique<Engine>(
        saved, EngineDeps{clock, loop, text, controller, shell, {[](const AppState&) {}}, 3});
    controller.attach(*engine);
  }
  ~Side() { controller.detach(); }
  void advance(Millis ms) { loop.advance(ms); }
};

// Everything the engine shows and keeps, as one value.
Json snapshot(Side& side) {
  const Engine& e = *side.engine;
  const MemoDraft& d = e.memoDraft();
  return {
      {"state", toJson(e.S())},
      {"plan", Json::parse(toJson(e.plan()).dump())},
      {"popup", e.currentPopup().value_or("")},
      {"preview", e.currentIsPreview()},
      {"queue", Json(std::vector<std::string>(e.popupQueue().begin(), e.popupQueue().end()))},
      {"milestone", e.milestoneShowing()},
      {"focusNote", e.focusNote()},
      {"draft",
       {{"id", d.id.value_or("")},
        {"text", d.text},
        {"mode", d.mode},
        {"date", d.date},
        {"days", d.days},
        {"times", d.times},
        {"on", d.on}}},
      {"pendingDelete", e.pendingDelete().value_or("")},
      {"memoError", e.memoErrorText()},
      {"auto",
       {{"away", e.autoSettings().away},
        {"busy", e.autoSettings().busy},
        {"breakMins", e.autoSettings().breakMins}}},
      // The countdown runs in the screens: what its Start leaves on the page.
      {"timer", side.page.text("popTimer")},
      {"startShown", !side.page.hidden("startBtn")},
  };
}

Json click(const std::string& id, Json data = Json::object()) {
  return {{"t", "click"}, {"id", id}, {"data", std::move(data)}};
}
Json press(Json data) { return click("", std::move(data)); }
Json typed(const std::string& id, const std::string& value, Json data = Json::object()) {
  return {{"t", "change"}, {"id", id}, {"value", value}, {"data", std::move(data)}};
}
Json switched(const std::string& id, bool on, Json data = Json::object()) {
  return {{"t", "change"}, {"id", id}, {"checked", on}, {"data", std::move(data)}};
}

using screens::buddyIds;
using screens::memoTimeId;
using Step = std::function<void(Engine&)>;

// What the page sends; some name what exists only once `before` ran.
struct Message {
  Message(Json fixed) : make([fixed](const Engine&) { return fixed; }) {}
  Message(std::function<Json(const Engine&)> f) : make(std::move(f)) {}
  std::function<Json(const Engine&)> make;
};

struct Row {
  std::string name;
  Step before;  // puts the control on screen (or the thing it acts on)
  Message message;
  Step expected;
  int tourStep = 0;  // the tour shows at this step, on the pressed side
};

void nothing(Engine&) {}

// The buddy's pop-up, due through the ordinary path.
Step popUp(const std::string& id) {
  return [id](Engine& e) { e.dueNow(id); };
}

// A memo for 10:01 today, and its pop-up when that minute comes.
void saveMemo(Engine& e) {
  e.cancelDraft();
  e.editDraft().text = "Call the bank";
  e.editDraft().date = "2024-03-05";
  e.editDraft().times = {"10:01"};
  e.saveMemoDraft();
}
std::string firstMemo(const Engine& e) { return e.S().memos.at(0).id; }

// A once-memo draft with one time, as the form shows after "Add a memo".
void draft(Engine& e) {
  e.cancelDraft();
  e.editDraft().text = "Water the plants";
  e.editDraft().date = "2024-03-06";
  e.editDraft().times = {"09:00"};
}

std::vector<Row> rows() {
  std::vector<Row> r;
  // The pop-up's buttons, for every kind of pop-up.
  for (const char* id : {"stretch", "water", "eyes", "posture"}) {
    std::string b = id;
    r.push_back({b + " Done", popUp(b), click("doneBtn"), [](Engine& e) { e.done(); }});
    r.push_back({b + " Snooze", popUp(b), click("snoozeBtn"), [](Engine& e) { e.snooze(); }});
    r.push_back({b + " Skip", popUp(b), click("skipBtn"), [](Engine& e) { e.skip(); }});
    r.push_back(
        {b + " focus link", popUp(b), click("focusLink"), [](Engine& e) { e.focusLink(); }});
    r.push_back({b + " Escape", popUp(b), Json{{"t", "key"}, {"key", "Escape"}},
                 [](Engine& e) { e.escape(); }});
  }
  r.push_back(
      {"eyes Start", popUp("eyes"), click("startBtn"), [](Engine& e) { e.startCountdown(); }});
  r.push_back({"clock Done", popUp("clock"), click("doneBtn"), [](Engine& e) { e.done(); }});
  r.push_back({"clock Snooze", popUp("clock"), click("snoozeBtn"), [](Engine& e) { e.snooze(); }});
  r.push_back(
      {"clock focus link", popUp("clock"), click("focusLink"), [](Engine& e) { e.focusLink(); }});
  const Step memoDue = [](Engine& e) { saveMemo(e); };
  r.push_back({"memo Done", memoDue, click("doneBtn"), [](Engine& e) { e.done(); }});
  r.push_back({"memo Snooze", memoDue, click("snoozeBtn"), [](Engine& e) { e.snooze(); }});
  const Step catchUp = [](Engine& e) { e.show("welcome", false); };
  r.push_back({"catch-up Done", catchUp, click("doneBtn"), [](Engine& e) { e.done(); }});
  r.push_back({"catch-up Snooze", catchUp, click("snoozeBtn"), [](Engine& e) { e.snooze(); }});

  // The shelf and pause.
  for (const auto& def : catalogue())
    r.push_back({"try " + def.id, nothing, press({{"try", def.id}}),
                 [id = def.id](Engine& e) { e.tryBuddy(id); }});
  r.push_back(
      {"try memo", nothing, press({{"try", "memo"}}), [](Engine& e) { e.tryBuddy("memo"); }});
  r.push_back({"resume", [](Engine& e) { e.pauseHour(); }, click("resumeBtn"),
               [](Engine& e) { e.resume(); }});

  // Settings: switches.
  r.push_back({"focus on", nothing, switched("focusOn", true), [](Engine& e) { e.startFocus(); }});
  r.push_back({"focus off", [](Engine& e) { e.startFocus(); }, switched("focusOn", false),
               [](Engine& e) { e.stopFocus(true); }});
  r.push_back({"work hours off", nothing, switched("workOn", false),
               [](Engine& e) { e.setWorkOn(false); }});
  r.push_back(
      {"sound off", nothing, switched("soundOn", false), [](Engine& e) { e.setSound(false); }});
  r.push_back(
      {"hats off", nothing, switched("hatsOn", false), [](Engine& e) { e.setHats(false); }});
  r.push_back(
      {"in front off", nothing, switched("frontOn", false), [](Engine& e) { e.setFront(false); }});
  r.push_back(
      {"away off", nothing, switched("awayOn", false), [](Engine& e) { e.setAutoAway(false); }});
  r.push_back(
      {"busy off", nothing, switched("busyOn", false), [](Engine& e) { e.setAutoBusy(false); }});
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const std::string id = catalogue()[i].id;
    r.push_back({"switch " + id, nothing, switched(buddyIds()[i].on, false),
                 [id](Engine& e) { e.setBuddyOn(id, false); }});
  }

  // Settings: fields and steppers.
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const BuddyDef& def = catalogue()[i];
    const std::string id = def.id;
    if (def.isDaily()) {
      r.push_back({"time of " + id, nothing, typed(buddyIds()[i].at, "16:45"),
                   [id](Engine& e) { e.setDailyTime(id, "16:45"); }});
      for (int d = 0; d < 7; ++d)
        r.push_back({"day " + std::to_string(d) + " of " + id, nothing,
                     press({{"day", std::to_string(d)}, {"id", id}}),
                     [id, d](Engine& e) { e.toggleDailyDay(id, d); }});
      continue;
    }
    r.push_back({"every of " + id, nothing, typed(buddyIds()[i].every, "55"),
                 [id](Engine& e) { e.setEvery(id, 55); }});
    r.push_back({"more of " + id, nothing, press({{"step", "5"}, {"id", id}}),
                 [id](Engine& e) { e.setEvery(id, e.S().b.at(id).every + 5); }});
    r.push_back({"less of " + id, nothing, press({{"step", "-5"}, {"id", id}}),
                 [id](Engine& e) { e.setEvery(id, e.S().b.at(id).every - 5); }});
  }
  r.push_back({"work start", nothing, typed("workStart", "08:15"),
               [](Engine& e) { e.setWorkTime(true, "08:15"); }});
  r.push_back({"work end", nothing, typed("workEnd", "16:15"),
               [](Engine& e) { e.setWorkTime(false, "16:15"); }});
  for (int d = 0; d < 7; ++d)
    r.push_back({"work day " + std::to_string(d), nothing, press({{"wday", std::to_string(d)}}),
                 [d](Engine& e) { e.toggleWorkDay(d); }});
  r.push_back({"target", nothing, typed("targetIn", "9"), [](Engine& e) { e.setTarget(9); }});
  r.push_back({"target more", nothing, press({{"tstep", "1"}}),
               [](Engine& e) { e.setTarget(e.S().target + 1); }});
  r.push_back({"target less", nothing, press({{"tstep", "-1"}}),
               [](Engine& e) { e.setTarget(e.S().target - 1); }});
  r.push_back({"break minutes", nothing, typed("breakMinsIn", "12"),
               [](Engine& e) { e.setBreakMins(12); }});
  for (const char* mode : {"manual", "timer", "range"})
    r.push_back(
        {std::string("focus mode ") + mode,
         [m = std::string(mode)](Engine& e) { e.setFocusMode(m == "manual" ? "timer" : "manual"); },
         press({{"fmode", mode}}), [m = std::string(mode)](Engine& e) { e.setFocusMode(m); }});
  for (int mins : {25, 45, 60, 90, 120})
    r.push_back({"focus " + std::to_string(mins) + " min",
                 [](Engine& e) { e.setFocusMinutes(35, true); },
                 press({{"fmin", std::to_string(mins)}}),
                 [mins](Engine& e) { e.setFocusMinutes(mins, false); }});
  r.push_back({"focus minutes", nothing, typed("fMins", "70"),
               [](Engine& e) { e.setFocusMinutes(70, true); }});
  r.push_back({"focus from", nothing, typed("fFrom", "13:00"),
               [](Engine& e) { e.setFocusRange(true, "13:00"); }});
  r.push_back({"focus to", nothing, typed("fTo", "15:30"),
               [](Engine& e) { e.setFocusRange(false, "15:30"); }});

  // The memo form.
  const Step form = [](Engine& e) { draft(e); };
  r.push_back({"memo text", form,
               Json{{"t", "input"}, {"id", "memoText"}, {"value", "Feed the cat"}},
               [](Engine& e) { e.editDraft().text = "Feed the cat"; }});
  r.push_back({"memo date", form, typed("memoDate", "2024-03-08"),
               [](Engine& e) { e.editDraft().date = "2024-03-08"; }});
  r.push_back({"memo weekly", form, press({{"mmode", "weekly"}}),
               [](Engine& e) { e.setDraftMode("weekly"); }});
  for (int d = 0; d < 7; ++d)
    r.push_back({"memo day " + std::to_string(d),
                 [](Engine& e) {
                   draft(e);
                   e.setDraftMode("weekly");
                 },
                 press({{"mday", std::to_string(d)}}), [d](Engine& e) { e.toggleDraftDay(d); }});
  r.push_back({"memo time", form, typed(memoTimeId(0), "11:30", {{"mtime", "0"}}),
               [](Engine& e) { e.editDraft().times[0] = "11:30"; }});
  r.push_back({"memo add time", form, click("memoAddTime"), [](Engine& e) { e.addDraftTime(); }});
  r.push_back({"memo remove time",
               [](Engine& e) {
                 draft(e);
                 e.addDraftTime();
               },
               press({{"mdel", "1"}}), [](Engine& e) { e.removeDraftTime(1); }});
  r.push_back({"memo save", form, click("memoSave"), [](Engine& e) { e.saveMemoDraft(); }});
  r.push_back({"memo cancel",
               [](Engine& e) {
                 saveMemo(e);
                 e.editMemo(firstMemo(e));
               },
               click("memoCancel"), [](Engine& e) { e.cancelDraft(); }});

  // The memo list: each entry's buttons and switch act on that memo.
  const Step saved = [](Engine& e) {
    saveMemo(e);
    e.cancelDraft();
  };
  using MemoCall = void (*)(Engine&, const std::string&);
  auto onMemo = [&](const std::string& name, const std::string& key, MemoCall call) {
    r.push_back(
        {name, saved, std::function<Json(const Engine&)>([key](const Engine& e) {
           const std::string id = firstMemo(e);
           return key == "mon" ? switched("mon-" + id, false, {{"mon", id}}) : press({{key, id}});
         }),
         [call](Engine& e) { call(e, firstMemo(e)); }});
  };
  onMemo("memo edit", "medit", [](Engine& e, const std::string& id) { e.editMemo(id); });
  onMemo("memo try", "mtry", [](Engine& e, const std::string& id) { e.tryMemo(id); });
  onMemo("memo make weekly", "mweekly", [](Engine& e, const std::string& id) { e.memoWeekly(id); });
  onMemo("memo delete", "mrm", [](Engine& e, const std::string& id) { e.memoDelete(id); });
  onMemo("memo switch", "mon", [](Engine& e, const std::string& id) { e.setMemoOn(id, false); });

  // The tour works the settings' working hours.
  for (int d = 0; d < 7; ++d)
    r.push_back({"tour day " + std::to_string(d), nothing, press({{"tday", std::to_string(d)}}),
                 [d](Engine& e) { e.toggleWorkDay(d); }, 3});
  r.push_back({"tour start", [](Engine& e) { e.setWorkOn(false); }, typed("tStart", "07:45"),
               [](Engine& e) {
                 e.setWorkTime(true, "07:45");
                 e.setWorkOn(true);
               },
               3});
  r.push_back({"tour end", nothing, typed("tEnd", "15:45"),
               [](Engine& e) { e.setWorkTime(false, "15:45"); }, 3});
  return r;
}

class ControlsTest : public ::testing::Test {
 protected:
  ScopedTz tz{"UTC"};
  LocaleText text{"en_US"};
};

TEST_F(ControlsTest, EachControlMakesItsOwnEngineCall) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    Side pressed(text, Json::object()), direct(text, Json::object());
    for (Side* side : {&pressed, &direct}) {
      row.before(*side->engine);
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
    if (!id.empty()) {
      EXPECT_TRUE(pressed.page.has(id)) << id;
      EXPECT_FALSE(pressed.page.hidden(id)) << id;
    }
    const Json before = snapshot(direct);
    pressed.controller.handle(message);
    row.expected(*direct.engine);
    const Json after = snapshot(direct);
    EXPECT_NE(after, before) << "the expected call changes nothing here";
    const Json differences = Json::diff(after, snapshot(pressed));
    EXPECT_TRUE(differences.empty())
        << message.dump() << " differs from the call by " << differences.dump().substr(0, 600);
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
      while (side.controller.tour().step() < screens::WelcomeTour::kSteps)
        side.controller.handle(click("tourNext"));
      message = click("tourNext");
    }
    const std::string id = message["id"];
    EXPECT_TRUE(side.page.has(id)) << id;
    EXPECT_FALSE(side.page.hidden(id)) << id;
    side.controller.handle(message);
    EXPECT_TRUE(row.after(side));
  }
}

}  // namespace
}  // namespace sm::test
