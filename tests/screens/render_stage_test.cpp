// The pop-up stage as the page shows it: the card's contents per kind of
// pop-up, the countdown, the target celebration, chimes and confetti.
#include "render_fixture.h"

namespace sm::test {
namespace {

using StageTest = RenderTest;

TEST_P(StageTest, CardShowsWhatEachKindOfPopupOffers) {
  struct {
    const char* id;
    const char* character;
    bool snooze, skip, timer, focusLink, list;
  } cases[] = {
      {"stretch", "stretch", true, true, false, true, true},
      {"eyes", "eyes", true, true, true, true, false},
      {"clock", "clock", true, false, false, true, true},  // Tick: no Skip
      {"memo", "memo", true, false, false, true, false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    press({{"try", c.id}});
    EXPECT_FALSE(page->hidden("stage"));
    EXPECT_EQ(page->attr("stage", "data-preview"), "1");
    EXPECT_EQ(page->drawing("popChar"), std::string(c.character) + "/pop");
    EXPECT_EQ(page->attr("pop", "data-art"), c.character);
    EXPECT_EQ(page->css("pop", "--accent"),
              c.id == std::string("memo") ? memoBuddy().hex : findBuddy(c.id)->hex);
    EXPECT_EQ(page->text("popTitle"), engine->popups().resolvePopup(c.id).title);
    EXPECT_EQ(!page->hidden("snoozeBtn"), c.snooze);
    EXPECT_EQ(!page->hidden("skipBtn"), c.skip);
    EXPECT_EQ(!page->hidden("popTimer"), c.timer);
    EXPECT_EQ(!page->hidden("startBtn"), c.timer);
    EXPECT_EQ(!page->hidden("focusLink"), c.focusLink);
    EXPECT_EQ(!page->hidden("popList"), c.list);
    EXPECT_EQ(page->text("doneBtn"), "Done!");
    EXPECT_EQ(page->focused(), "doneBtn");
    click("doneBtn");
    EXPECT_TRUE(page->hidden("stage"));
  }
}

// The stage and the rest of what the tick changes go to the page in one
// script evaluation, not one per step of the tick.
TEST_P(StageTest, ADueTickReachesThePageAsOneBatch) {
  start(dueAt({{"stretch", in(0, 1)}}));
  const std::size_t from = batches.size();
  tick();
  EXPECT_EQ(batches.size(), from + 1);
  EXPECT_FALSE(page->hidden("stage"));
  EXPECT_EQ(page->text("popTitle"), engine->popups().resolvePopup("stretch").title);
}

TEST_P(StageTest, TickTextNamesItsTimeInTheLocale) {
  start();
  press({{"try", "clock"}});
  std::string time = t(local(2024, 3, 5, 17, 30));
  EXPECT_NE(page->text("popText").find(time), std::string::npos) << page->text("popText");
  EXPECT_EQ(page->text("popText").find("{time}"), std::string::npos);
}

TEST_P(StageTest, SpecsCountsDownAndStaysOpenUntilAnswered) {
  start();
  press({{"try", "eyes"}});
  EXPECT_EQ(page->text("popTimer"), "20s");
  EXPECT_EQ(page->text("startBtn"), "Start 20 seconds");
  EXPECT_TRUE(page->hasClass("doneBtn", "plain"));
  const int before = chimes;
  click("startBtn");
  EXPECT_TRUE(page->hidden("startBtn"));
  EXPECT_FALSE(page->hasClass("doneBtn", "plain"));
  tick();
  EXPECT_EQ(page->text("popTimer"), "19s");
  tick(18);
  EXPECT_EQ(page->text("popTimer"), "1s");
  EXPECT_EQ(chimes, before);
  tick();
  EXPECT_EQ(page->text("popTimer"), "Lovely!");
  EXPECT_EQ(chimes, before + 1);
  tick(30);
  EXPECT_FALSE(page->hidden("stage"));
}

// Only `popSay` is a live region: a screen reader hears the start and the
// end of the countdown, and nothing of the seconds between.
TEST_P(StageTest, TheCountdownIsAnnouncedAtItsStartAndEndOnly) {
  start();
  press({{"try", "eyes"}});
  EXPECT_EQ(page->text("popSay"), "");
  std::size_t from = batches.size();
  click("startBtn");
  tick(25);
  std::vector<std::string> said;
  for (std::size_t i = from; i < batches.size(); ++i)
    for (const auto& op : Json::parse(batches[i]))
      if (op.value("id", "") == "popSay") said.push_back(op.value("value", ""));
  EXPECT_EQ(said, (std::vector<std::string>{"Countdown started: 20 seconds.", "Lovely!"}));
  click("doneBtn");
  press({{"try", "eyes"}});
  EXPECT_EQ(page->text("popSay"), "") << "the next pop-up starts quiet";
}

TEST_P(StageTest, ANewPopupNeverShowsTheOldCountdown) {
  start();
  press({{"try", "eyes"}});
  click("startBtn");
  tick(3);
  click("doneBtn");
  press({{"try", "water"}});
  tick(5);
  EXPECT_TRUE(page->hidden("popTimer"));
  EXPECT_EQ(page->text("popTimer"), "17s");  // hidden, and no longer counting
}

TEST_P(StageTest, PerfectWeekPartiesWithoutSnoozeSkipOrFocusLink) {
  start();
  engine->popups().show("week", false);
  EXPECT_EQ(page->drawing("popChar"), "party/pop");
  EXPECT_TRUE(page->hidden("snoozeBtn"));
  EXPECT_TRUE(page->hidden("skipBtn"));
  EXPECT_TRUE(page->hidden("focusLink"));
  EXPECT_EQ(page->attr("stage", "data-preview"), "");
  ASSERT_EQ(page->confetti().size(), 1u);
  EXPECT_EQ(page->confetti()[0]["stars"], 48);
  EXPECT_EQ(page->confetti()[0]["colours"],
            Json::array({"#ef4b3c", "#2f8fe0", "#7a5bd6", "#e9a400"}));
  EXPECT_EQ(page->text("doneBtn"), weekRecord().doneLabel);
}

TEST_P(StageTest, EndOfFocusListsWhatWasMissedAsPlainText) {
  start({{"memos",
          {{{"id", "1"},
            {"text", "<i>Call</i> Bob"},
            {"mode", "weekly"},
            {"days", {0, 1, 2, 3, 4, 5, 6}},
            {"times", {"10:01"}}}}}});
  toggle("focusOn", true);
  tick(70);
  toggle("focusOn", false);
  EXPECT_EQ(page->drawing("popChar"), "group/pop");
  EXPECT_EQ(page->childTexts("popList"),
            (std::vector<std::string>{"While you focused: Memo: <i>Call</i> Bob"}));
  EXPECT_FALSE(page->hidden("popList"));
  EXPECT_TRUE(page->hidden("focusLink"));
  EXPECT_EQ(page->text("snoozeBtn"), welcomeRecord().snoozeLabel);
  click("doneBtn");

  toggle("focusOn", true);
  toggle("focusOn", false);  // nothing missed this time
  EXPECT_TRUE(page->hidden("popList"));
}

TEST_P(StageTest, TargetReachedShowsForThreeSecondsAndIgnoresAnswers) {
  start({{"streak", {{"cur", 9}, {"best", 9}, {"day", "2024-3-5"}}},
         {"b", {{"water", {{"next", clock.now() + 1000}}}}}});
  tick();
  ASSERT_EQ(page->text("popTitle"), "Sip sip!");
  click("doneBtn");
  EXPECT_EQ(page->text("popTitle"), "Target reached!");
  EXPECT_EQ(page->text("popText"), "10 happy buddies in a row. You hit your target. Brilliant!");
  EXPECT_EQ(page->drawing("popChar"), "party/pop");
  for (const char* id : {"popList", "popTimer", "startBtn", "skipBtn", "focusLink"})
    EXPECT_TRUE(page->hidden(id)) << id;
  EXPECT_FALSE(page->hidden("snoozeBtn"));
  click("doneBtn");
  click("snoozeBtn");
  send({{"t", "key"}, {"key", "Escape"}});
  tick(3);
  EXPECT_FALSE(page->hidden("stage"));
  // The answer is counted (and saved) at once; the celebration only holds
  // the stage.
  EXPECT_EQ(page->text("streakNow"), "10");
  EXPECT_EQ(page->text("streakGoal"), "Target of 10 reached!");
  tick();
  EXPECT_TRUE(page->hidden("stage"));
  EXPECT_EQ(page->text("streakNow"), "10");
}

// The window hidden long enough loses its page; a pop-up brings a new page,
// which on "ready" gets the whole view: the card. The host chimes at once.
TEST_P(StageTest, APopupWhileThePageIsGoneComesWithTheNextPage) {
  start({{"b", {{"water", {{"next", clock.now() + 2000}}}}}});
  send({{"t", "visible"}, {"value", false}});
  page = newPage();  // the old page is gone
  tick(3);
  EXPECT_EQ(page->resets(), 0);  // nothing is sent while there is no page
  EXPECT_EQ(chimes, 1);
  send({{"t", "ready"}});
  EXPECT_EQ(page->resets(), 1);
  EXPECT_FALSE(page->hidden("stage"));
  EXPECT_EQ(page->drawing("popChar"), "water/pop");
  EXPECT_EQ(chimes, 1);
}

TEST_P(StageTest, SoundOffMeansNoChimeAnywhere) {
  start({{"sound", false}});
  press({{"try", "eyes"}});
  click("startBtn");
  tick(21);
  EXPECT_EQ(page->text("popTimer"), "Lovely!");
  EXPECT_EQ(chimes, 0);
  toggle("soundOn", true);  // turning it on plays one
  EXPECT_EQ(chimes, 1);
}

TEST_P(StageTest, EscapeSnoozesTheShownPopup) {
  start({{"b", {{"water", {{"next", clock.now() + 1000}}}}}});
  tick();
  ASSERT_FALSE(page->hidden("stage"));
  send({{"t", "key"}, {"key", "Escape"}});
  EXPECT_TRUE(page->hidden("stage"));
  EXPECT_EQ(engine->S().b.at("water").next, clock.now() + kSnooze);
}

TEST_P(StageTest, FocusLinkStartsFocusAndCloses) {
  start();
  press({{"try", "water"}});
  click("focusLink");
  EXPECT_TRUE(page->hidden("stage"));
  EXPECT_TRUE(page->hasClass("focusCard", "on"));
  EXPECT_TRUE(page->checked("focusOn"));
}

INSTANTIATE_TEST_SUITE_P(Locales, StageTest, ::testing::ValuesIn(kSettings), settingName);

}  // namespace
}  // namespace sm::test
