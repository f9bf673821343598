// The welcome tour: its six steps, the seen flag, and step 3 and 4 working
// through the settings controls and the alerts state.
#include "render_fixture.h"

namespace sm::test {
namespace {

using TourTest = RenderTest;

// Walks the whole tour once: setUser fills the header before openTourIfNew checks the seen flag,
// the first step has no Back and puts focus on Next, and Start on the last step closes the tour
// and records the user as seen.
TEST_P(TourTest, FirstSignInOpensTheTourWhichStartClosesForGood) {
  start();
  controller->setUser("u1", "ann@example.com");
  EXPECT_EQ(page->text("whoami"), "ann@example.com");
  controller->openTourIfNew();
  EXPECT_FALSE(page->hidden("tour"));
  EXPECT_TRUE(page->hasClass("body", "touring"));
  EXPECT_EQ(page->text("tourNext"), "Let’s go");
  EXPECT_TRUE(page->hidden("tourBack"));
  EXPECT_FALSE(page->hidden("tourSkip"));
  EXPECT_EQ(page->focused(), "tourNext");
  EXPECT_EQ(page->drawing("tchar-0"), "stretch/tour");
  EXPECT_EQ(page->drawing("tchar-3"), "posture/tour");

  // Steps 2 to 6 in the order Next reaches them, each with the label Next should carry there and
  // the heading expected in tourBody.
  struct {
    int step;
    const char* next;
    const char* heading;
  } steps[] = {{2, "Next", "Meet the buddies"},
               {3, "Next", "When do you work?"},
               {4, "Next", "Turn on alerts"},
               {5, "Next", "Keep them close"},
               {6, "Start", "You're all set!"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    click("tourNext");
    EXPECT_EQ(page->text("tourNext"), s.next);
    EXPECT_FALSE(page->hidden("tourBack"));
    // On step 6 the heading is the body's second child; on every other step it is the first.
    const auto heading = page->children("tourBody")[s.step == 6 ? 1 : 0];
    EXPECT_EQ(heading["text"], s.heading);
    EXPECT_EQ(heading["tag"], "h2") << "a heading to a screen reader";
    auto dots = page->children("tourDots");
    ASSERT_EQ(dots.size(), 6u);
    // Exactly one dot carries class "on", the one whose index plus one is the current step; on
    // step 4, for example, only dots[3] is on.
    for (int d = 0; d < 6; ++d) EXPECT_EQ(dots[d]["cls"] == "on", d + 1 == s.step);
  }
  // Skip is gone on the last step, so Start is the only way out there besides Escape.
  EXPECT_TRUE(page->hidden("tourSkip"));
  EXPECT_EQ(page->drawing("tchar-13"), "posture/tour");
  click("tourNext");
  EXPECT_TRUE(page->hidden("tour"));
  EXPECT_FALSE(page->hasClass("body", "touring"));
  // The id given to setUser, not the address, is what is recorded, and it is recorded once.
  EXPECT_EQ(tourFlags.seenUsers, (std::vector<std::string>{"u1"}));

  // With u1 already seen, openTourIfNew leaves the tour hidden, while tourBtn still reopens it
  // from step 1.
  controller->openTourIfNew();  // the next sign-in on this device
  EXPECT_TRUE(page->hidden("tour"));
  click("tourBtn");  // "Show the tour" in Settings
  EXPECT_FALSE(page->hidden("tour"));
  EXPECT_EQ(controller->tour().step(), 1);
}

// Each round clears the seen list and starts afresh so it checks only its own Skip; reaching step
// n takes n minus 1 clicks on Next, so step 3 takes two.
TEST_P(TourTest, SkipOnAnyStepBeforeTheLastMarksItSeen) {
  for (int step = 1; step <= 5; ++step) {
    SCOPED_TRACE(step);
    tourFlags.seenUsers.clear();
    start();
    controller->setUser("u1", "");
    controller->openTour();
    for (int i = 1; i < step; ++i) click("tourNext");
    click("tourSkip");
    EXPECT_TRUE(page->hidden("tour"));
    EXPECT_EQ(tourFlags.seenUsers, (std::vector<std::string>{"u1"}));
  }
}

// Escape leaves the tour as Skip does, but answers a pop-up over it first;
// the keyboard goes back to the button the tour is opened from.
TEST_P(TourTest, EscapeClosesTheTourAfterAnyPopUpOverIt) {
  start();
  controller->setUser("u1", "");
  controller->openTour();
  click("tourNext");
  press({{"try", "water"}});
  ASSERT_FALSE(page->hidden("stage"));
  // The first Escape closes only the stage on top, so the tour stays open underneath.
  send({{"t", "key"}, {"key", "Escape"}});
  EXPECT_TRUE(page->hidden("stage"));
  EXPECT_FALSE(page->hidden("tour")) << "one Escape, one layer";
  send({{"t", "key"}, {"key", "Escape"}});
  EXPECT_TRUE(page->hidden("tour"));
  EXPECT_EQ(tourFlags.seenUsers, (std::vector<std::string>{"u1"}));
  // The tour was opened by openTour here, so focus returns to settingsBtn; opened from tourBtn, it
  // returns to tourBtn instead.
  EXPECT_EQ(page->focused(), "settingsBtn");

  click("settingsBtn");
  click("tourBtn");
  send({{"t", "key"}, {"key", "Escape"}});
  EXPECT_TRUE(page->hidden("tour"));
  EXPECT_EQ(page->focused(), "tourBtn");
}

TEST_P(TourTest, BuddyListAndAnswersStepReadAsWritten) {
  start();
  controller->openTour();
  click("tourNext");
  auto body = page->children("tourBody");
  // Only the first 28 characters are compared, which is exactly the length of the expected
  // sentence, so whatever follows it in that text is ignored.
  EXPECT_EQ(page->childTexts("tourBody")[1].substr(0, 28), "Tilly reminds you to stretch");
  // Penny's line is split over two text nodes, so their texts are joined before comparing.
  const Json& penny = body[1]["kids"][3]["kids"][1]["kids"];
  EXPECT_EQ(penny[0]["text"].get<std::string>() + penny[1]["text"].get<std::string>(),
            "Penny checks you're sitting up tall");
  EXPECT_EQ(body[1]["kids"][5]["kids"][0]["attrs"]["--c"], "#f28c28");
  EXPECT_EQ(page->childTexts("tourBody")[2],
            "When a buddy pops up, press Done! to grow your streak, Skip if not now, or Snooze "
            "for 5 minutes.");
}

// Working hours start switched off, so the checks below show that editing the tour's field also
// switches them on.
TEST_P(TourTest, StepThreeWorksTheSettingsWorkingHours) {
  start({{"work", {{"on", false}}}});
  controller->openTour();
  click("tourNext");
  click("tourNext");
  EXPECT_EQ(page->value("tStart"), "09:00");
  EXPECT_EQ(page->value("tEnd"), "17:30");
  EXPECT_EQ(page->attr("tday-1", "aria-pressed"), "true");
  EXPECT_EQ(page->attr("tday-6", "aria-pressed"), "false");

  // A time typed into the tour goes to the Settings field workStart, ticks workOn and reaches the
  // engine, and workNote then names the end time in the current locale.
  type("tStart", "08:00");
  EXPECT_EQ(page->value("workStart"), "08:00");
  EXPECT_TRUE(page->checked("workOn"));
  EXPECT_TRUE(engine->S().work.on);
  EXPECT_EQ(engine->S().work.start, "08:00");
  EXPECT_EQ(page->text("workNote"), "Working now. Reminders stop at " +
                                        t(local(2024, 3, 5, 17, 30)) +
                                        " and start fresh next time, with no backlog.");

  // A tour day button toggles the same day in Settings, and pressing it twice returns both to
  // unpressed.
  press({{"tday", "6"}});
  EXPECT_EQ(page->attr("wday-6", "aria-pressed"), "true");
  EXPECT_EQ(page->attr("tday-6", "aria-pressed"), "true");
  press({{"tday", "6"}});
  EXPECT_EQ(page->attr("wday-6", "aria-pressed"), "false");
  EXPECT_EQ(page->attr("tday-6", "aria-pressed"), "false");

  // An emptied time is refused by the engine but still shows in Settings,
  // and coming back to the step shows what the settings fields hold.
  type("tEnd", "");
  // The engine keeps its old end time, yet the Settings field shows the emptied value the user
  // typed.
  EXPECT_EQ(engine->S().work.end, "17:30");
  EXPECT_EQ(page->value("workEnd"), "");
  // Leaving the step and coming back refills tStart and tEnd from the Settings fields, not from
  // the engine, so tEnd stays empty.
  click("tourNext");
  click("tourBack");
  EXPECT_EQ(page->value("tStart"), "08:00");
  EXPECT_EQ(page->value("tEnd"), "");
}

TEST_P(TourTest, AlertsStepOffersTheButtonOnlyWhileUndecided) {
  // The fake alerts state says alerts are already decided, so step 4 should show the state text
  // with no button.
  alerts.undecided = false;
  alerts.state = "Alerts are on.";
  start();
  controller->openTour();
  // Three clicks on Next reach step 4.
  for (int i = 0; i < 3; ++i) click("tourNext");
  EXPECT_EQ(page->text("tAlertText"), "Alerts are on.");
  EXPECT_FALSE(page->has("tAlertBtn"));

  alerts.undecided = true;
  alerts.state = "Alerts are not set up yet.";
  // Back then Next redraws step 4 from the fake state, which is now undecided.
  click("tourBack");
  click("tourNext");
  ASSERT_TRUE(page->has("tAlertBtn"));
  click("tAlertBtn");
  EXPECT_EQ(alerts.requests, 1);
  alerts.undecided = false;
  alerts.state = "Alerts are on.";
  // alertsChanged pushes the new state to both the tour step and Settings, where alertsBtn hides
  // as well.
  controller->alertsChanged();  // the answer arrives
  EXPECT_EQ(page->text("tAlertText"), "Alerts are on.");
  EXPECT_FALSE(page->has("tAlertBtn"));
  EXPECT_EQ(page->text("alertsText"), "Alerts are on.");
  EXPECT_TRUE(page->hidden("alertsBtn"));
}

// Each test runs once per entry in kSettings and is named by settingName.
INSTANTIATE_TEST_SUITE_P(Locales, TourTest, ::testing::ValuesIn(kSettings), settingName);

}  // namespace
}  // namespace sm::test
