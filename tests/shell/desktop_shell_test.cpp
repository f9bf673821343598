// The engine's ShellBridge on the desktop: compact pop-up placement and its
// undoing, the tray update queue and menu, login start's first run, alerts.

#include "shell/desktop_shell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell_fakes.h"
#include "sim/fake_time.h"

namespace sm::shell {
namespace {

using test::FakeAlerts;
using test::FakeAutostart;
using test::FakeNotifier;
using test::FakeTray;
using test::FakeWindow;
using test::InlineBackground;
using test::MemoryKeyValueStore;
using test::RecordingPage;

class DesktopShellTest : public ::testing::Test {
 protected:
  sim::FakeClock clock{1'700'000'000'000};
  sim::FakeLoop loop{clock};
  FakeWindow window;
  FakeTray tray;
  FakeNotifier notifier;
  FakeAlerts alerts;
  FakeAutostart autostart;
  MemoryKeyValueStore device;
  RecordingPage page;
  InlineBackground background;
  int quits = 0;
  // The engine as the shell sees it.
  struct Engine : EngineLink {
    bool front_ = false;
    bool showing = true;
    std::vector<std::string> actions;
    bool front() const override { return front_; }
    bool popupShowing() const override { return showing; }
    void trayAction(const std::string& a) override { actions.push_back(a); }
  } engine;
  bool& front = engine.front_;
  std::unique_ptr<DesktopShell> shell;

  void SetUp() override { makeShell(); }

  void makeShell() {
    shell = std::make_unique<DesktopShell>(DesktopShellDeps{window, tray, notifier, alerts,
                                                            autostart, device, page, loop,
                                                            background, [this] { ++quits; }});
  }

  int callsTo(const std::string& name) const {
    return static_cast<int>(std::count(window.calls.begin(), window.calls.end(), name));
  }

  static TrayModel model(const std::string& toolTip = "Next: Drink water at 10:30") {
    TrayModel m;
    m.title = "Gulp 5m";
    m.toolTip = toolTip;
    m.items = {{"Show Shelf Mates", std::nullopt, "show"},
               {"separator", std::nullopt, ""},
               {"Gulp: Drink water", true, "toggle:water"},
               {"Pause for 1 hour", std::nullopt, "pauseHour"}};
    return m;
  }
};

// --- compact pop-up window

TEST_F(DesktopShellTest, PopUpPlacesTheCardWindowAtTheTopRightOfTheWorkArea) {
  // A scale-2 monitor whose work area is 2880 physical pixels wide from 0.
  shell->cardHeightChanged(500.4);
  shell->popUp();
  EXPECT_TRUE(page.hasClass("body", "compact"));
  EXPECT_TRUE(window.onTop);
  // At its place and size before it shows: it never maps where the
  // ordinary window was.
  EXPECT_EQ(window.logicalSize, (Size{372, 521}));
  EXPECT_EQ(window.position, (Point{2104, 50 + 32}));
  const auto at = [&](const std::string& name) {
    return std::find(window.calls.begin(), window.calls.end(), name) - window.calls.begin();
  };
  EXPECT_LT(at("position"), at("show"));

  loop.advance(60);
  EXPECT_EQ(window.logicalSize, (Size{372, 521}));
  EXPECT_EQ(window.position, (Point{2104, 50 + 32}));
  EXPECT_EQ(callsTo("focus"), 0);  // a pop-up never takes the focus

  loop.advance(2000);
  EXPECT_EQ(callsTo("logicalSize"), 4);  // and again after 60, 300 and 800 ms
}

TEST_F(DesktopShellTest, EachRoundMeasuresTheCardAgainUpToTheMaximumHeight) {
  shell->cardHeightChanged(300);
  shell->popUp();
  loop.advance(60);
  EXPECT_EQ(window.logicalSize.height, 320);
  shell->cardHeightChanged(900);
  loop.advance(300);
  EXPECT_EQ(window.logicalSize.height, 760);
}

TEST_F(DesktopShellTest, RestoreReturnsToTheSavedGeometryAndHidesAWindowThatWasHidden) {
  for (const bool wasVisible : {false, true}) {
    SCOPED_TRACE(wasVisible ? "was visible" : "was hidden");
    window = FakeWindow{};
    window.isVisible = wasVisible;
    makeShell();
    shell->cardHeightChanged(400);
    shell->popUp();
    EXPECT_TRUE(window.isVisible);
    loop.advance(2000);

    shell->restore();
    EXPECT_FALSE(page.hasClass("body", "compact"));
    EXPECT_EQ(window.size, (Size{920, 1560}));
    EXPECT_EQ(window.position, (Point{100, 50}));
    EXPECT_EQ(window.isVisible, wasVisible);
    EXPECT_FALSE(window.onTop);  // back to the user's choice
  }
}

TEST_F(DesktopShellTest, RestoreKeepsTheWindowOnTopWhenTheUserChoseSo) {
  front = true;
  shell->init(engine);
  shell->popUp();
  shell->restore();
  EXPECT_TRUE(window.onTop);
}

TEST_F(DesktopShellTest, AMinimisedWindowCountsAsHiddenForTheRun) {
  window.isMinimised = true;
  shell->popUp();
  EXPECT_FALSE(window.isMinimised);
  // Withdrawn before it shows: a desktop that will not un-minimise a window
  // unasked (mutter) still maps it anew.
  EXPECT_EQ(window.calls.back(), "show");
  EXPECT_EQ(callsTo("hide"), 1);
  shell->restore();
  EXPECT_FALSE(window.isVisible);
}

TEST_F(DesktopShellTest, WithoutATrayOnTheDesktopTheWindowIsMinimisedNeverHidden) {
  // Hidden, it could only come back through the tray, which nobody sees.
  tray.shown = false;
  shell->hidePressed();
  EXPECT_TRUE(window.isVisible);
  EXPECT_TRUE(window.isMinimised);

  shell->popUp();
  EXPECT_FALSE(window.isMinimised);
  shell->restore();
  EXPECT_TRUE(window.isVisible);
  EXPECT_TRUE(window.isMinimised);

  window.isVisible = false;  // started in the background
  shell->popUp();
  shell->restore();
  EXPECT_TRUE(window.isVisible);
  EXPECT_TRUE(window.isMinimised);
}

TEST_F(DesktopShellTest, ThePersonIsToldOnceWhyHideOnlyMinimises) {
  shell->hidePressed();  // a tray to come back from: nothing to explain
  EXPECT_TRUE(notifier.sent.empty());

  tray.shown = false;
  shell->hidePressed();
  shell->popUp();  // a pop-up putting it back minimised says nothing either
  shell->restore();
  shell->hidePressed();
  const std::vector<std::pair<std::string, std::string>> told = {{kMinimisedTitle, kMinimisedBody}};
  EXPECT_EQ(notifier.sent, told);
}

TEST_F(DesktopShellTest, TheNoteBesideHideFollowsTheTray) {
  shell->init(engine);
  EXPECT_EQ(page.texts.at("hideNote"), kHideNoteWithTray);
  tray.shown = false;  // the tray host went away
  shell->setTray(model());
  EXPECT_EQ(page.texts.at("hideNote"), kHideNoteWithoutTray);
  tray.shown = true;
  shell->hidePressed();
  EXPECT_EQ(page.texts.at("hideNote"), kHideNoteWithTray);
}

TEST_F(DesktopShellTest, APlacementRoundNeverUndoesARestore) {
  shell->cardHeightChanged(400);
  shell->popUp();
  loop.advance(30);
  shell->restore();  // answered within 60 ms: no round at all
  loop.advance(2000);
  EXPECT_EQ(callsTo("logicalSize"), 1);  // only the placement before it showed
  EXPECT_EQ(window.position, (Point{100, 50}));

  shell->popUp();
  loop.advance(100);  // the first round has run
  shell->restore();
  loop.advance(2000);
  EXPECT_EQ(callsTo("logicalSize"), 3);
  EXPECT_EQ(window.position, (Point{100, 50}));
  EXPECT_EQ(window.size, (Size{920, 1560}));
}

TEST_F(DesktopShellTest, RoundsStopWhenNoPopUpIsCurrent) {
  bool& current = engine.showing;
  shell->init(engine);
  shell->cardHeightChanged(400);
  shell->popUp();
  loop.advance(60);
  current = false;
  loop.advance(2000);
  EXPECT_EQ(callsTo("logicalSize"), 2);
}

TEST_F(DesktopShellTest, AFurtherPopUpInTheRunKeepsTheFirstSavedGeometry) {
  shell->cardHeightChanged(400);
  shell->popUp();
  loop.advance(2000);
  shell->popUp();  // the next queued pop-up, window already compact
  loop.advance(2000);
  shell->restore();
  EXPECT_EQ(window.position, (Point{100, 50}));
  EXPECT_EQ(window.size, (Size{920, 1560}));
}

TEST_F(DesktopShellTest, UnreadableGeometryPutsTheWindowBackHomeAfterwards) {
  // A pop-up right after a start, before the window has said where it is:
  // afterwards it is never left at the card's size.
  window.isVisible = false;
  window.broken = true;
  shell->popUp();
  window.broken = false;
  loop.advance(2000);
  shell->restore();
  EXPECT_EQ(window.size, (Size{920, 1560}));
  EXPECT_EQ(window.position, (Point{0, 0}));
  EXPECT_EQ(callsTo("hide"), 0);

  // Known again, the next run goes back to where the window is.
  window.position = {7, 8};
  shell->popUp();
  loop.advance(2000);
  shell->restore();
  EXPECT_EQ(window.position, (Point{7, 8}));
  EXPECT_EQ(callsTo("home"), 1);
}

TEST_F(DesktopShellTest, WithoutAMonitorOnlyTheSizeChanges) {
  window.monitor.reset();
  shell->cardHeightChanged(400);
  shell->popUp();
  loop.advance(60);
  EXPECT_EQ(window.logicalSize, (Size{372, 420}));
  EXPECT_EQ(window.position, (Point{100, 50}));
}

TEST_F(DesktopShellTest, TheWindowIsCompactBeforeItShowsAndOrdinaryBeforeItIsPutBack) {
  // A desktop that gives the card a surface of its own must have it before the
  // window maps, and the saved geometry belongs to the ordinary window.
  shell->popUp();
  EXPECT_TRUE(window.compact);
  const auto at = [&](const std::string& name) {
    return std::find(window.calls.begin(), window.calls.end(), name) - window.calls.begin();
  };
  EXPECT_LT(at("compact"), at("show"));
  window.calls.clear();
  shell->restore();
  EXPECT_FALSE(window.compact);
  EXPECT_LT(at("compact"), at("physicalSize"));
}

TEST_F(DesktopShellTest, ACardHeightThatArrivesLateStillPlacesTheWindow) {
  // A window process started for the pop-up: its page measures the card only
  // after every round has run.
  shell->popUp();
  loop.advance(2000);
  EXPECT_EQ(window.logicalSize, (Size{372, 540}));  // the height of a plain card meanwhile
  shell->cardHeightChanged(400);
  EXPECT_EQ(window.logicalSize, (Size{372, 420}));
  EXPECT_EQ(window.position, (Point{2104, 50 + 32}));

  shell->restore();
  shell->cardHeightChanged(300);  // the stage measuring itself as it closes
  EXPECT_EQ(window.position, (Point{100, 50}));
  EXPECT_EQ(window.size, (Size{920, 1560}));
}

TEST_F(DesktopShellTest, TheCardGoesToTheMonitorWhereThePersonWorks) {
  window.working = MonitorInfo{1.0, {1920, 0, 1920, 1080}};
  shell->cardHeightChanged(400);
  shell->popUp();
  loop.advance(60);
  EXPECT_EQ(window.position, (Point{1920 + 1920 - 388, 16}));
}

TEST_F(DesktopShellTest, PageHiddenWhileTheWindowIsHiddenOrMinimised) {
  EXPECT_FALSE(shell->pageHidden());
  window.isMinimised = true;
  EXPECT_TRUE(shell->pageHidden());
  window.isMinimised = false;
  window.isVisible = false;
  EXPECT_TRUE(shell->pageHidden());
}

// --- tray

TEST_F(DesktopShellTest, TheFirstTrayUpdateCreatesTheIconWithTheModelAndTheShellsOwnItems) {
  shell->setTray(model());
  ASSERT_TRUE(tray.exists("shelf-mates"));
  const auto& icon = tray.icons.at("shelf-mates");
  EXPECT_TRUE(icon.spec.menuOnLeftClick);
  EXPECT_EQ(icon.toolTip, "Next: Drink water at 10:30");
  EXPECT_EQ(tray.menuText("shelf-mates"),
            (std::vector<std::string>{"Show Shelf Mates", "---", "[x] Gulp: Drink water",
                                      "Pause for 1 hour", "---", "[ ] Open when I log in",
                                      "Quit Shelf Mates"}));
}

TEST_F(DesktopShellTest, LaterUpdatesReplaceMenuAndTooltipOfTheOneIcon) {
  shell->setTray(model());
  shell->setTray(model("All reminders are off"));
  EXPECT_EQ(tray.creates, 1);
  EXPECT_EQ(tray.menuUpdates, 1);
  EXPECT_EQ(tray.icons.at("shelf-mates").toolTip, "All reminders are off");
}

// A refresh that finds nothing new leaves the icon alone; anything that may
// have changed what it shows (a click flips a check item by itself, a storage
// note) draws it again.
TEST_F(DesktopShellTest, UnchangedTrayUpdatesAreNotSentButClicksAndNotesRedraw) {
  shell->setTray(model());
  shell->setTray(model());
  EXPECT_EQ(tray.menuUpdates, 0);
  tray.choose("shelf-mates", "Gulp: Drink water");
  shell->setTray(model());
  EXPECT_EQ(tray.menuUpdates, 1);
  shell->setStorageNote("Saved on this computer only");
  EXPECT_EQ(tray.menuUpdates, 2);
  EXPECT_EQ(tray.icons.at("shelf-mates").toolTip,
            "Next: Drink water at 10:30\nSaved on this computer only");
  shell->setTray(model());
  EXPECT_EQ(tray.menuUpdates, 2);
}

TEST_F(DesktopShellTest, AFailedTrayUpdateDoesNotStopTheNextOne) {
  tray.failNext = 1;
  shell->setTray(model());
  EXPECT_FALSE(tray.exists("shelf-mates"));
  shell->setTray(model());
  EXPECT_TRUE(tray.exists("shelf-mates"));
}

TEST_F(DesktopShellTest, OpeningANotificationBringsTheWindowForwardWithItsToken) {
  window.isVisible = false;
  window.isMinimised = true;
  ASSERT_TRUE(notifier.open);
  notifier.open("token-1");
  EXPECT_TRUE(window.isVisible);
  EXPECT_FALSE(window.isMinimised);
  EXPECT_EQ(window.lastToken, "token-1");
  shell.reset();
  EXPECT_FALSE(notifier.open);  // a later session's shell answers, not this one
}

// A pop-up's notification carries its answers as buttons, pressed through
// to the session; other notifications carry none.
TEST_F(DesktopShellTest, PopUpNotificationsCarryTheirAnswersAsButtons) {
  std::vector<std::string> pressed;
  shell->setPopupButtons(
      [] {
        return std::vector<NotificationButton>{{"done:water", "Done!"},
                                               {"snooze:water", "Snooze 5 min"}};
      },
      [&](const std::string& id) { pressed.push_back(id); });
  shell->notify("Gulp says: Sip sip!", "A few sips.");
  ASSERT_EQ(notifier.buttons.size(), 1u);
  EXPECT_EQ(notifier.buttons[0], (std::vector<NotificationButton>{
                                     {"done:water", "Done!"}, {"snooze:water", "Snooze 5 min"}}));
  notifier.button("snooze:water");
  EXPECT_EQ(pressed, std::vector<std::string>{"snooze:water"});

  tray.shown = false;
  shell->hidePressed();  // told once that it only minimises
  ASSERT_EQ(notifier.buttons.size(), 2u);
  EXPECT_TRUE(notifier.buttons[1].empty());
}

// An outdated program says so once, and both the notification's button and
// the tray item restart it.
TEST_F(DesktopShellTest, AnOutdatedProgramOffersARestartOnce) {
  int restarts = 0;
  shell->setTray(model());
  shell->offerRestart([&] { ++restarts; });
  shell->offerRestart([&] { ++restarts; });
  ASSERT_EQ(notifier.sent.size(), 1u);
  EXPECT_EQ(notifier.sent[0].first, "Shelf Mates was updated: restart it");
  EXPECT_EQ(notifier.buttons[0], (std::vector<NotificationButton>{{"restart", "Restart"}}));
  const auto menu = tray.menuText("shelf-mates");
  EXPECT_EQ(std::vector<std::string>(menu.end() - 2, menu.end()),
            (std::vector<std::string>{"Restart Shelf Mates", "Quit Shelf Mates"}));
  notifier.button("restart");
  tray.choose("shelf-mates", "Restart Shelf Mates");
  EXPECT_EQ(restarts, 2);
}

TEST_F(DesktopShellTest, TrayItemsRunTheirActions) {
  const std::vector<std::string>& actions = engine.actions;
  shell->init(engine);
  shell->setTray(model());
  window.isVisible = false;
  window.isMinimised = true;
  tray.token = "tray-token";

  tray.choose("shelf-mates", "Show Shelf Mates");
  EXPECT_TRUE(window.isVisible);
  EXPECT_FALSE(window.isMinimised);
  EXPECT_EQ(callsTo("focus"), 1);
  EXPECT_EQ(window.lastToken, "tray-token");

  tray.choose("shelf-mates", "Gulp: Drink water");
  tray.choose("shelf-mates", "Pause for 1 hour");
  EXPECT_EQ(actions, (std::vector<std::string>{"toggle:water", "pauseHour"}));

  tray.choose("shelf-mates", "Quit Shelf Mates");
  EXPECT_EQ(quits, 1);
}

TEST_F(DesktopShellTest, OpenWhenILogInTogglesLoginStartAndShowsTheRealState) {
  shell->setTray(model());
  tray.choose("shelf-mates", "Open when I log in");
  EXPECT_TRUE(autostart.enabled);
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[x] Open when I log in");

  autostart.failing = true;  // the check mark keeps the last known state
  tray.choose("shelf-mates", "Open when I log in");
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[x] Open when I log in");

  autostart.failing = false;
  tray.choose("shelf-mates", "Open when I log in");
  EXPECT_FALSE(autostart.enabled);
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[ ] Open when I log in");
}

// --- init

TEST_F(DesktopShellTest, InitTurnsThePageIntoTheFramelessPanel) {
  front = true;
  shell->init(engine);
  EXPECT_TRUE(page.hasClass("body", "fl"));
  EXPECT_FALSE(page.hiddenById.at("titlebar"));
  EXPECT_FALSE(page.hiddenById.at("frontRow"));
  EXPECT_EQ(page.texts.at("frontNote"),
            "The Shelf Mates window stays above your other windows, so pop-ups are never "
            "hidden.");
  EXPECT_TRUE(page.checkedById.at("frontOn"));
  EXPECT_TRUE(window.onTop);
  EXPECT_TRUE(window.allWorkspaces);
  EXPECT_FALSE(page.hiddenById.count("loginRow")) << "an installed program starts at login";
}

TEST_F(DesktopShellTest, FrontNoteFollowsTheSwitch) {
  front = false;
  shell->init(engine);
  const std::string off = page.texts.at("frontNote");
  EXPECT_EQ(off.find("stays above"), std::string::npos) << off;
  shell->setOnTop(true);
  EXPECT_NE(page.texts.at("frontNote").find("stays above"), std::string::npos);
  shell->setOnTop(false);
  EXPECT_EQ(page.texts.at("frontNote"), off);
}

TEST_F(DesktopShellTest, WhereTheDesktopCannotKeepTheWindowAboveTheNoteSaysSo) {
  window.canKeepAbove = false;
  shell->init(engine);
  EXPECT_EQ(page.texts.at("frontNote"),
            "This desktop can’t keep the Shelf Mates window above your other windows, so a "
            "pop-up may stay behind them. The notification still comes.");
}

TEST_F(DesktopShellTest, WhereNoNotificationServiceComesUpTheNoteDoesNotPromiseOne) {
  // The bus knows a service by name that cannot start here (weston).
  window.canKeepAbove = false;
  alerts.startedAnswers = false;
  shell->init(engine);
  EXPECT_EQ(page.texts.at("frontNote"),
            "This desktop can’t keep the Shelf Mates window above your other windows, so a "
            "pop-up may stay behind them.");
  EXPECT_EQ(shell->alertStateText(),
            "No notification service answers on this desktop, so alerts can’t show.");
}

TEST_F(DesktopShellTest, ACardsNotificationOnlyWhereTheCardMayNotBeSeenAndOnlyWhileItShows) {
  struct Case {
    const char* desktop;
    bool keepsAbove;
    std::size_t sent;
  };
  for (const Case c :
       {Case{"the card kept in front", true, 0}, Case{"no way to keep it", false, 1}}) {
    SCOPED_TRACE(c.desktop);
    notifier = FakeNotifier{};
    window = FakeWindow{};
    window.canKeepAbove = c.keepsAbove;
    makeShell();
    shell->init(engine);
    engine.showing = true;
    shell->notify("Tilly says: Stretch!", "Up you get.");
    shell->popUp();
    EXPECT_EQ(notifier.sent.size(), c.sent);
    engine.showing = false;
    shell->restore();  // answered or closed
    EXPECT_EQ(notifier.shown, 0);
    // Not about a card (why Hide minimises): sent on any desktop.
    shell->notify(kMinimisedTitle, kMinimisedBody);
    EXPECT_EQ(notifier.sent.size(), c.sent + 1);
  }
}

TEST_F(DesktopShellTest, LoginStartIsEnabledOnceOnTheFirstRunOfADevice) {
  struct Case {
    const char* name;
    bool keySet;
    bool enabledBefore;
    bool enabledAfter;
  };
  for (const Case& c :
       {Case{.name = "first run", .keySet = false, .enabledBefore = false, .enabledAfter = true},
        Case{.name = "user switched it off",
        .keySet = true,
        .enabledBefore = false,
        .enabledAfter = false},
        Case{.name = "already on", .keySet = true, .enabledBefore = true, .enabledAfter = true}}) {
    SCOPED_TRACE(c.name);
    device.values.clear();
    if (c.keySet) device.values["shelf-mates-autostart-set"] = "1";
    autostart.enabled = c.enabledBefore;
    tray = FakeTray{};
    makeShell();
    shell->setTray(model());  // a model that arrived before the autostart state
    shell->init(engine);
    EXPECT_EQ(autostart.enabled, c.enabledAfter);
    EXPECT_EQ(device.values["shelf-mates-autostart-set"], "1");
    EXPECT_EQ(tray.menuText("shelf-mates")[5],
              std::string(c.enabledAfter ? "[x]" : "[ ]") + " Open when I log in");
  }
}

// Login start that opens another copy is off, Settings says how to fix it,
// and ticking the tray item fixes it.
TEST_F(DesktopShellTest, LoginStartOfAnotherCopyIsOffWithAWayToFixIt) {
  device.values["shelf-mates-autostart-set"] = "1";
  autostart.isStale = true;
  shell->setTray(model());
  shell->init(engine);
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[ ] Open when I log in");
  EXPECT_EQ(page.texts["loginNote"], kStaleLoginStartNote);
  EXPECT_FALSE(page.hiddenById["loginRow"]);
  tray.choose("shelf-mates", "Open when I log in");
  EXPECT_TRUE(autostart.enabled);
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[x] Open when I log in");
  EXPECT_TRUE(page.hiddenById["loginRow"]);
}

TEST_F(DesktopShellTest, ADevelopmentBuildNeverStartsAtLoginAndSaysSo) {
  platform::NoAutostart none;
  auto dev = std::make_unique<DesktopShell>(DesktopShellDeps{
      window, tray, notifier, alerts, none, device, page, loop, background, [this] { ++quits; }});
  dev->setTray(model());
  dev->init(engine);
  EXPECT_FALSE(device.values.count("shelf-mates-autostart-set")) << "tried again once installed";
  EXPECT_FALSE(page.hiddenById.at("loginRow"));
  EXPECT_NE(page.texts.at("loginNote").find("development build"), std::string::npos);
  tray.choose("shelf-mates", "Open when I log in");
  EXPECT_EQ(tray.menuText("shelf-mates")[5], "[ ] Open when I log in");
}

TEST_F(DesktopShellTest, AFailedFirstRunIsTriedAgainAtTheNextStart) {
  autostart.failing = true;
  shell->init(engine);
  EXPECT_FALSE(device.values.count("shelf-mates-autostart-set"));

  autostart.failing = false;
  makeShell();
  shell->init(engine);
  EXPECT_TRUE(autostart.enabled);
  EXPECT_EQ(device.values["shelf-mates-autostart-set"], "1");
}

// --- alerts

TEST_F(DesktopShellTest, WithADesktopServiceThatGrantsTheNoticeNeverShowsAndEveryNotifySends) {
  engine.showing = false;  // no card on screen that would say it already
  shell->init(engine);
  EXPECT_TRUE(page.hiddenById.at("perm"));
  shell->notify("Gulp says: Sip sip!", "A few sips of water.");
  EXPECT_EQ(notifier.sent.size(), 1u);
  EXPECT_EQ(alerts.delivered, std::vector<bool>{true});  // how it went reaches the alerts
  EXPECT_EQ(shell->alertStateText(), "Alerts are on for this device.");

  alerts.answers = false;  // the service went away (or never ran: weston)
  EXPECT_EQ(shell->alertStateText(),
            "No notification service answers on this desktop, so alerts can’t show.");
}

TEST_F(DesktopShellTest, TheNoticeAsksAndExplainsADenial) {
  alerts.isGranted = false;
  alerts.answer = platform::Permission::Denied;
  makeShell();
  int changes = 0;
  shell->onAlertsChange([&] { ++changes; });
  shell->init(engine);
  EXPECT_FALSE(page.hiddenById.at("perm"));
  EXPECT_EQ(page.texts.at("permText"),
            "Let the buddies show alerts on your PC, so you notice them even when you are busy "
            "in another app.");
  EXPECT_EQ(page.texts.at("permBtn"), "Turn on alerts");
  shell->notify("title", "body");
  EXPECT_TRUE(notifier.sent.empty());  // not permitted

  shell->permissionNoticePressed();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(page.texts.at("permBtn"), "Got it");
  EXPECT_FALSE(page.hiddenById.at("perm"));
  EXPECT_EQ(page.texts.at("permText"), shell->alertStateText());
  EXPECT_EQ(shell->alertStateText(), "Turn alerts on in Settings.");  // the platform's advice

  shell->permissionNoticePressed();  // "Got it"
  EXPECT_TRUE(page.hiddenById.at("perm"));
  EXPECT_EQ(alerts.requests, 1);
}

TEST_F(DesktopShellTest, AGrantedRequestHidesTheNoticeAtOnce) {
  alerts.isGranted = false;
  makeShell();
  shell->init(engine);
  EXPECT_EQ(shell->alertStateText(),
            "Alerts are off. Turn them on so the buddies can nudge you when Shelf Mates is in "
            "the background.");
  alerts.answer = platform::Permission::Granted;
  shell->permissionNoticePressed();
  EXPECT_TRUE(page.hiddenById.at("perm"));
  EXPECT_EQ(shell->requestAlerts(), platform::Permission::Granted);
}

}  // namespace
}  // namespace sm::shell
