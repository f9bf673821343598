// The engine running second by second while its wall clock is set forward
// or back by hours, and across the nights the clocks change. Every pop-up
// is answered Done five seconds after it shows. After every second: no
// pop-up pending twice, every schedule within its bounds, the tallies equal
// to the answers; after a jump no burst of the pop-ups it skipped over.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "answer_model.h"
#include "invariants.h"
#include "running_engine.h"

namespace sm::resilience {
namespace {

constexpr Millis kSecond = 1000;
constexpr Millis kHour = 3600000;
constexpr Millis kAnswerAfter = 5000;

// Runs the engine and answers like a quick user, checking as it goes.
class QuickUser {
 public:
  explicit QuickUser(RunningEngine& run) : run_(run) {}

  void runFor(Millis span) {
    for (Millis t = 0; t < span && !::testing::Test::HasFailure(); t += kSecond) {
      run_.second();
      check();
      answerWhenSeen();
    }
  }

  void check() {
    const Engine& e = run_.engine();
    std::string where = run_.localTime();
    expectQueueSane(e, where);
    expectSchedulesSane(e, true, where);
    model_.expectMatches(e.S(), run_.now(), where);
    // Event by event: a pop-up is announced (shown or queued) once until it
    // is closed or dropped.
    const auto& events = run_.events();
    for (; seen_ < events.size(); ++seen_) {
      const PopupEvent& p = events[seen_];
      if (p.preview) continue;
      if (p.ev == "close" || p.ev == "drop") {
        pending_.erase(p.id), queued_.erase(p.id);
      } else if (p.ev == "queue") {
        EXPECT_FALSE(pending_.count(p.id)) << where << ": " << p.id << " queued twice";
        pending_.insert(p.id), queued_.insert(p.id);
      } else if (!queued_.erase(p.id)) {  // a show not taken from the queue
        EXPECT_FALSE(pending_.count(p.id)) << where << ": " << p.id << " shown twice";
        pending_.insert(p.id);
      }
    }
  }

  const AnswerModel& model() const { return model_; }

 private:
  void answerWhenSeen() {
    Engine& e = run_.engine();
    if (e.popups().currentPopup() != current_)
      current_ = e.popups().currentPopup(), since_ = run_.mono();
    if (!current_ || e.popups().milestoneShowing() || run_.mono() - since_ < kAnswerAfter) return;
    if (!e.popups().currentIsPreview() && isCountedBuddy(*current_))
      model_.done(*current_, run_.now());
    e.popups().done();
  }

  RunningEngine& run_;
  AnswerModel model_;
  std::optional<std::string> current_;
  Millis since_ = 0;
  std::size_t seen_ = 0;
  std::set<std::string> pending_, queued_;
};

// Reminders at any hour, and no "Target reached!" view in the way.
const Json kAllDay = {{"work", {{"on", false}}}, {"target", 100}};

struct Jump {
  const char* name;
  const char* tz;
  const char* start;
  Millis before, by, after;
};

void PrintTo(const Jump& j, std::ostream* os) { *os << j.tz << " " << j.start; }

const Jump kForward[] = {
    {.name = "ThreeHours",
     .tz = "Europe/Berlin",
     .start = "2025-03-03T10:00:00",
     .before = 90 * 60000,
     .by = 3 * kHour,
     .after = 90 * 60000},
    {.name = "OverNight",
     .tz = "America/New_York",
     .start = "2025-03-03T16:00:00",
     .before = 2 * kHour,
     .by = 16 * kHour,
     .after = 90 * 60000},
};

// Set back: each countdown keeps its time left, and over midnight the day
// left behind keeps its history and answers.
const Jump kBack[] = {
    {.name = "ThreeHours",
     .tz = "Europe/Berlin",
     .start = "2025-03-03T14:00:00",
     .before = 90 * 60000,
     .by = -3 * kHour,
     .after = 90 * 60000},
    {.name = "OverMidnight",
     .tz = "Europe/Berlin",
     .start = "2025-03-03T22:00:00",
     .before = 3 * kHour,
     .by = -3 * kHour,
     .after = 3 * kHour},
};

class ClockSetWhileRunning : public ::testing::TestWithParam<Jump> {};

TEST_P(ClockSetWhileRunning, NothingRepeatsBurstsOrGetsLost) {
  const Jump& j = GetParam();
  RunningEngine run(j.tz, j.start, kAllDay);
  QuickUser user(run);
  user.runFor(j.before);
  ASSERT_FALSE(HasFailure());

  std::size_t before = run.events().size();
  run.setClockBy(j.by);
  user.runFor(60 * kSecond);
  if (j.by < 0) {
    // Nothing is left that much further away.
    for (const char* id : kCountedBuddies) {
      const BuddyState& b = run.engine().S().b.at(id);
      if (b.on) EXPECT_LE(run.engine().dueAt(id), run.now() + b.every * 60000 + 300000) << id;
    }
    user.runFor(j.after);
    return;
  }
  // Everything the jump passed over was more than 15 minutes overdue (or is
  // not due yet): caught up without a pop-up.
  for (std::size_t i = before; i < run.events().size(); ++i) {
    const PopupEvent& p = run.events()[i];
    EXPECT_FALSE((p.ev == "show" || p.ev == "queue") && isCountedBuddy(p.id))
        << p.id << " came in the minute after the clock moved " << j.by / 60000 << " min";
  }
  user.runFor(j.after);
}

INSTANTIATE_TEST_SUITE_P(Forward, ClockSetWhileRunning, ::testing::ValuesIn(kForward),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Back, ClockSetWhileRunning, ::testing::ValuesIn(kBack),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- DST

struct Change {
  const char* name;
  const char* tz;
  const char* start;  // four hours are run from here
  const char* at;     // a wall time the change skips or repeats
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.tz << " " << c.start; }

const Change kChanges[] = {
    {.name = "BerlinSpring", .tz = "Europe/Berlin", .start = "2025-03-30T00:30:00", .at = "02:30"},
    {.name = "BerlinAutumn", .tz = "Europe/Berlin", .start = "2025-10-26T00:30:00", .at = "02:30"},
    {.name = "NewYorkSpring",
     .tz = "America/New_York",
     .start = "2025-03-09T00:30:00",
     .at = "02:30"},
    {.name = "NewYorkAutumn",
     .tz = "America/New_York",
     .start = "2025-11-02T00:00:00",
     .at = "01:30"},
};

class DstChangeWhileRunning : public ::testing::TestWithParam<Change> {};

TEST_P(DstChangeWhileRunning, EachReminderComesOnceAndIntervalsKeepTheirLength) {
  const Change& c = GetParam();
  // Working hours, Tick and a memo all start at the wall time the change
  // skips or repeats.
  const std::string at = c.at;
  const Json everyDay = {0, 1, 2, 3, 4, 5, 6};
  Json state = {{"work", {{"on", true}, {"start", at}, {"end", "06:00"}, {"days", everyDay}}},
                {"b", {{"clock", {{"at", at}, {"days", everyDay}}}}},
                {"memos",
                 {{{"id", "m1"},
                   {"text", "Night shift check"},
                   {"mode", "weekly"},
                   {"days", everyDay},
                   {"times", {at}}}}},
                {"target", 100}};
  RunningEngine run(c.tz, c.start, state);
  QuickUser user(run);
  user.runFor(4 * kHour);

  std::map<std::string, int> shows;
  std::map<std::string, Millis> closedAt;  // monotonic time of the last Done
  for (const PopupEvent& p : run.events()) {
    if (p.preview) continue;
    if (p.ev == "show") {
      ++shows[p.id];
      const BuddyDef* def = findBuddy(p.id);
      if (def && !def->isDaily() && closedAt.count(p.id)) {
        EXPECT_GE(p.mono - closedAt[p.id], run.engine().S().b.at(p.id).every * kMinuteMs)
            << p.id << " came back early at " << sim::formatLocalWallTime(p.wall);
      }
    }
    if (p.ev == "close") closedAt[p.id] = p.mono;
  }
  EXPECT_EQ(shows["clock"], 1) << "Tick";
  int memo = 0;
  for (const auto& [id, n] : shows)
    if (id.rfind("memo:", 0) == 0) memo += n;
  EXPECT_EQ(memo, 1) << "the memo";
  int interval = 0;
  for (const char* id : kCountedBuddies) interval += shows[id];
  EXPECT_GT(interval, 0) << "no interval buddy came at all";
}

INSTANTIATE_TEST_SUITE_P(Nights, DstChangeWhileRunning, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sm::resilience
