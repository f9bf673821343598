// The settings screen as the page shows it: opening and closing, steppers
// and fields with their clamping, the working-hours note, the cards' "next"
// lines, and the memo form and list.
#include <set>

#include "render_fixture.h"

namespace sm::test {
namespace {

using SettingsTest = RenderTest;

TEST_P(SettingsTest, OpeningAndClosingSwapScreensAndMoveTheFocus) {
  // The settings screen starts hidden and the button reports it as not expanded.
  start();
  EXPECT_TRUE(page->hidden("settings"));
  EXPECT_EQ(page->attr("settingsBtn", "aria-expanded"), "false");
  click("settingsBtn");
  EXPECT_TRUE(page->hidden("home"));
  EXPECT_FALSE(page->hidden("settings"));
  // While settings is open the settings button is hidden, yet its aria-expanded reads true.
  EXPECT_TRUE(page->hidden("settingsBtn"));
  EXPECT_EQ(page->attr("settingsBtn", "aria-expanded"), "true");
  // Opening moves focus into the new screen, and closing returns it to the opener.
  EXPECT_EQ(page->focused(), "backBtn");
  click("backBtn");
  EXPECT_FALSE(page->hidden("home"));
  EXPECT_EQ(page->focused(), "settingsBtn");

  // The goto data sends the memo button straight to the memos section of settings.
  click("memoNext", {{"goto", "memos"}});
  EXPECT_FALSE(page->hidden("settings"));
  std::string last = batches.back();
  ASSERT_NE(last.find(R"("op":"scroll","id":"memos")"), std::string::npos);
  // Within that last batch, the focus op must come before the scroll op.
  EXPECT_LT(last.find(R"("op":"focus","id":"backBtn")"),
            last.find(R"("op":"scroll","id":"memos")"));
}

TEST_P(SettingsTest, StepperAndFieldValuesAreClampedAndShown) {
  struct {
    const char* name;
    int before;
    std::function<void(SettingsTest&)> act;
    int every;
  } cases[] = {
      {"minus at 5", 5,
       [](SettingsTest& t) {
         t.press({{"step", "-5"}, {"id", "water"}});
       },
       5},
      {"plus at 240", 240,
       [](SettingsTest& t) {
         t.press({{"step", "5"}, {"id", "water"}});
       },
       240},
      {"plus", 45,
       [](SettingsTest& t) {
         t.press({{"step", "5"}, {"id", "water"}});
       },
       50},
      {"typed 7", 45, [](SettingsTest& t) { t.type("ev-water", "7"); }, 7},
      {"typed 500", 45, [](SettingsTest& t) { t.type("ev-water", "500"); }, 240},
      {"typed 500 at 240", 240, [](SettingsTest& t) { t.type("ev-water", "500"); }, 240},
  };
  // A fresh start per case keeps one case's clamped value from reaching the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({{"b", {{"water", {{"every", c.before}}}}}});
    c.act(*this);
    EXPECT_EQ(engine->S().b.at("water").every, c.every);
    EXPECT_EQ(page->value("ev-water"), std::to_string(c.every));
  }
}

TEST_P(SettingsTest, TargetStepperAndFieldFollowTheTargetRules) {
  struct {
    const char* name;
    int before;
    const char* step;
    const char* typed;
    int target;
  } cases[] = {
      {"plus at 100", 100, "1", nullptr, 100}, {"minus", 10, "-1", nullptr, 9},
      {"typed 2", 10, nullptr, "2", 3},        {"emptied", 20, nullptr, "", 10},
      {"garbage", 20, nullptr, "lots", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({{"target", c.before}});
    // A case either presses a step or types into the field, never both.
    if (c.step) press({{"tstep", c.step}});
    if (c.typed) type("targetIn", c.typed);
    EXPECT_EQ(engine->S().target, c.target);
    EXPECT_EQ(page->value("targetIn"), std::to_string(c.target));
  }
}

TEST_P(SettingsTest, TickCardFollowsItsSwitchAndDays) {
  start();
  toggle("on-clock", false);
  // Switching Tick off changes both the card's next text and the home ring.
  EXPECT_EQ(page->text("next-clock"), "Switched off");
  EXPECT_EQ(page->text("ringt-clock"), "off");
  EXPECT_TRUE(page->hasClass("shelf-clock", "off"));
  toggle("on-clock", true);
  EXPECT_EQ(page->text("next-clock"), "Next: today at " + t(local(2024, 3, 5, 17, 30)));

  // Toggling each of days 1 to 5 leaves Tick with no day at all. The card then asks for one and
  // the ring turns off.
  for (int day : {1, 2, 3, 4, 5}) press({{"day", std::to_string(day)}, {"id", "clock"}});
  EXPECT_EQ(page->attr("day-clock-3", "aria-pressed"), "false");
  EXPECT_EQ(page->text("next-clock"), "Pick at least one day");
  EXPECT_EQ(page->text("ringt-clock"), "off");
  // Turning Thursday back on moves the next tick to Thursday the 7th at 17:30.
  press({{"day", "4"}, {"id", "clock"}});
  EXPECT_EQ(page->attr("day-clock-4", "aria-pressed"), "true");
  EXPECT_EQ(page->text("next-clock"), "Next: Thu at " + t(local(2024, 3, 7, 17, 30)));
}

TEST_P(SettingsTest, WorkingHoursNoteAndCardLines) {
  // note is the workNote text and card is water's next text. sleep means water's card and shelf
  // both carry the class.
  struct {
    const char* name;
    Millis at;
    Json work;
    std::string note, card;
    bool sleep;
  } cases[] = {
      {"working", local(2024, 3, 5, 10, 0), Json::object(),
       "Working now. Reminders stop at " + t(local(2024, 3, 5, 17, 30)) +
           " and start fresh next time, with no backlog.",
       "Next at " + t(local(2024, 3, 5, 10, 45)), false},
      {"all day",
       local(2024, 3, 5, 10, 0),
       {{"on", false}},
       "Reminders run all day, every day.",
       "Next at " + t(local(2024, 3, 5, 10, 45)),
       false},
      {"end before start",
       local(2024, 3, 5, 10, 0),
       {{"start", "17:30"}, {"end", "09:00"}},
       "The finish time needs to be after the start time.",
       "Outside working hours",
       true},
      {"no days",
       local(2024, 3, 5, 10, 0),
       {{"days", Json::array()}},
       "Pick at least one working day.",
       "Outside working hours",
       true},
      // The Saturday before the spring change in the zones that have one.
      {"weekend", local(2024, 3, 9, 12, 0), Json::object(),
       "Off duty. Buddies start fresh Mon at " + t(local(2024, 3, 11, 9, 0)) + ", with no backlog.",
       "Back Mon at " + t(local(2024, 3, 11, 9, 0)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set(c.at);
    // Only the work fields change between cases; the clock is set before start so the first draw
    // sees the case's time.
    start({{"work", c.work}});
    EXPECT_EQ(page->text("workNote"), c.note);
    EXPECT_EQ(page->text("next-water"), c.card);
    EXPECT_EQ(page->hasClass("card-water", "sleep"), c.sleep);
    EXPECT_EQ(page->hasClass("shelf-water", "sleep"), c.sleep);
  }
  // This pins what t prints for 09:00 in each locale's clock style, which the expected notes rely
  // on.
  EXPECT_EQ(t(local(2024, 3, 11, 9, 0)), GetParam().twelveHour ? "9:00 AM" : "09:00");
}

TEST_P(SettingsTest, WhilePausedIntervalCardsSayPausedAndTickOnlyWhenDueWithinThePause) {
  // At 17:00 the hour's pause runs to 18:00, which covers Tick's 17:30.
  clock.set(local(2024, 3, 5, 17, 0));
  start();
  engine->holds().pauseHour();
  for (const char* id : {"next-stretch", "next-water", "next-eyes", "next-posture"})
    EXPECT_EQ(page->text(id), "Paused") << id;
  EXPECT_EQ(page->text("next-clock"), "Paused");  // 17:30 falls within the pause

  // At 10:00 the pause ends at 11:00, before 17:30, so the Tick card still names its time.
  clock.set(local(2024, 3, 5, 10, 0));
  start();
  engine->holds().pauseHour();
  EXPECT_EQ(page->text("next-clock"), "Next: today at " + t(local(2024, 3, 5, 17, 30)));
}

TEST_P(SettingsTest, WorkingHourFieldsKeepWhatTheUserLeft) {
  start();
  type("workStart", "");  // cleared: ignored, and the field stays empty
  tick(3);
  // An emptied start is not saved: the setting keeps 09:00 through ticks, and the field is not
  // refilled.
  EXPECT_EQ(engine->S().work.start, "09:00");
  EXPECT_EQ(page->value("workStart"), "");
  type("workStart", "08:00");
  // Pressing day 6 adds Saturday to the working days.
  press({{"wday", "6"}});
  EXPECT_EQ(engine->S().work.start, "08:00");
  EXPECT_EQ(page->attr("wday-6", "aria-pressed"), "true");
  toggle("workOn", false);
  EXPECT_EQ(page->text("workNote"), "Reminders run all day, every day.");
}

TEST_P(SettingsTest, SwitchesFollowTheSettingsFromAnySource) {
  start();
  engine->trayAction("toggle:water");  // the tray's buddy toggle
  // A change from outside the page still updates the switch and the card text.
  EXPECT_FALSE(page->checked("on-water"));
  EXPECT_EQ(page->text("next-water"), "Switched off");
  toggle("soundOn", false);
  toggle("frontOn", false);
  // Both switches write through to the saved settings.
  EXPECT_FALSE(engine->S().sound);
  EXPECT_FALSE(engine->S().front);
  EXPECT_FALSE(page->checked("soundOn"));
}

// ---------------------------------------------------------------- memos

Json memo(const std::string& id, Json fields) {
  // Each memo gets id, the text "Memo <id>" and one time, 09:30. update merges the fields over
  // these, so a passed text or times replaces the default.
  Json m = {{"id", id}, {"text", "Memo " + id}, {"times", {"09:30"}}};
  m.update(fields);
  return m;
}

TEST_P(SettingsTest, MemoListIsDrawnOnlyWhileSettingsIsOpen) {
  // A weekday memo at 09:30. The expected next is tomorrow, so today's 09:30 has already passed at
  // the start time.
  start({{"memos", {memo("1", {{"mode", "weekly"}, {"days", {1, 2, 3, 4, 5}}})}}});
  // Before settings opens, memoList has no children at all.
  EXPECT_TRUE(page->childTexts("memoList").empty());
  click("settingsBtn");
  auto entries = page->children("memoList");
  ASSERT_EQ(entries.size(), 1u);
  std::string line = "Every weekday at " + t(local(2024, 3, 5, 9, 30)) + " · next tomorrow at " +
                     t(local(2024, 3, 6, 9, 30));
  // The entry's text runs together the title, the schedule text and the three button labels.
  EXPECT_EQ(page->text("memoList"), "Memo 1" + line + "EditTry itDelete");
  EXPECT_TRUE(page->checked("mon-1"));

  // The extra data names which memo the switch belongs to.
  toggle("mon-1", false, {{"mon", "1"}});
  EXPECT_FALSE(engine->S().memos[0].on);
  // A switched-off memo's entry carries the off class.
  EXPECT_EQ(page->children("memoList")[0]["cls"], "off");
  EXPECT_FALSE(page->checked("mon-1"));
}

TEST_P(SettingsTest, EmptyMemoListShowsItsNote) {
  start();
  click("settingsBtn");
  EXPECT_EQ(page->childTexts("memoList"),
            (std::vector<std::string>{
                "No memos yet. Write one above and Memo will pop up at the times you choose."}));
  // The empty list holds one entry, of class empty, holding the note.
  EXPECT_EQ(page->children("memoList")[0]["cls"], "empty");
}

TEST_P(SettingsTest, DeleteAsksToTapAgainUntilTheListIsRebuilt) {
  // Two one-off memos, both for Friday.
  start({{"memos", {memo("1", {{"date", "2024-03-08"}}), memo("2", {{"date", "2024-03-08"}})}}});
  click("settingsBtn");
  auto deleteLabel = [&](int i) {
    // The delete button is the last child of the entry's fourth child.
    return page->children("memoList")[i]["kids"][3]["kids"].back()["text"].get<std::string>();
  };
  press({{"mrm", "1"}});
  EXPECT_EQ(deleteLabel(0), "Tap again to delete");
  EXPECT_EQ(deleteLabel(1), "Delete");
  // Only one delete can be pending at a time, so pressing the second moves it.
  press({{"mrm", "2"}});  // the pending delete moves
  EXPECT_EQ(deleteLabel(0), "Delete");
  EXPECT_EQ(deleteLabel(1), "Tap again to delete");
  tick(60);  // the minute turns: the list is rebuilt, the delete stays pending
  EXPECT_EQ(deleteLabel(1), "Delete");
  // The delete stayed pending through the rebuild, so this press removes memo 2 at once.
  press({{"mrm", "2"}});
  ASSERT_EQ(engine->S().memos.size(), 1u);
  EXPECT_EQ(engine->S().memos[0].id, "1");
  EXPECT_EQ(page->childTexts("memoList").size(), 1u);
}

// A screen reader hears what each control acts on: no two controls of the
// screen share a name, and each names its buddy or memo.
TEST_P(SettingsTest, EveryControlNamesWhatItActsOn) {
  // Memos 2 and 3 share their text and differ only by date.
  start({{"memos",
          {memo("1", {{"text", "Call the dentist"}, {"date", "2024-03-08"}}),
           memo("2", {{"text", "Stand up"}, {"date", "2024-03-08"}}),
           memo("3", {{"text", "Stand up"}, {"date", "2024-03-09"}})}}});
  click("settingsBtn");
  struct {
    const char* id;
    const char* name;
  } named[] = {
      {"try-stretch", "Try Tilly"},
      {"try-clock", "Try Tick"},
      {"ev-water", "Gulp: every, minutes"},
      {"less-eyes", "Specs: 5 minutes less"},
      {"more-posture", "Penny: 5 minutes more"},
      {"at-clock", "Tick: at"},
      {"day-clock-1", "Tick’s days: Mon"},
      {"wday-0", "Working days: Sun"},
      {"mday-3", "Memo days: Wed"},
      {"workStart", "Working hours: from"},
      {"targetLess", "Streak target: 1 less"},
  };
  for (const auto& c : named) EXPECT_EQ(page->attr(c.id, "aria-label"), c.name) << c.id;

  auto entries = page->children("memoList");
  ASSERT_EQ(entries.size(), 3u);
  auto names = [&](std::size_t i) {
    // The entry's second child holds the memo's switch first, and its fourth child holds the
    // buttons.
    std::vector<std::string> out = {entries[i]["kids"][1]["kids"][0]["attrs"]["aria-label"]};
    for (const auto& b : entries[i]["kids"][3]["kids"]) out.push_back(b["attrs"]["aria-label"]);
    return out;
  };
  // Memo 1's text is unique, so its labels carry the text alone.
  EXPECT_EQ(names(0), (std::vector<std::string>{
                          "Memo on: Call the dentist", "Edit memo Call the dentist",
                          "Try memo Call the dentist", "Repeat memo Call the dentist every week",
                          "Delete memo Call the dentist"}));
  // Two memos of one text are told apart by their schedule lines.
  std::set<std::string> seen;
  for (std::size_t i = 1; i < 3; ++i)
    for (const auto& n : names(i)) {
      // Each label of a duplicated text has ", " and then its schedule. The set insert fails on
      // any label repeated across the two entries.
      EXPECT_NE(n.find("Stand up, "), std::string::npos) << n;
      EXPECT_TRUE(seen.insert(n).second) << "twice: " << n;
    }
}

// The list is kept until something its lines name moves: each step below
// moves one (the day, the zone, a next time passing, the clock set back).
TEST_P(SettingsTest, MemoListNextLineFollowsTheDayZoneAndClock) {
  start({{"memos", {memo("1", {{"mode", "weekly"}, {"days", {4}}})}}});  // Thursdays 09:30
  click("settingsBtn");
  auto next = [&] {
    // The third child is the schedule text, and next keeps what follows " · ".
    std::string line = page->children("memoList")[0]["kids"][2]["text"];
    return line.substr(line.find(" · ") + std::string(" · ").size());
  };
  // tickAt sets the clock and runs a single engine tick, so each step can be checked on its own.
  auto tickAt = [&](Millis at) {
    clock.set(at);
    engine->tick();
  };
  EXPECT_EQ(next(), "next Thu at " + t(local(2024, 3, 7, 9, 30)));
  tickAt(utc(2024, 3, 6, 12, 0));  // Wednesday in every zone of the suite
  EXPECT_EQ(next(), "next tomorrow at " + t(local(2024, 3, 7, 9, 30)));
  // tzset makes the C library reread TZ, and text.timeZoneChanged then tells the formatter.
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: already Thursday
  tzset();
  text.timeZoneChanged();
  // A one-second tick lets the list see that it is already Thursday in the new zone.
  tickAt(clock.now() + 1000);
  EXPECT_EQ(next(), "next today at " + t(local(2024, 3, 7, 9, 30)));
  // At 09:30 Thursday the time passes, and next moves a week on to the 14th.
  tickAt(local(2024, 3, 7, 9, 30));
  EXPECT_EQ(next(), "next Thu at " + t(local(2024, 3, 14, 9, 30)));
  // Setting the clock back an hour brings today's 09:30 back.
  tickAt(local(2024, 3, 7, 8, 30));
  EXPECT_EQ(next(), "next today at " + t(local(2024, 3, 7, 9, 30)));
}

TEST_P(SettingsTest, MemoTextIsAlwaysPlainText) {
  start({{"memos", {memo("1", {{"text", "<b>Tea</b> & \"cake\""}, {"date", "2024-03-08"}})}}});
  click("settingsBtn");
  EXPECT_EQ(page->children("memoList")[0]["kids"][0]["text"], "<b>Tea</b> & \"cake\"");
  // The text arrives as one text node with no child elements, so nothing in it is read as markup.
  EXPECT_EQ(page->children("memoList")[0]["kids"][0]["kids"].size(), 0u);
}

TEST_P(SettingsTest, MemoFormIsRedrawnFromTheWorkingCopy) {
  start();
  click("settingsBtn");
  EXPECT_EQ(page->text("memoFormTitle"), "New memo");
  EXPECT_TRUE(page->hidden("memoCancel"));
  // A fresh form takes today as both its date and its earliest allowed date.
  EXPECT_EQ(page->value("memoDate"), "2024-03-05");
  EXPECT_EQ(page->attr("memoDate", "min"), "2024-03-05");
  EXPECT_EQ(page->value("mtime-0"), "10:15");
  EXPECT_FALSE(page->hidden("memoDateRow"));
  EXPECT_TRUE(page->hidden("memoDays"));

  press({{"mmode", "weekly"}});
  EXPECT_TRUE(page->hidden("memoDateRow"));
  EXPECT_FALSE(page->hidden("memoDays"));
  EXPECT_EQ(page->attr("mmode-weekly", "aria-pressed"), "true");
  // Weekly mode preselects today's weekday, Tuesday, as 2.
  EXPECT_EQ(page->attr("mday-2", "aria-pressed"), "true");  // today, a Tuesday

  click("memoAddTime");
  // A new time row copies the time of the first row.
  EXPECT_EQ(page->value("mtime-1"), "10:15");
  // Each time row gives an empty input text and a × remove button, between the "At" label and the
  // add button.
  EXPECT_EQ(page->childTexts("memoTimes"),
            (std::vector<std::string>{"At", "", "×", "", "×", "+ Add a time"}));

  // Typing in a time field changes the copy without redrawing the row.
  std::size_t before = batches.size();
  // userFocus gives the field focus, as a person typing would.
  page->userFocus("mtime-1");
  type("mtime-1", "18:00", {{"mtime", "1"}});
  for (std::size_t i = before; i < batches.size(); ++i)
    EXPECT_EQ(batches[i].find(R"("id":"memoTimes")"), std::string::npos);
  // The draft is the working copy the form is redrawn from.
  EXPECT_EQ(controller->memoForm().draft().times[1], "18:00");

  send({{"t", "input"}, {"id", "memoText"}, {"value", "Stand-up"}});
  page->userFocus("memoSave");
  click("memoSave");
  ASSERT_EQ(engine->S().memos.size(), 1u);
  EXPECT_EQ(engine->S().memos[0].times, (std::vector<std::string>{"10:15", "18:00"}));
  // Saving resets the form to a fresh copy with an empty text.
  EXPECT_EQ(page->value("memoText"), "");
  EXPECT_EQ(page->childTexts("memoTimes").size(), 3u);  // a fresh copy: one time again

  // medit loads the saved memo into the form and focuses its text field.
  press({{"medit", engine->S().memos[0].id}});
  EXPECT_EQ(page->text("memoFormTitle"), "Edit memo");
  EXPECT_FALSE(page->hidden("memoCancel"));
  EXPECT_EQ(page->value("memoText"), "Stand-up");
  EXPECT_EQ(page->focused(), "memoText");
  click("memoCancel");
  EXPECT_EQ(page->text("memoFormTitle"), "New memo");
}

TEST_P(SettingsTest, SaveRefusalsShowInTheErrorLineUntilTheFormIsRedrawn) {
  start();
  click("settingsBtn");
  // Text of only spaces is refused.
  send({{"t", "input"}, {"id", "memoText"}, {"value", "   "}});
  click("memoSave");
  EXPECT_EQ(page->text("memoErr"), "Write a message for Memo to show.");
  // The refusal outlasts ticks, since only a redraw of the form clears it.
  tick(2);
  EXPECT_EQ(page->text("memoErr"), "Write a message for Memo to show.");
  send({{"t", "input"}, {"id", "memoText"}, {"value", "Tea"}});
  // Changing the mode or a day redraws the form, which clears the error before the next refusal.
  press({{"mmode", "weekly"}});
  press({{"mday", "2"}});  // no days left
  EXPECT_EQ(page->text("memoErr"), "");
  click("memoSave");
  EXPECT_EQ(page->text("memoErr"), "Pick at least one day.");
  press({{"mmode", "once"}});
  EXPECT_EQ(page->text("memoErr"), "");
  // In once mode an emptied date is what gets refused.
  type("memoDate", "");
  click("memoSave");
  EXPECT_EQ(page->text("memoErr"), "Pick a date.");
}

// An empty time or date field looks empty (class `empty` hides the webview's
// sample value), and picking a value takes the refusal away.
TEST_P(SettingsTest, EmptiedTimeAndDateFieldsLookEmptyUntilAValueIsPicked) {
  struct Case {
    const char* field;
    Json data;
    const char* refusal;
    const char* picked;
  };
  // The mtime data says which time row is typed into; memoDate needs no extra data.
  const Case cases[] = {
      {.field = "memoDate",
       .data = Json::object(),
       .refusal = "Pick a date.",
       .picked = "2024-03-09"},
      {.field = "mtime-0",
       .data = {{"mtime", "0"}},
       .refusal = "Add at least one time.",
       .picked = "09:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    start();
    click("settingsBtn");
    send({{"t", "input"}, {"id", "memoText"}, {"value", "Tea"}});
    type(c.field, "", c.data);
    EXPECT_TRUE(page->hasClass(c.field, "empty"));
    click("memoSave");
    EXPECT_EQ(page->text("memoErr"), c.refusal);
    // Picking a value clears both the empty class and the refusal.
    type(c.field, c.picked, c.data);
    EXPECT_FALSE(page->hasClass(c.field, "empty"));
    EXPECT_EQ(page->text("memoErr"), "");
  }
  // Fields that hold a value never carry the empty class.
  for (const char* filled : {"workStart", "workEnd", "at-clock"})
    EXPECT_FALSE(page->hasClass(filled, "empty")) << filled;
}

TEST_P(SettingsTest, MemoTextIsCutTo200Characters) {
  start();
  std::string long_(250, 'x');
  // "é" is two bytes in UTF-8 but one character. The cut keeps it plus 199 x's, so the limit is
  // 200 characters, not 200 bytes.
  send({{"t", "input"}, {"id", "memoText"}, {"value", "é" + long_}});
  EXPECT_EQ(controller->memoForm().draft().text, "é" + std::string(199, 'x'));
  EXPECT_EQ(page->value("memoText"), "é" + std::string(199, 'x'));
}

// Every test here runs once per entry of kSettings, with names from settingName.
INSTANTIATE_TEST_SUITE_P(Locales, SettingsTest, ::testing::ValuesIn(kSettings), settingName);

}  // namespace
}  // namespace sm::test
