// The engine driven through its public operations with a fake clock: the
// pop-up queue, answers, the milestone view and focus time.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include "engine/schedule.h"
#include "fakes.h"
#include "sim/blank_screens.h"

namespace sm {
namespace {

using test::FakeClock;
using test::FakeLoop;
using test::local;
using test::ScopedTz;

struct Recorder : sim::BlankScreens, EngineObserver, sim::BlankShell {
  std::vector<std::string> log;
  std::vector<PopupView> shown;
  int saves = 0;
  bool hidden = false;
  void showPopup(const PopupView& v) override {
    shown.push_back(v);
    log.push_back("show " + v.id);
  }
  void queued(const std::string& id) override { log.push_back("queue " + id); }
  void dropped(const std::string& id) override { log.push_back("drop " + id); }
  void closed(const std::string& id, CloseKind k) override {
    log.push_back("close " + id + " " + closeKindName(k));
  }
  void showMilestone(const std::string& t, const std::string& text) override {
    log.push_back("milestone " + text);
  }
  void notify(const std::string& title, const std::string& body) override {
    log.push_back("notify " + title);
  }
  void restore() override { log.push_back("restore"); }
  bool pageHidden() const override { return hidden; }
  bool has(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

class EngineTest : public ::testing::Test {
 protected:
  ScopedTz tz{"Europe/Berlin"};
  FakeClock clock{local(2024, 3, 5, 10, 0)};  // Tuesday, inside working hours
  FakeLoop loop{clock};
  LocaleText text{"de_DE"};
  Recorder rec;
  std::unique_ptr<Engine> engine;

  void start(Json saved = Json::object()) {
    EngineDeps deps{clock, loop, text, rec, rec, {[this](const AppState&) { ++rec.saves; }}, 7};
    deps.observer = &rec;
    engine = std::make_unique<Engine>(saved, std::move(deps));
  }
  // Buddies due at the given offsets from now (minutes; absent = far ahead).
  Json dueIn(std::map<std::string, int> minutes) {
    Json b;
    for (const char* id : {"stretch", "water", "eyes", "posture"})
      b[id] = {{"next", clock.now() + (minutes.count(id) ? minutes[id] : 200) * kMinute}};
    return {{"b", b}};
  }
};

TEST_F(EngineTest, CreationSavesTheNormalisedRecord) {
  start();
  EXPECT_GE(rec.saves, 1);
  EXPECT_EQ(engine->S().tally.date, "2024-3-5");
}

// Started between two seconds, or with the clock moved off its ticks, the
// tick still sees a buddy in the moment its second comes, not up to a second
// later.
TEST_F(EngineTest, ABuddyDueAtASecondPopsUpOnThatSecond) {
  Json saved = dueIn({{"water", 2}, {"posture", 5}});
  const Millis water = clock.now() + 2 * kMinute, posture = clock.now() + 5 * kMinute;
  clock.set(clock.now() + 300);
  start(saved);
  loop.advanceTo(water - 1);
  EXPECT_FALSE(engine->popups().isShowing());
  loop.advanceTo(water);
  EXPECT_EQ(engine->popups().currentPopup(), "water");
  engine->popups().done();

  loop.advance(10 * 1000);
  clock.set(clock.now() + 450);  // set forward: the ticks now come 450 ms into each second
  loop.advanceTo(posture - 1);
  EXPECT_FALSE(engine->popups().isShowing());
  loop.advanceTo(posture);
  EXPECT_EQ(engine->popups().currentPopup(), "posture");
}

TEST_F(EngineTest, SameTickQueuesInCatalogueOrderAndAnnouncesOnce) {
  start(dueIn({{"water", 0}, {"posture", 0}}));
  loop.advance(1000);
  EXPECT_EQ(engine->popups().currentPopup(), "water");
  EXPECT_TRUE(rec.has("queue posture"));
  EXPECT_TRUE(rec.has("notify Penny says: Sit tall like me!"));
  engine->popups().done();
  loop.advance(399);
  EXPECT_FALSE(engine->popups().isShowing());
  loop.advance(1);
  EXPECT_EQ(engine->popups().currentPopup(), "posture");
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "notify Penny says: Sit tall like me!"), 1);
  EXPECT_EQ(engine->S().tally.counts.at("water"), 1);
}

TEST_F(EngineTest, StaleQueuedBuddyIsDroppedAndRescheduled) {
  start(dueIn({{"water", 0}}));
  engine->popups().tryBuddy("memo");  // a preview is on screen when Gulp falls due
  loop.advance(1000);
  EXPECT_TRUE(rec.has("queue water"));
  loop.advance(12 * kMinute);
  engine->popups().done();  // the sample closes; Gulp has waited 12 minutes
  loop.advance(400);
  EXPECT_TRUE(rec.has("drop water"));
  EXPECT_FALSE(engine->popups().isShowing());
  EXPECT_EQ(engine->S().b.at("water").next, clock.now() + 45 * kMinute);
  EXPECT_FALSE(engine->S().tally.counts.count("water"));
}

TEST_F(EngineTest, TryingAQueuedPopupBetweenTwoPopupsShowsItOnce) {
  start(dueIn({{"water", 0}, {"eyes", 0}, {"posture", 0}}));
  loop.advance(1000);
  engine->popups().done();  // water closes; eyes follows in 400 ms, posture waits
  engine->popups().tryBuddy("posture");
  EXPECT_EQ(engine->popups().currentPopup(), "posture");
  EXPECT_TRUE(engine->popups().popupQueue().empty());  // never both current and queued
  engine->popups().done();
  loop.advance(400);
  EXPECT_EQ(engine->popups().currentPopup(), "eyes");
}

TEST_F(EngineTest, UnansweredPopupClosesItselfAfterTenMinutes) {
  start(dueIn({{"water", 0}}));
  loop.advance(1000);
  Millis due = clock.now();
  loop.advance(10 * kMinute - 1000);
  EXPECT_TRUE(engine->popups().isShowing());
  loop.advance(1000);
  EXPECT_TRUE(rec.has("close water neutral"));
  EXPECT_EQ(engine->S().b.at("water").next, due + 10 * kMinute + 45 * kMinute);
}

// The answer that reaches the target is counted and saved at once; the
// celebration only holds the pop-up on screen for three seconds.
TEST_F(EngineTest, MilestoneCountsAndSavesAtOnceThenShowsForThreeSeconds) {
  Json saved = dueIn({{"posture", 0}});
  saved["streak"] = {{"cur", 29}, {"best", 29}, {"day", "2024-3-5"}};
  start(saved);
  loop.advance(1000);
  const int saves = rec.saves;
  engine->popups().done();
  EXPECT_TRUE(rec.has("milestone 30 happy buddies in a row. That’s triple your target!"));
  EXPECT_GT(rec.saves, saves) << "saved before the celebration ends";
  EXPECT_EQ(engine->S().streak.cur, 30);
  EXPECT_TRUE(engine->S().hit.count("2024-3-5"));
  EXPECT_EQ(engine->S().tally.counts.at("posture"), 1);
  EXPECT_GT(engine->S().b.at("posture").next, clock.now()) << "it will not come back";
  engine->popups().escape();
  engine->popups().skip();
  engine->popups().done();
  loop.advance(3199);
  EXPECT_TRUE(engine->popups().isShowing());
  loop.advance(1);
  EXPECT_TRUE(rec.has("close posture done"));
  EXPECT_EQ(engine->S().streak.cur, 30) << "counted once";
  EXPECT_EQ(engine->S().tally.counts.at("posture"), 1);
}

TEST_F(EngineTest, PreviewSnoozeMovesTheBuddyButDoneChangesNothing) {
  start();
  Millis before = engine->S().b.at("stretch").next;
  engine->popups().tryBuddy("stretch");
  engine->popups().done();
  EXPECT_EQ(engine->S().b.at("stretch").next, before);
  EXPECT_TRUE(engine->S().tally.counts.empty());
  engine->popups().tryBuddy("stretch");
  engine->popups().snooze();
  EXPECT_EQ(engine->S().b.at("stretch").next, clock.now() + kSnooze);
  EXPECT_FALSE(rec.has("notify Tilly says: Stretch time!"));
}

TEST_F(EngineTest, FocusLinkEmptiesTheQueueIntoTheMissedList) {
  Json saved = dueIn({{"water", 0}});
  saved["memos"] = {
      {{"id", "m1"}, {"text", "Call Jo"}, {"date", "2024-03-05"}, {"times", {"10:00"}}}};
  saved["b"]["clock"] = {{"next", clock.now() - 60000}, {"days", {0, 1, 2, 3, 4, 5, 6}}};
  start(saved);
  loop.advance(1000);
  EXPECT_EQ(engine->popups().currentPopup(), "water");
  EXPECT_EQ(engine->popups().popupQueue(), (std::deque<std::string>{"clock", "memo:m1@10:00"}));
  engine->popups().focusLink();
  EXPECT_TRUE(engine->S().focus.on);
  EXPECT_EQ(engine->S().focus.mode, FocusMode::Manual);
  EXPECT_FALSE(engine->popups().isShowing());
  EXPECT_FALSE(engine->S().tally.counts.count("water"));
  loop.advance(1000);  // Tick is collected by the next tick
  EXPECT_EQ(engine->S().focus.missed,
            (std::vector<std::string>{"Memo: Call Jo", "Tick: Home time soon!"}));
  engine->holds().stopFocus(false);
  ASSERT_FALSE(rec.shown.empty());
  EXPECT_EQ(rec.shown.back().id, "welcome");
  EXPECT_EQ(rec.shown.back().list[0], "While you focused: Memo: Call Jo");
  EXPECT_TRUE(rec.has("notify Focus time is over"));
}

TEST_F(EngineTest, RangeFocusRefusals) {
  start();
  engine->settings().setFocusMode(FocusMode::Range);
  engine->settings().setFocusRange(true, "15:00");
  engine->settings().setFocusRange(false, "14:00");
  engine->holds().startFocus();
  EXPECT_EQ(engine->holds().focusNote(), "Pick a finish time that is after the start time.");
  engine->settings().setFocusRange(true, "08:00");
  engine->settings().setFocusRange(false, "09:00");
  engine->holds().startFocus();
  EXPECT_EQ(engine->holds().focusNote(), "That finish time has already passed today.");
  EXPECT_FALSE(engine->S().focus.on);
  engine->settings().setFocusRange(false, "11:00");
  engine->holds().startFocus();
  EXPECT_TRUE(engine->S().focus.on);
  EXPECT_EQ(engine->holds().focusNote(), "");
}

TEST_F(EngineTest, HiddenWindowReannouncesEveryTenMinutes) {
  Json saved = dueIn({});
  saved["b"]["clock"] = {{"next", clock.now() + 500}};
  start(saved);
  rec.hidden = true;
  loop.advance(1000);
  ASSERT_EQ(engine->popups().currentPopup(), "clock");
  auto notes = [&] {
    return std::count(rec.log.begin(), rec.log.end(), "notify Tick says: Home time soon!");
  };
  EXPECT_EQ(notes(), 1);
  loop.advance(10 * kMinute);
  EXPECT_EQ(notes(), 1);
  loop.advance(1000);
  EXPECT_EQ(notes(), 2);
}

TEST_F(EngineTest, DueNowShowsABuddyOnlyWhenItsOwnCountdownEndingWould) {
  start(dueIn({}));
  engine->holds().dueNow("water");
  EXPECT_EQ(engine->popups().currentPopup(), "water");
  EXPECT_TRUE(rec.has("notify Gulp says: Sip sip!"));
  engine->holds().dueNow("clock");  // the daily buddy queues behind it
  EXPECT_TRUE(rec.has("queue clock"));
  engine->popups().done();
  EXPECT_EQ(engine->S().tally.counts.at("water"), 1);

  engine->holds().dueNow("memo");  // not a catalogue buddy
  engine->settings().toggleBuddy("eyes");
  engine->holds().dueNow("eyes");  // switched off
  engine->holds().pauseHour();
  engine->holds().dueNow("stretch");  // held back by the pause
  loop.advance(400);
  EXPECT_EQ(engine->popups().currentPopup(), "clock");
  engine->popups().skip();
  loop.advance(2000);
  EXPECT_FALSE(engine->popups().isShowing());
  EXPECT_FALSE(rec.has("show eyes"));
  EXPECT_FALSE(rec.has("show stretch"));
}

// While reminders are held each interval countdown keeps the time it had
// left, and the held ticks save nothing and change nothing shown; when the
// hold ends the countdown runs on from there.
TEST_F(EngineTest, HeldCountdownsStandStillAndHeldTicksChangeNothing) {
  struct Hold {
    const char* name;
    Millis at;
    std::function<void(Engine&)> begin;
    std::function<void(Engine&)> end;  // none: the hold lasts the test
  };
  const Hold holds[] = {
      {"paused", local(2024, 3, 5, 10, 0), [](Engine& e) { e.holds().pauseHour(); },
       [](Engine& e) { e.holds().resume(); }},
      {"focusing", local(2024, 3, 5, 10, 0), [](Engine& e) { e.holds().startFocus(); },
       [](Engine& e) { e.holds().stopFocus(false); }},
      {"in a call", local(2024, 3, 5, 10, 0),
       [](Engine& e) { e.holds().setBusy(BusyReason::Call); },
       [](Engine& e) { e.holds().setBusy(BusyReason::None); }},
      {"off duty", local(2024, 3, 5, 17, 40), [](Engine&) {}, nullptr},
  };
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.name);
    engine.reset();
    clock.set(h.at);
    rec = Recorder{};
    start(dueIn({{"stretch", 20}}));
    h.begin(*engine);
    loop.advance(1000);
    const int saves = rec.saves;
    const Millis left = engine->dueAt("stretch") - clock.now();
    const std::string title = engine->trayModel().title;
    loop.advance(30 * kMinute);
    EXPECT_EQ(rec.saves, saves);
    EXPECT_EQ(engine->dueAt("stretch") - clock.now(), left);
    EXPECT_EQ(engine->trayModel().title, title);
    EXPECT_EQ(engine->record().b.at("stretch").next, clock.now() + left);
    EXPECT_FALSE(rec.has("show stretch"));
    if (!h.end) continue;
    h.end(*engine);
    const Millis ended = clock.now();
    EXPECT_EQ(engine->dueAt("stretch"), ended + left);
    loop.advanceTo(ended + left - 1000);
    EXPECT_FALSE(rec.has("show stretch") || rec.has("queue stretch"));
    loop.advanceTo(ended + left);
    EXPECT_TRUE(rec.has("show stretch") || rec.has("queue stretch"));
  }
}

// Quitting while reminders are held keeps each countdown's time left for the
// next start, though the held ticks saved nothing.
TEST_F(EngineTest, AHeldCountdownKeepsItsTimeLeftAcrossARestart) {
  Json saved;
  EngineDeps deps{clock, loop, text, rec, rec, {[&](const AppState& s) { saved = toJson(s); }}, 7};
  engine = std::make_unique<Engine>(dueIn({{"stretch", 20}}), std::move(deps));
  engine->holds().pauseHour();
  loop.advance(30 * kMinute);
  const Millis left = engine->dueAt("stretch") - clock.now();
  EXPECT_EQ(left, 20 * kMinute);
  engine.reset();
  start(saved);
  loop.advance(1000);
  EXPECT_EQ(engine->dueAt("stretch") - clock.now(), left);
  engine->holds().resume();
  loop.advanceTo(clock.now() + left - 1000);
  EXPECT_FALSE(rec.has("show stretch"));
  loop.advance(1000);
  EXPECT_TRUE(rec.has("show stretch"));
}

// A gap of five minutes or more between two ticks means the computer slept
// (or the clock was put forward): that time passes for held countdowns as for
// running ones. A shorter gap (a busy machine) does not.
TEST_F(EngineTest, FiveMinutesBetweenTicksIsASleepThatPassesForHeldCountdowns) {
  struct Case {
    const char* name;
    Millis gap;
    bool slept;
  };
  for (const Case& c :
       {Case{"a late tick", 30 * 1000, false}, Case{"just short of a sleep", 299 * 1000, false},
        Case{"a sleep", 5 * kMinute, true}, Case{"a long sleep", 12 * kMinute, true}}) {
    SCOPED_TRACE(c.name);
    engine.reset();
    clock.set(local(2024, 3, 5, 10, 0));
    start(dueIn({{"stretch", 20}}));
    engine->holds().pauseHour();
    loop.advance(1000);
    const Millis left = engine->dueAt("stretch") - clock.now();
    clock.set(clock.now() + c.gap);
    loop.advance(0);
    EXPECT_EQ(engine->dueAt("stretch") - clock.now(), c.slept ? left - c.gap : left);
  }
}

TEST_F(EngineTest, TrayFollowsTheState) {
  start(dueIn({{"stretch", 65}}));
  TrayModel m = engine->trayModel();
  EXPECT_EQ(m.title, "Tilly 1h 5m");
  EXPECT_EQ(m.items.back().label, "Pause for 1 hour");
  engine->holds().pauseHour();
  m = engine->trayModel();
  EXPECT_EQ(m.title, "Napping");
  EXPECT_EQ(m.toolTip, "Paused until 11:00");
  EXPECT_EQ(m.items.back().label, "Resume reminders");
  for (const char* id : {"stretch", "water", "eyes", "posture", "clock"})
    engine->settings().toggleBuddy(id);
  engine->holds().resume();
  m = engine->trayModel();
  EXPECT_EQ(m.title, "All off");
  EXPECT_EQ(m.toolTip, "All reminders are off");
}

// Each answer of a counted buddy's pop-up counts where the streak and the
// week's numbers read it; a preview's answers count nothing.
TEST_F(EngineTest, AnswersCountInTheTallyAndTheStreak) {
  struct Row {
    const char* answer;
    long long done, skipped, streak;
  };
  for (const Row& r : {Row{"done", 1, 0, 2}, Row{"skip", 0, 1, 0}, Row{"snooze", 0, 0, 1}}) {
    SCOPED_TRACE(r.answer);
    Json saved = dueIn({});
    saved["streak"] = {{"cur", 1}, {"best", 1}, {"day", "2024-3-5"}};
    start(saved);
    engine->holds().dueNow("stretch");
    ASSERT_EQ(engine->popups().currentPopup(), "stretch");
    const std::string answer = r.answer;
    if (answer == "done") engine->popups().done();
    if (answer == "skip") engine->popups().skip();
    if (answer == "snooze") engine->popups().snooze();
    const AppState& s = engine->S();
    EXPECT_EQ(s.tally.counts.count("stretch") ? s.tally.counts.at("stretch") : 0, r.done);
    EXPECT_EQ(s.tally.skips.count("stretch") ? s.tally.skips.at("stretch") : 0, r.skipped);
    EXPECT_EQ(s.streak.cur, r.streak);
  }
  start(dueIn({}));
  engine->popups().tryBuddy("stretch");
  engine->popups().skip();
  EXPECT_TRUE(engine->S().tally.skips.empty()) << "a preview's Skip";
}

// Away for the break minutes or longer rests the countdowns a break rests
// (Gulp's goes on); a moment less does not.
TEST_F(EngineTest, AwayForTheBreakMinutesIsABreak) {
  struct Row {
    Millis away;
    bool rested;
  };
  for (const Row& r :
       {Row{5 * kMinute - 1000, false}, Row{5 * kMinute, true}, Row{5 * kMinute + 1000, true}}) {
    SCOPED_TRACE(r.away);
    start(dueIn({{"stretch", 30}, {"water", 30}}));
    const Millis stretchDue = engine->dueAt("stretch"), waterDue = engine->dueAt("water");
    engine->holds().setAway(true, clock.now());
    loop.advance(r.away);
    engine->holds().setAway(false, 0);
    EXPECT_EQ(engine->dueAt("stretch"), r.rested ? clock.now() + 60 * kMinute : stretchDue);
    EXPECT_EQ(engine->dueAt("water"), waterDue);
  }
}

// Focus time wins over a busy reason: the reason holds nothing while focus
// time runs, and takes over when it ends.
TEST_F(EngineTest, FocusTimeWinsOverACall) {
  start(dueIn({}));
  engine->holds().startFocus();
  engine->holds().setBusy(BusyReason::Call);
  EXPECT_EQ(engine->holds().busyHold(), BusyReason::None);
  TrayModel m = engine->trayModel();
  EXPECT_EQ(m.title, "Focusing");
  EXPECT_EQ(m.toolTip, "Focusing until you switch it off");
  // Tick's time falls due during focus time: focus time's list has it.
  clock.set(local(2024, 3, 5, 17, 30));
  loop.advance(1000);
  EXPECT_EQ(engine->S().focus.missed, std::vector<std::string>{"Tick: Home time soon!"});

  engine->holds().stopFocus(false);
  EXPECT_EQ(engine->holds().busyHold(), BusyReason::Call);
  loop.advance(1000);
  m = engine->trayModel();
  EXPECT_EQ(m.title, "Napping");
  EXPECT_EQ(m.toolTip, busyHoldText(BusyReason::Call));
}

}  // namespace
}  // namespace sm
