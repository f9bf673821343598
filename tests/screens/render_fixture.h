#pragma once
// The engine with its screens on a virtual page: every batch the screens
// send is applied to a VirtualPage, and the page's messages are fed back
// the way the host bridge does. Runs in each locale and zone of kSettings.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/schedule.h"
#include "fakes.h"
#include "screens/page_controller.h"
#include "screens/view/virtual_page.h"
#include "sim/blank_screens.h"

namespace sm::test {

struct Setting {
  const char* locale;
  const char* tz;
  bool twelveHour;
};

inline const Setting kSettings[] = {
    {.locale = "en_US", .tz = "UTC", .twelveHour = true},
    {.locale = "en_US", .tz = "America/New_York", .twelveHour = true},
    {.locale = "de_DE", .tz = "UTC", .twelveHour = false},
    {.locale = "de_DE", .tz = "Europe/Berlin", .twelveHour = false},
};

inline std::string settingName(const ::testing::TestParamInfo<Setting>& info) {
  std::string name = std::string(info.param.locale) + "_" + info.param.tz;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

struct FakeTourFlags : screens::TourSeenFlags {
  std::vector<std::string> seenUsers;
  bool seen(const std::string& user) override {
    return std::find(seenUsers.begin(), seenUsers.end(), user) != seenUsers.end();
  }
  void markSeen(const std::string& user) override { seenUsers.push_back(user); }
};

struct FakeAlerts : screens::AlertsState {
  std::string state = "Alerts are not set up yet.";
  bool undecided = true;
  int requests = 0;
  std::string stateText() override { return state; }
  bool canAsk() override { return undecided; }
  void request() override { ++requests; }
};

class RenderTest : public ::testing::TestWithParam<Setting> {
 public:  // the cases drive the page through these helpers
  ScopedTz tz{GetParam().tz};
  FakeClock clock{local(2024, 3, 5, 10, 0)};  // a Tuesday, inside working hours
  FakeLoop loop{clock};
  LocaleText text{GetParam().locale};
  std::unique_ptr<view::VirtualPage> page;
  std::vector<std::string> batches;
  FakeTourFlags tourFlags;
  FakeAlerts alerts;
  std::vector<Json> forwarded;  // messages the screens leave to the host
  int chimes = 0;               // chimes the host played
  std::unique_ptr<screens::PageController> controller;
  sim::BlankShell shell;
  std::unique_ptr<Engine> engine;

  // A fresh page and engine at the clock's time; set the clock first to
  // start elsewhere.
  void start(Json saved = Json::object()) {
    stop();
    text.timeZoneChanged();
    page = newPage();
    batches.clear();
    chimes = 0;
    controller = std::make_unique<screens::PageController>(
        [this](const std::string& b) {
          batches.push_back(b);
          page->apply(b);
        },
        screens::PageController::Ports{&tourFlags, &alerts,
                                       [this](const Json& m) { forwarded.push_back(m); },
                                       [this] { ++chimes; }});
    engine = std::make_unique<Engine>(
        saved, EngineDeps{clock, loop, text, *controller, shell, {[](const AppState&) {}}, 3});
    controller->attach(*engine);
  }
  // A page on which whatever the real page would drop fails the test.
  static std::unique_ptr<view::VirtualPage> newPage() {
    return std::make_unique<view::VirtualPage>(
        [](const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; });
  }
  void stop() {
    if (controller) controller->detach();
    engine.reset();
  }
  ~RenderTest() override { stop(); }

  void tick(int seconds = 1) { loop.advance(seconds * 1000LL); }

  void send(Json message) { controller->handle(message); }
  void click(const std::string& id, Json data = Json::object()) {
    send({{"t", "click"}, {"id", id}, {"data", data}});
  }
  void press(Json data) { click("", std::move(data)); }
  // The page reports a field's new value, as the user left it.
  void type(const std::string& id, const std::string& value, Json data = Json::object()) {
    page->userTypes(id, value);
    send({{"t", "change"}, {"id", id}, {"value", value}, {"data", data}});
  }
  void toggle(const std::string& id, bool checked, Json data = Json::object()) {
    page->userChecks(id, checked);
    send({{"t", "change"}, {"id", id}, {"checked", checked}, {"data", data}});
  }

  std::string t(Millis at) const { return text.shortTime(at); }
  Millis in(int minutes, int seconds = 0) const {
    return clock.now() + minutes * kMinute + seconds * 1000LL;
  }
  // Interval buddies due at the given offsets from now (ms).
  static Json dueAt(std::map<std::string, Millis> next) {
    Json b = Json::object();
    for (const auto& [id, at] : next) b[id] = {{"next", at}};
    return {{"b", b}};
  }
};

}  // namespace sm::test
