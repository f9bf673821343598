// A week of a user's life at one tick a second, through the scenario
// runner: pop-ups answered at random after a random pause (or left to close
// by themselves), settings changed at random moments, the window shown and
// hidden. A seeded generator makes each run repeatable. After every step the
// engine's state must agree with a model of the answers given: today's
// tallies and the history per day and buddy count exactly the Done and Skip
// answers given to real pop-ups of the counted buddies, and the streak is
// the run of Done answers since the day's last Skip.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "answer_model.h"
#include "invariants.h"
#include "sim/scenario.h"
#include "sim/wall_time.h"

namespace sm::resilience {
namespace {

struct Week {
  const char* name;
  const char* tz;
  const char* start;
  unsigned seed;
};

// Each crosses a change of the clocks: spring forward in Berlin, autumn back
// in New York and in Sydney (southern autumn, a month's end too). Local start
// times.
void PrintTo(const Week& w, std::ostream* os) { *os << w.tz << " " << w.start; }

const Week kWeeks[] = {
    {.name = "BerlinSpringForward",
     .tz = "Europe/Berlin",
     .start = "2025-03-24T07:30:00",
     .seed = 11},
    {.name = "NewYorkFallBack",
     .tz = "America/New_York",
     .start = "2025-10-27T07:30:00",
     .seed = 23},
    {.name = "SydneyFallBack",
     .tz = "Australia/Sydney",
     .start = "2025-03-31T07:30:00",
     .seed = 37},
};

class Life {
 public:
  explicit Life(unsigned seed) : rng_(seed) {}

  // One step of what a user does next.
  Json next(const Engine& e) {
    if (e.popups().currentPopup() && !e.popups().milestoneShowing() && !answerDue_ && chance(90)) {
      answerDue_ = true;  // look at it for a while first
      return advance(1000 * between(1, 150));
    }
    if (answerDue_) {
      answerDue_ = false;
      if (e.popups().currentPopup()) return answer();
    }
    int r = between(0, 999);
    if (r < 40) return setting(e);
    // The window is hidden most of the time, as it is in the tray.
    if (r < 50) return Json{{"hidden", (hidden_ = !hidden_ ? true : chance(70))}};
    if (r < 750) return advance(1000 * between(1, 60));
    if (r < 995) return advance(60000 * between(1, 5));
    return advance(60000 * between(5, 90));  // away from the desk
  }

 private:
  int between(int lo, int hi) { return lo + static_cast<int>(rng_() % unsigned(hi - lo + 1)); }
  bool chance(int percent) { return between(0, 99) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(between(0, int(v.size()) - 1))];
  }
  std::string clockTime(int fromHour, int toHour) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", between(fromHour, toHour), 5 * between(0, 11));
    return buf;
  }
  static Json advance(Millis ms) { return Json{{"advance", ms}}; }
  static Json op(const char* name) { return Json{{"do", name}}; }

  Json answer() {
    static const std::vector<const char*> kinds = {
        "done", "done", "done", "done", "skip", "skip", "snooze", "escape", "start", "focusLink"};
    return op(pick(kinds));
  }

  // Mostly the changes people make, and back again soon: focus time ends,
  // switched-off buddies come back, working hours stay a working day.
  Json setting(const Engine& e) {
    static const std::vector<std::string> interval = {"stretch", "water", "eyes", "posture"};
    static const std::vector<std::string> all = {"stretch", "water", "eyes", "posture", "clock"};
    if (e.S().focus.on && chance(40)) {
      Json s = op("stopFocus");
      s["preview"] = chance(50);
      return s;
    }
    for (const auto& id : all)
      if (!e.S().b.at(id).on && chance(30)) {
        Json s = op("setBuddyOn");
        s["id"] = id, s["value"] = true;
        return s;
      }
    Json s;
    switch (between(0, 21)) {
      case 0:
        s = op("setWorkOn"), s["value"] = chance(60);
        break;
      case 1:
        s = op("setWorkTime"), s["which"] = "start";
        s["value"] = chance(90) ? clockTime(6, 11) : clockTime(0, 23);
        break;
      case 2:
        s = op("setWorkTime"), s["which"] = "end";
        s["value"] = chance(90) ? clockTime(15, 23) : clockTime(0, 23);
        break;
      case 3:
        s = op("toggleWorkDay"), s["day"] = between(0, 6);
        break;
      case 4:
        s = op("setBuddyOn"), s["id"] = pick(all), s["value"] = chance(60);
        break;
      case 5:
        s = op("toggleBuddy"), s["id"] = pick(all);
        break;
      case 6:
        s = op("setEvery"), s["id"] = pick(interval), s["value"] = between(0, 120);
        break;
      case 7:
        s = op("setDailyTime"), s["id"] = "clock", s["value"] = clockTime(0, 23);
        break;
      case 8:
        s = op("toggleDailyDay"), s["id"] = "clock", s["day"] = between(0, 6);
        break;
      case 9:
        s = op("setTarget"), s["value"] = between(1, 12);
        break;
      case 10:
        s = op("pauseHour");
        break;
      case 11:
        s = op("resume");
        break;
      case 12:
        s = op("startFocus");
        break;
      case 13:
        s = op("setFocusMode"),
        s["value"] = pick(std::vector<std::string>{"manual", "timer", "range"});
        break;
      case 14:
        s = op("setFocusMinutes"), s["value"] = between(0, 130), s["preset"] = chance(30);
        break;
      case 15:
        s = op("setFocusRange"), s["which"] = chance(50) ? "from" : "to",
        s["value"] = clockTime(0, 23);
        break;
      case 16:
        s = op("try"), s["id"] = chance(20) ? "memo" : pick(all);
        break;
      case 17:
        if (e.S().memos.size() >= 3) {
          s = op("memoDelete"), s["id"] = e.S().memos.front().id;
        } else {
          s = op("saveMemo");
          s["memo"] = {{"text", "Stand-up call"},
                       {"mode", chance(50) ? "once" : "weekly"},
                       {"times", {clockTime(0, 23)}}};
        }
        break;
      case 18:
        s = op("setSound"), s["value"] = chance(50);
        break;
      case 19:
        s = op("setFront"), s["value"] = chance(50);
        break;
      case 20:
        s = op("setHats"), s["value"] = chance(50);
        break;
      default:
        s = op("stopFocus"), s["preview"] = chance(50);
        break;
    }
    return s;
  }

  std::mt19937 rng_;
  bool answerDue_ = false;
  bool hidden_ = true;
};

class WeekOfUse : public ::testing::TestWithParam<Week> {};

TEST_P(WeekOfUse, NumbersMatchTheAnswersAfterEveryStep) {
  const Week& week = GetParam();
  Json scenario = {{"tz", week.tz}, {"start", week.start}, {"seed", week.seed}};
  sim::Runner runner(scenario, [](const sim::Event&) {});
  Engine& e = runner.engine();
  const Millis end = e.now() + 7 * kDayMs;

  Life life(week.seed);
  runner.step(Json{{"hidden", true}});
  AnswerModel model;
  int steps = 0, counted = 0;
  while (e.now() < end) {
    Json step = life.next(e);
    std::string where = sim::formatLocalWallTime(e.now()) + " " + step.dump();
    // Whether this answer counts, judged as the user sees the pop-up.
    std::string shown = e.popups().currentPopup().value_or("");
    bool counts = !shown.empty() && !e.popups().currentIsPreview() &&
                  !e.popups().milestoneShowing() && isCountedBuddy(shown);
    std::string kind = step.value("do", "");
    Millis at = e.now();

    ASSERT_NO_THROW(runner.step(step)) << where;
    ++steps;

    // A Done counts when it is given, the one that reaches the target too
    // (its celebration only holds the pop-up on screen).
    if (counts && kind == "done") {
      model.done(shown, at), ++counted;
    } else if (counts && kind == "skip") {
      model.skip(shown, at), ++counted;
    }

    expectQueueSane(e, where);
    expectSchedulesSane(e, step.contains("advance"), where);
    model.expectMatches(e.S(), e.now(), where);
    if (HasFailure()) break;
  }
  // A week of use answers plenty; a generator that stopped answering would
  // leave the checks above with nothing to check.
  EXPECT_GT(counted, 50) << steps << " steps";
  RecordProperty("steps", steps);
  RecordProperty("counted_answers", counted);
  ASSERT_NO_THROW(runner.finish());
}

INSTANTIATE_TEST_SUITE_P(Seeds, WeekOfUse, ::testing::ValuesIn(kWeeks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sm::resilience
