// The home screen as the page shows it: rings, sleeping and switched-off
// buddies, the paused banner, the memo button, the streak star, the week
// bars and the focus card.
#include <map>
#include <vector>

#include "render_fixture.h"

namespace sm::test {
namespace {

using HomeTest = RenderTest;

// Four rings in four states after one tick: most of a cycle left, a full cycle left, under a
// minute left and overdue. Each row pairs the ring text, the spoken shelf name and the arc's
// stroke-dashoffset. The offset grows towards 138.2 as a ring empties, and a full cycle left draws
// 0.
TEST_P(HomeTest, IntervalRingsShowTimeLeftAndEmptyAsTheyComeDue) {
  Millis now = clock.now();
  start({{"b",
          {{"stretch", {{"every", 90}, {"next", now + 75 * kMinute}}},
           {"water", {{"every", 120}, {"next", now + 120 * kMinute}}},
           {"eyes", {{"every", 45}, {"next", now + 30000}}},
           {"posture", {{"every", 30}, {"next", now - 10000}}}}}});
  tick();  // Penny is overdue: her pop-up shows and her ring waits at 0m
  struct {
    const char* id;
    const char* ring;
    const char* dash;
    const char* spoken;  // the shelf button's name for a screen reader
  } cases[] = {
      {"stretch", "1h 15m", "23.03", "Tilly, next in 1 hour 15 minutes"},  // 74m59s of 90m
      {"water", "2h ", "0", "Gulp, next in 2 hours"},
      {"eyes", "1m", "136.7", "Specs, next in 1 minute"},
      {"posture", "0m", "138.2", "Penny, due now"},
  };
  // Element ids are a prefix plus the buddy id: ringt- for the ring text, shelf- for the shelf
  // button and arc- for the drawn arc.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(page->text(std::string("ringt-") + c.id), c.ring);
    EXPECT_EQ(page->attr(std::string("shelf-") + c.id, "aria-label"), c.spoken);
    EXPECT_EQ(page->attr(std::string("arc-") + c.id, "stroke-dashoffset"), c.dash);
    // All four buddies are on duty at this hour, so no shelf button may carry the sleep class, the
    // overdue one included.
    EXPECT_FALSE(page->hasClass(std::string("shelf-") + c.id, "sleep"));
  }
  // Only Penny is past due, so hers is the pop-up that opens.
  EXPECT_EQ(page->text("popTitle"), "Sit tall like me!");
}

TEST_P(HomeTest, OffDutyBuddiesSleepAndSwitchedOffOnesAreGreyWithAnEmptyRing) {
  clock.set(local(2024, 3, 5, 20, 0));  // Tuesday evening, after working hours
  // Only water is switched off. The other three stay on and fall asleep because the hour is
  // outside working hours.
  start({{"b", {{"water", {{"on", false}}}}}});
  for (const char* id : {"stretch", "eyes", "posture"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(page->text(std::string("ringt-") + id), "zzz");
    EXPECT_TRUE(page->hasClass(std::string("shelf-") + id, "sleep"));
    EXPECT_TRUE(page->hasClass(std::string("card-") + id, "sleep"));
    EXPECT_FALSE(page->hasClass(std::string("shelf-") + id, "off"));
  }
  // Switched off outranks off duty: water shows "off" and the off class but not sleep, and its arc
  // is drawn empty at 138.2.
  EXPECT_EQ(page->text("ringt-water"), "off");
  EXPECT_EQ(page->attr("shelf-water", "aria-label"), "Gulp, switched off");
  EXPECT_EQ(page->attr("shelf-eyes", "aria-label"), "Specs, napping");
  EXPECT_TRUE(page->hasClass("shelf-water", "off"));
  EXPECT_FALSE(page->hasClass("shelf-water", "sleep"));
  EXPECT_EQ(page->attr("arc-water", "stroke-dashoffset"), "138.2");
  // The memo button carries neither the sleep class nor the off class, whatever the hour.
  EXPECT_FALSE(page->hasClass("shelf-memo", "sleep"));
  EXPECT_FALSE(page->hasClass("shelf-memo", "off"));
}

// Every buddy asleep needs a reason where the person looks: the home screen
// says off duty, and until when.
TEST_P(HomeTest, OffDutySaysUntilWhenOnTheHomeScreen) {
  // Each case starts fresh at its own time with its own saved state. A case expects one of three
  // things: no line (text is null), a fixed refusal text (until is 0) or a line built from the
  // next start.
  struct Case {
    const char* what;
    Millis at;
    Json saved;
    Millis until;      // the next start named, or 0
    const char* text;  // else this text, or nullptr for no line
  } cases[] = {
      {"Tuesday evening", local(2024, 3, 5, 20, 0), Json::object(), local(2024, 3, 6, 9, 0), ""},
      {"Tuesday morning", local(2024, 3, 5, 7, 0), Json::object(), local(2024, 3, 5, 9, 0), ""},
      {"Saturday", local(2024, 3, 9, 12, 0), Json::object(), local(2024, 3, 11, 9, 0), ""},
      {"working now", local(2024, 3, 5, 10, 0), Json::object(), 0, nullptr},
      {"all day", local(2024, 3, 5, 20, 0), {{"work", {{"on", false}}}}, 0, nullptr},
      {"paused: the banner says it",
       local(2024, 3, 5, 20, 0),
       {{"pausedUntil", local(2024, 3, 5, 21, 0)}},
       0,
       nullptr},
      {"finish before start",
       local(2024, 3, 5, 10, 0),
       {{"work", {{"start", "17:30"}, {"end", "09:00"}}}},
       0,
       "Off duty: the finish time needs to be after the start time."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock.set(c.at);
    start(c.saved);
    // A null text means the line must be hidden, as when working now, when working hours are off,
    // or when the paused banner speaks instead.
    if (!c.text) {
      EXPECT_TRUE(page->hidden("offDuty"));
      continue;
    }
    ASSERT_FALSE(page->hidden("offDuty"));
    // With no start to name, the line is the fixed text, such as the refusal for a finish before
    // the start.
    if (c.until == 0) {
      EXPECT_EQ(page->text("offDuty"), c.text);
      continue;
    }
    // dayWord names until's day as seen from at, and "today" is left out. So 07:00 Tuesday reads
    // "Off duty until " plus t of 09:00. The 20:00 Tuesday case names the Wednesday start, and
    // Saturday names Monday the 11th.
    const std::string word = dayWord(c.until, c.at);
    EXPECT_EQ(page->text("offDuty"),
              "Off duty until " + (word == "today" ? std::string() : word + " ") + t(c.until));
  }
  // Working hours begin: the line goes by itself.
  clock.set(local(2024, 3, 6, 8, 59, 30));
  // Half a minute before 09:00 the line still shows. Then 31 ticks carry the clock past 09:00, and
  // the line must hide with no user act.
  start();
  EXPECT_FALSE(page->hidden("offDuty"));
  tick(31);
  EXPECT_TRUE(page->hidden("offDuty"));
}

TEST_P(HomeTest, TickShowsItsTimeOrOffAndSleepsWhileHeldOrOffDuty) {
  // Each case sets only the tick buddy's saved fields. Here off means the off class on the shelf,
  // and sleep means the sleep class on both the shelf and the card.
  struct {
    const char* name;
    Json clock;
    Millis at;
    bool pause;
    const char* ring;
    bool off;
    bool sleep;
  } cases[] = {
      {"on, working", {{"on", true}}, local(2024, 3, 5, 10, 0), false, "17:30", false, false},
      {"no days", {{"days", Json::array()}}, local(2024, 3, 5, 10, 0), false, "off", true, false},
      {"switched off", {{"on", false}}, local(2024, 3, 5, 10, 0), false, "off", true, false},
      {"paused", {{"on", true}}, local(2024, 3, 5, 10, 0), true, "17:30", false, true},
      {"off duty", {{"on", true}}, local(2024, 3, 5, 7, 0), false, "17:30", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set(c.at);
    start({{"b", {{"clock", c.clock}}}});
    // The pause is taken after start, so the test checks the state redrawn by the hold itself.
    if (c.pause) engine->holds().pauseHour();
    // A held or off-duty tick still shows its time of day. Only a false on or an empty days list
    // turns the ring to "off".
    EXPECT_EQ(page->text("ringt-clock"), c.ring);
    EXPECT_EQ(page->hasClass("shelf-clock", "off"), c.off);
    EXPECT_EQ(page->hasClass("shelf-clock", "sleep"), c.sleep);
    EXPECT_EQ(page->hasClass("card-clock", "sleep"), c.sleep);
  }
}

TEST_P(HomeTest, PausedBannerShowsTheEndAndWakeThemUpHidesIt) {
  start();
  EXPECT_TRUE(page->hidden("paused"));
  // pauseHour holds everything for one hour from now, which is why the banner's end is now plus
  // 3600000 ms.
  engine->holds().pauseHour();
  EXPECT_FALSE(page->hidden("paused"));
  EXPECT_EQ(page->text("pausedText"),
            "All buddies are napping until " + t(clock.now() + 3600000) + ".");
  // resumeBtn is the banner's wake-them-up control; pressing it must hide the banner again.
  click("resumeBtn");
  EXPECT_TRUE(page->hidden("paused"));
}

// While paused the countdowns stand still, so the held ticks draw nothing
// new: no ring moves, no text changes.
TEST_P(HomeTest, HeldTicksSendNothingNew) {
  start(dueAt({{"stretch", in(20)}, {"water", in(7)}}));
  engine->holds().pauseHour();
  // The first held tick may still flush what the pause changed, so the batch count is taken after
  // it.
  tick();
  const std::size_t sent = batches.size();
  // Twenty held minutes go past both due times, 7 and 20 minutes out, yet no batch may be sent.
  tick(20 * 60);
  EXPECT_EQ(batches.size(), sent);
}

// Running countdowns repaint the page only when an arc moves a visible step
// (about half a pixel) or a minute changes, not every second; the arcs of
// every buddy move together, on one 15-second grid, so a step costs one
// repaint whatever the number of rings; each arc shows the time left as of
// its last grid second.
TEST_P(HomeTest, RunningRingsMoveTogetherOnAShared15SecondGrid) {
  // Three cycle lengths are tried. In each, four buddies come due at different second offsets, so
  // their arcs would drift apart if each moved on its own schedule.
  for (int every : {20, 60, 120}) {
    SCOPED_TRACE(every);
    const std::vector<std::pair<const char*, int>> phases = {
        {"stretch", 7}, {"water", 23}, {"eyes", 41}, {"posture", 17}};
    Json b = Json::object();
    for (const auto& [id, second] : phases)
      b[id] = {{"every", every}, {"next", in(every - 1, second)}};
    start({{"b", b}});
    tick();
    // sent is taken after the warm-up tick, so only the two-minute window's batches count against
    // the bound.
    std::size_t sent = batches.size(), arcMoves = 0;
    std::map<std::string, std::string> arcs;
    for (int s = 0; s < 120; ++s) {
      tick();
      bool moved = false;
      for (const auto& [id, second] : phases) {
        const std::string arc = "arc-" + std::string(id);
        // An arc missing from the page reads "nan". stod turns that into NaN, and the near check
        // then fails.
        const std::string drawn = page->attr(arc, "stroke-dashoffset").value_or("nan");
        // The first reading of each arc only seeds the map. Each later reading counts as a move
        // when the drawn value differs from the one before.
        if (arcs.count(arc) && arcs[arc] != drawn) moved = true;
        arcs[arc] = drawn;
        // gridSecond rounds the clock down to a multiple of 15000 ms, so 10:00:37 becomes
        // 10:00:30. The expected offset is the time left at that second over the cycle length,
        // scaled to the empty length 138.2.
        const Millis gridSecond = clock.now() - clock.now() % 15000;
        double fraction = double(engine->dueAt(id) - gridSecond) / (every * kMinute);
        // The 0.26 margin lets the drawn arc trail the exact fraction by up to one visible step.
        EXPECT_NEAR(std::stod(drawn), 138.2 * (1 - fraction), 0.26) << id << ", second " << s;
      }
      if (moved) {
        ++arcMoves;
        // Any change of a drawn arc must fall on a multiple of 15 seconds, whichever buddy moved.
        EXPECT_EQ(clock.now() % 15000, 0) << "an arc moved off the grid at second " << s;
      }
    }
    // At most one batch per grid second for the arcs, and one per minute
    // change of each ring's text.
    EXPECT_LE(arcMoves, std::size_t(120 / 15));
    // The window holds 120 / 15 = 8 grid seconds. Each of the four ring texts may change its
    // minute at most twice, and one batch is spare: 8 + 8 + 1 = 17.
    EXPECT_LE(batches.size() - sent, std::size_t(120 / 15 + phases.size() * 2 + 1));
  }
}

TEST_P(HomeTest, MemoButtonNamesTheNextMemo) {
  // From Tuesday 10:00.
  auto memo = [](Json fields) {
    // memo builds one memo at 14:05. update lets the case's fields override these defaults, and
    // the result is wrapped as saved state.
    Json m = {{"id", "1"}, {"text", "Call"}, {"times", {"14:05"}}};
    m.update(fields);
    return Json{{"memos", {m}}};
  };
  struct {
    const char* name;
    Json state;
    Millis at;
    std::string text, label;
  } cases[] = {
      {"later today", memo({{"mode", "weekly"}, {"days", {0, 1, 2, 3, 4, 5, 6}}}),
       local(2024, 3, 5, 14, 5), GetParam().twelveHour ? "2:05" : "14:05", "today"},
      {"tomorrow", memo({{"date", "2024-03-06"}}), local(2024, 3, 6, 14, 5), "Wed", "tomorrow"},
      {"on Thursday", memo({{"date", "2024-03-07"}}), local(2024, 3, 7, 14, 5), "Thu", "Thu"},
      {"three weeks ahead", memo({{"date", "2024-03-26"}}), 0, "+", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts at Tuesday 10:00. at is when the memo next fires, and 0 marks a memo too
    // far off to name.
    clock.set(local(2024, 3, 5, 10, 0));
    start(c.state);
    // A memo later today shows its time, one within the week shows the day's short name, and one
    // farther off shows only "+" with the add label.
    EXPECT_EQ(page->text("memoNext"), c.text);
    EXPECT_EQ(page->attr("memoNext", "aria-label"),
              c.at ? "Next memo " + c.label + " at " + t(c.at) + ". Open memos" : "Add a memo");
  }
  // In twelve-hour locales the button drops the AM/PM that t adds to a full time.
  if (GetParam().twelveHour) EXPECT_EQ(t(local(2024, 3, 5, 14, 5)), "2:05 PM");
}

TEST_P(HomeTest, MemoButtonMovesOnOnceTheMemoHasPassed) {
  start({{"memos",
          {{{"id", "1"},
            {"text", "Call"},
            {"mode", "weekly"},
            {"days", {0, 1, 2, 3, 4, 5, 6}},
            {"times", {"10:01"}}}}}});
  // The memo fires daily at 10:01, which is still ahead at the start time.
  EXPECT_EQ(page->text("memoNext"), "10:01");
  // After 61 seconds today's 10:01 has passed, so the button moves on to Wednesday.
  tick(61);
  EXPECT_EQ(page->text("memoNext"), "Wed");
}

TEST_P(HomeTest, StreakStarSizesItsDigitsAndCentresThemOnceFontsAreMeasured) {
  start({{"streak", {{"cur", 123}, {"best", 123}, {"day", "2024-3-5"}}}});
  EXPECT_EQ(page->text("streakNow"), "123");
  // Three digits get size 4.2; the single zero below gets 5.4.
  EXPECT_EQ(page->attr("streakNow", "font-size"), "4.2");
  EXPECT_FALSE(page->attr("streakNow", "y"));  // the markup's until measured
  EXPECT_FALSE(page->hasClass("streakBox", "zero"));
  // The fonts message carries the measured metrics. Only after it is the y position set.
  send({{"t", "fonts"}, {"ascent", 72}, {"descent", 2}});
  EXPECT_EQ(page->attr("streakNow", "y"), "1.12");  // -0.35 + 0.70 × 4.2 / 2

  // A second start with no saved state gives a zero streak. The zero class is set and the goal
  // counts up to the default target of 10.
  start();
  EXPECT_EQ(page->text("streakNow"), "0");
  EXPECT_EQ(page->attr("streakNow", "font-size"), "5.4");
  EXPECT_TRUE(page->hasClass("streakBox", "zero"));
  EXPECT_EQ(page->text("streakGoal"), "10 more to reach your target of 10");
  EXPECT_TRUE(page->hidden("targetDays"));
  EXPECT_EQ(page->text("todaySum"), "Nothing answered yet today");
}

TEST_P(HomeTest, WeekBarsStackSkippedOverDoneWithStubsForEmptyAndFutureDays) {
  // Saved days are keyed by date, and water's pair is [done, skipped].
  start({{"days", {{"2024-3-4", {{"water", {3, 1}}}}}}});  // Monday: 3 done, 1 skipped
  auto bars = page->children("weekBars");
  ASSERT_EQ(bars.size(), 5u);  // Monday to Friday, the working days
  // pieces reaches a bar's first child, whose children are the stacked pieces.
  auto pieces = [&](int i) { return bars[i]["kids"][0]["kids"]; };
  EXPECT_EQ(bars[0]["cls"], "wbar");
  EXPECT_EQ(bars[0]["attrs"]["title"], "3 complete, 1 skipped");
  ASSERT_EQ(pieces(0).size(), 2u);
  // The skipped piece stacks first, then done. Heights here scale at 11px per answer: 1 skipped
  // gives 11px and 3 done give 33px.
  EXPECT_EQ(pieces(0)[0]["cls"], "sk");
  EXPECT_EQ(pieces(0)[0]["attrs"]["--h"], "11px");
  EXPECT_EQ(pieces(0)[1]["attrs"]["--h"], "33px");
  // Tuesday is today and carries "now". Each day after it is "future" and holds a fut stub.
  EXPECT_EQ(bars[1]["cls"], "wbar now");
  ASSERT_EQ(pieces(1).size(), 1u);  // today: nothing answered, a 3px stub
  EXPECT_EQ(pieces(1)[0]["attrs"]["--h"], "3px");
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(bars[i]["cls"], "wbar future");
    EXPECT_EQ(pieces(i)[0]["cls"], "fut");
  }
  EXPECT_EQ(page->childTexts("weekBars"), (std::vector<std::string>{"Mo", "Tu", "We", "Th", "Fr"}));
  EXPECT_EQ(page->text("weekTotal"), "3 complete, 1 skipped");
  // Tally rows cover today only, so water shows zeroes even though Monday has answers.
  EXPECT_EQ(page->childTexts("tallyList")[1], "Gulp: Drink water0 complete0 skipped");
}

TEST_P(HomeTest, TodayListsAreRebuiltOnlyWhenTheBoxChanges) {
  // Water falls due two seconds after start.
  start({{"b", {{"water", {{"next", clock.now() + 2000}}}}}});
  tick(5);  // Gulp pops up; the seconds pass
  auto listOps = [&] {
    int n = 0;
    // A batch counts once if it touches tallyList, however many ops it holds.
    for (const auto& b : batches) n += b.find(R"("id":"tallyList")") != std::string::npos;
    return n;
  };
  // Five ticks and a pop-up still leave a single rebuild, the one from start.
  EXPECT_EQ(listOps(), 1);
  click("doneBtn");
  // Answering done changes today's box, which makes exactly one more rebuild, and the streak rises
  // to 1.
  EXPECT_EQ(listOps(), 2);
  EXPECT_EQ(page->childTexts("tallyList")[1], "Gulp: Drink water1 complete0 skipped");
  EXPECT_EQ(page->text("streakNow"), "1");
}

TEST_P(HomeTest, FocusCardFollowsItsModes) {
  start();
  EXPECT_TRUE(page->hidden("fTimer"));
  EXPECT_TRUE(page->hidden("fRange"));
  // Manual is the starting mode, with both the timer row and the range row hidden.
  EXPECT_EQ(page->attr("fmode-manual", "aria-pressed"), "true");
  EXPECT_EQ(page->text("focusNote"),
            "Buddies hold their reminders while you focus. Switch it on to start.");

  toggle("focusOn", true);  // manual
  EXPECT_TRUE(page->hasClass("focusCard", "on"));
  EXPECT_EQ(page->text("focusStatus"), "On until you switch it off");
  EXPECT_EQ(page->text("focusNote"),
            "Shh, the buddies are holding their reminders. Switch off when you’re done.");
  // While focus is on, the mode buttons and the minutes field are disabled.
  EXPECT_TRUE(page->disabled("fmode-timer"));
  EXPECT_TRUE(page->disabled("fMins"));
  toggle("focusOn", false);  // the user's own act: the end shows as a preview
  EXPECT_FALSE(page->hasClass("focusCard", "on"));
  EXPECT_FALSE(page->hidden("stage"));
  EXPECT_EQ(page->attr("stage", "data-preview"), "1");
  // The preview is dismissed before the next mode is tried.
  click("doneBtn");

  press({{"fmode", "timer"}});
  // Picking 25 marks only that preset as pressed and writes 25 into the minutes field.
  press({{"fmin", "25"}});
  EXPECT_FALSE(page->hidden("fTimer"));
  EXPECT_EQ(page->attr("fmin-25", "aria-pressed"), "true");
  EXPECT_EQ(page->attr("fmin-45", "aria-pressed"), "false");
  EXPECT_EQ(page->value("fMins"), "25");
  toggle("focusOn", true);
  // Timer focus ends 25 minutes from when it was switched on.
  EXPECT_EQ(page->text("focusStatus"), "On until " + t(in(25)));
  toggle("focusOn", false);
  click("doneBtn");

  press({{"fmode", "range"}});
  type("fFrom", "11:00");
  type("fTo", "12:00");
  toggle("focusOn", true);  // starts later today: on, but waiting
  EXPECT_TRUE(page->checked("focusOn"));
  // The switch reads on, but the card gets the on class only once 11:00 comes.
  EXPECT_FALSE(page->hasClass("focusCard", "on"));
  EXPECT_EQ(page->text("focusStatus"),
            "Starts at " + t(local(2024, 3, 5, 11, 0)) + ", ends " + t(local(2024, 3, 5, 12, 0)));
  EXPECT_EQ(page->text("focusNote"),
            "The buddies will hold their reminders from " + t(local(2024, 3, 5, 11, 0)) + ".");
}

TEST_P(HomeTest, RefusedRangeLeavesTheSwitchOffAndTheNoteUntilAModeIsPressed) {
  // This range ends before it starts, so switching on is refused.
  start();
  press({{"fmode", "range"}});
  type("fFrom", "10:00");
  type("fTo", "09:00");
  toggle("focusOn", true);
  EXPECT_FALSE(page->checked("focusOn"));
  // The refusal leaves both the page switch and the saved focus off.
  EXPECT_FALSE(engine->S().focus.on);
  tick(5);
  // The refusal note outlasts ticks.
  EXPECT_EQ(page->text("focusNote"), "Pick a finish time that is after the start time.");
  // Pressing any mode, even the current one, restores the default note.
  press({{"fmode", "range"}});
  EXPECT_EQ(page->text("focusNote"),
            "Buddies hold their reminders while you focus. Switch it on to start.");
}

TEST_P(HomeTest, EmptyRangeFieldsLookEmptyAndAStartAsksForBothTimes) {
  start();
  press({{"fmode", "range"}});
  // Both range fields start empty and carry the empty class.
  EXPECT_TRUE(page->hasClass("fFrom", "empty"));
  EXPECT_TRUE(page->hasClass("fTo", "empty"));
  toggle("focusOn", true);
  EXPECT_FALSE(engine->S().focus.on);
  EXPECT_EQ(page->text("focusNote"), "Pick a start and a finish time first.");
  type("fFrom", "11:00");
  EXPECT_FALSE(page->hasClass("fFrom", "empty"));
  EXPECT_TRUE(page->hasClass("fTo", "empty"));
  // One filled time is still not enough; the same request repeats.
  toggle("focusOn", true);
  EXPECT_EQ(page->text("focusNote"), "Pick a start and a finish time first.");
}

TEST_P(HomeTest, RangeFieldsAreFilledOnlyWhileEmpty) {
  start({{"focus", {{"from", "08:00"}, {"to", "09:00"}}}});
  EXPECT_EQ(page->value("fFrom"), "08:00");
  // A cleared field is refilled on the next tick, unlike the working-hour fields in settings.
  type("fTo", "");  // a cleared field is filled again from the setting
  tick();
  EXPECT_EQ(page->value("fTo"), "09:00");
}

TEST_P(HomeTest, FestiveHatsSwitchMarksThePage) {
  start();
  // Hats are on by default, so the body lacks nohats.
  EXPECT_FALSE(page->hasClass("body", "nohats"));
  toggle("hatsOn", false);
  EXPECT_TRUE(page->hasClass("body", "nohats"));
  EXPECT_FALSE(page->checked("hatsOn"));
  // The switch writes through to the saved hats setting as well as the page.
  EXPECT_FALSE(engine->S().hats);
}

// Every test here runs once per entry of kSettings, with names from settingName.
INSTANTIATE_TEST_SUITE_P(Locales, HomeTest, ::testing::ValuesIn(kSettings), settingName);

}  // namespace
}  // namespace sm::test
