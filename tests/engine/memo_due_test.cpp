// The tick finds due memos in a list of today's occurrences worked out once.
// Each case changes something that list was worked out from (the memos, the
// day, the zone's offset, the clock, the zone) and checks that every memo
// still pops up exactly once, at its minute.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/engine.h"
#include "engine/schedule.h"
#include "fakes.h"
#include "sim/blank_screens.h"

namespace sm {
namespace {

using test::FakeClock;
using test::FakeLoop;
using test::local;
using test::ScopedTz;

using Wall = std::array<int, 5>;  // year, month, day, hour, minute
// Reads the wall time in whatever zone TZ names now, so the same Wall gives a different instant
// after useZone.
Millis at(const Wall& w) { return local(w[0], w[1], w[2], w[3], w[4]); }

// Records each pop-up's id with the fake clock's time when it is shown. clock must be set before
// the engine can show anything, which MemoRun's constructor does.
struct ShowLog : sim::BlankScreens {
  const Clock* clock = nullptr;
  std::vector<std::pair<std::string, Millis>> shown;
  void showPopup(const PopupView& v) override { shown.emplace_back(v.id, clock->now()); }
};

// A weekly memo on all seven days, 0 to 6, at one time, in the JSON shape the engine is built
// from.
Json dailyMemo(const std::string& id, const std::string& time, bool on = true) {
  return {{"id", id},         {"text", "Memo " + id},
          {"mode", "weekly"}, {"days", {0, 1, 2, 3, 4, 5, 6}},
          {"times", {time}},  {"on", on}};
}

// One engine with nothing but its memos (every buddy switched off), ticked
// second by second; each pop-up is answered at once, so one that came again
// would show again.
struct MemoRun {
  // Declared before loop, which is built from it, since members are initialized in declaration
  // order.
  FakeClock clock;
  FakeLoop loop{clock};
  LocaleText text{"en_GB"};
  ShowLog log;
  sim::BlankShell shell;
  // Held by pointer so the constructor can set up buddies and log.clock before the engine exists.
  std::unique_ptr<Engine> engine;

  MemoRun(Millis start, const std::vector<Json>& memos) : clock(start) {
    Json buddies = Json::object();
    // Every catalogue buddy is switched off, so the only pop-ups are memos.
    for (const auto& def : catalogue()) buddies[def.id] = {{"on", false}};
    log.clock = &clock;
    engine = std::make_unique<Engine>(Json{{"memos", memos}, {"b", buddies}},
                                      EngineDeps{clock, loop, text, log, shell, {}, 1});
  }
  // Answers a showing pop-up straight after the tick, so a memo that came due again would show
  // again and be logged twice.
  void tickAt(Millis t) {
    clock.set(t);
    engine->tick();
    if (engine->popups().isShowing()) engine->popups().done();
  }
  // Steps one second at a time, ticking at each step, until the clock reaches w read in the
  // current zone. A clock already at or past w gets no tick.
  void runTo(const Wall& w) {
    while (clock.now() < at(w)) tickAt(clock.now() + 1000);
  }
  // One jump and one tick at the new time; a negative amount sets the clock back.
  void moveClock(Millis by) { tickAt(clock.now() + by); }
  // Saves through the engine's settings with a draft copied from the stored memo, so only the
  // times change.
  void editTime(const std::string& id, const std::string& time) {
    MemoDraft draft;
    for (const Memo& m : engine->S().memos)
      if (m.id == id) draft = draftOf(m);
    draft.times = {time};
    engine->settings().saveMemo(draft);
  }
  void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
    text.timeZoneChanged();
  }
};

struct Case {
  const char* name;
  const char* tz;
  Wall start;
  std::vector<Json> memos;
  std::function<void(MemoRun&)> steps;
  // Read in the zone in force at the end.
  std::vector<std::pair<std::string, Wall>> fires;
};

TEST(MemoDueTest, EveryMemoFiresOnceAtItsMinuteWhateverMovedUnderIt) {
  const Case cases[] = {
      {.name = "edited to an earlier time",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30")},
       .steps =
           [](MemoRun& r) {
             // The edit comes before the old 10:30 and must remove it, so only the new 10:20
             // shows.
             r.runTo({2024, 3, 5, 10, 10});
             r.editTime("a", "10:20");
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:20", {2024, 3, 5, 10, 20}}}},
      {.name = "switched on after the list was made",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30", false)},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 10});
             // The memo was off when the day's list was worked out; switching it on must add its
             // 10:30.
             r.engine->settings().setMemoOn("a", true);
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:30", {2024, 3, 5, 10, 30}}}},
      {.name = "the memo listed before it deleted",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30"), dailyMemo("b", "10:40")},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 10});
             // Deleting the first memo moves b up one place, and b must still fire once at 10:40.
             r.engine->settings().deleteMemo("a");
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:b@10:40", {2024, 3, 5, 10, 40}}}},
      {.name = "the day rolls over",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 23, 50},
       .memos = {dailyMemo("a", "23:55"), dailyMemo("b", "00:05")},
       .steps =
           [](MemoRun& r) {
             // a fires on the 5th, and b, at 00:05, fires from the list for the 6th.
             r.runTo({2024, 3, 6, 0, 30});
           },
       .fires = {{"memo:a@23:55", {2024, 3, 5, 23, 55}}, {"memo:b@00:05", {2024, 3, 6, 0, 5}}}},
      {.name = "clocks go forward: a skipped time comes after the gap",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 31, 1, 0},
       .memos = {dailyMemo("a", "02:30"), dailyMemo("b", "03:45")},
       .steps =
           [](MemoRun& r) {
             // On 31 March 2024 Berlin's clocks jump from 02:00 to 03:00, so 02:30 never happens.
             // a fires at 03:30, an hour on, ahead of b at 03:45.
             r.runTo({2024, 3, 31, 4, 30});
           },
       .fires = {{"memo:a@02:30", {2024, 3, 31, 3, 30}}, {"memo:b@03:45", {2024, 3, 31, 3, 45}}}},
      {.name = "clocks go back: a repeated time fires the first time only",
       .tz = "Europe/Berlin",
       .start = {2024, 10, 27, 1, 0},
       .memos = {dailyMemo("a", "02:30")},
       .steps =
           [](MemoRun& r) {
             // On 27 October 2024 Berlin's clocks fall back from 03:00 to 02:00, so 02:30 happens
             // twice. The expected pop-up is at the first of them.
             r.runTo({2024, 10, 27, 4, 0});
           },
       .fires = {{"memo:a@02:30", {2024, 10, 27, 2, 30}}}},
      {.name = "clock set back an hour after the memo",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30")},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 40});
             // At 10:40 the clock goes back to 09:40 and passes 10:30 again, which must not bring
             // a second pop-up.
             r.moveClock(-60 * kMinute);
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:30", {2024, 3, 5, 10, 30}}}},
      {.name = "clock leaps past the memo's quarter hour, then is set back into it",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30")},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 10});
             r.moveClock(40 * kMinute);  // 10:50: twenty minutes late, it stays quiet
             r.runTo({2024, 3, 5, 10, 55});
             r.moveClock(-20 * kMinute);  // 10:35: five minutes late
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:30", {2024, 3, 5, 10, 35}}}},
      {.name = "clock leaps into the memo's quarter hour",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30")},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 10});
             // From 10:10 a single jump lands at 10:35, inside the memo's quarter hour, so the
             // memo shows five minutes late.
             r.moveClock(25 * kMinute);
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:30", {2024, 3, 5, 10, 35}}}},
      {.name = "time zone changed: the memo keeps its wall time",
       .tz = "Europe/Berlin",
       .start = {2024, 3, 5, 10, 0},
       .memos = {dailyMemo("a", "10:30")},
       .steps =
           [](MemoRun& r) {
             r.runTo({2024, 3, 5, 10, 10});  // 09:10 in London
             // London is an hour behind Berlin in March. The memo must fire at 10:30 London time,
             // an hour later than it would have in Berlin.
             r.useZone("Europe/London");
             r.runTo({2024, 3, 5, 11, 0});
           },
       .fires = {{"memo:a@10:30", {2024, 3, 5, 10, 30}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's zone is set before MemoRun, so start and every Wall are read in it until a step
    // changes TZ.
    ScopedTz tz{c.tz};
    MemoRun run(at(c.start), c.memos);
    c.steps(run);
    std::vector<std::pair<std::string, Millis>> want;
    for (const auto& [id, wall] : c.fires) want.emplace_back(id, at(wall));
    // Compares the whole log, so a missing pop-up, a repeat, a wrong order or a wrong minute each
    // fails.
    EXPECT_EQ(run.log.shown, want);
  }
}

}  // namespace
}  // namespace sm
