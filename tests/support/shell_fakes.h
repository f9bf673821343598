/*
 * Each fake keeps its state in public fields that a test sets before the shell acts and reads
 * afterwards, and answers the shell's calls at once from those fields. Failure is switched on per
 * fake: FakeWindow's broken makes queries return nothing and changes return false, FakeTray's
 * failNext fails a number of coming changes, and FakeAutostart's failing makes isEnabled, enable
 * and disable throw. FakeWindow logs each change it is asked for, and FakeTray counts creates and
 * menu updates, so a test can check what the shell asked for and in what order.
 */
#pragma once
// Stand-ins for the host services, recording what the shell asks of them.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/key_value_store.h"
#include "base/worker.h"
#include "platform/alerts.h"
#include "platform/autostart.h"
#include "shell/notifier.h"
#include "shell/page_view.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace sm::shell::test {

// A window on one monitor; `broken` makes every query answer nothing and
// every change fail.
class FakeWindow : public Window {
 public:
  bool isVisible = true;
  bool isMinimised = false;
  bool onTop = false;
  bool allWorkspaces = false;
  bool broken = false;
  Point position{100, 50};
  // Physical pixels: the home size of 460x780 at the default monitor's scale of 2.0 gives
  // 920x1560.
  Size size{920, 1560};
  Size logicalSize{};
  // Its scale of 2.0 is what setLogicalSize and moveHome multiply by to get physical sizes.
  std::optional<MonitorInfo> monitor = MonitorInfo{2.0, {0, 50, 2880, 1700}};
  // Where the person works, when the desktop tells (a second monitor).
  std::optional<MonitorInfo> working;
  bool compact = false;
  bool canKeepAbove = true;
  // Unlike the queries below, this ignores broken.
  bool keepsAbove() override { return canKeepAbove; }
  std::vector<std::string> calls;

  std::optional<bool> visible() override { return ask(isVisible); }
  std::optional<bool> minimised() override { return ask(isMinimised); }
  std::optional<Point> outerPosition() override { return ask(position); }
  std::optional<Size> outerSize() override { return ask(size); }
  std::optional<MonitorInfo> currentMonitor() override {
    if (broken) return std::nullopt;
    return monitor;
  }
  std::optional<MonitorInfo> workMonitor() override {
    if (broken) return std::nullopt;
    // Falls back to the current monitor while working is unset.
    return working ? working : monitor;
  }
  bool setLogicalSize(Size s) override {
    return change("logicalSize", [&] {
      logicalSize = s;
      // Scaled and truncated toward zero: 460x780 logical at scale 2.0 becomes 920x1560 physical,
      // and 100.5 scaled would become 100.
      size = {static_cast<int>(s.width * scale()), static_cast<int>(s.height * scale())};
    });
  }
  bool setPhysicalSize(Size s) override {
    return change("physicalSize", [&] { size = s; });
  }
  bool setPhysicalPosition(Point p) override {
    return change("position", [&] { position = p; });
  }
  bool show() override {
    return change("show", [&] { isVisible = true; });
  }
  bool hide() override {
    return change("hide", [&] { isVisible = false; });
  }
  bool minimise() override {
    return change("minimise", [&] { isMinimised = true; });
  }
  bool unminimise() override {
    return change("unminimise", [&] { isMinimised = false; });
  }
  std::string lastToken;
  bool focus(const std::string& token = {}) override {
    // The token is kept so a test can check which activation token reached the window.
    return change("focus", [&] { lastToken = token; });
  }
  bool setAlwaysOnTop(bool on) override {
    return change("onTop", [&] { onTop = on; });
  }
  bool setOnAllWorkspaces(bool on) override {
    return change("allWorkspaces", [&] { allWorkspaces = on; });
  }
  bool setCompact(bool on) override {
    return change("compact", [&] { compact = on; });
  }
  bool startDrag() override {
    // Drag and maximise change no state; they only appear in calls.
    return change("drag", [] {});
  }
  bool toggleMaximise() override {
    return change("maximise", [] {});
  }
  // Logged even when broken, and has no result to fail with.
  void prepare() override { calls.push_back("prepare"); }
  Size home{460, 780};
  bool moveHome() override {
    return change("home", [&] {
      // Like setLogicalSize, this scales home by the monitor and then moves the window to the
      // origin.
      size = {static_cast<int>(home.width * scale()), static_cast<int>(home.height * scale())};
      position = {0, 0};
    });
  }

 private:
  // With no monitor, sizes are taken as already physical (scale 1.0). broken does not affect this.
  double scale() const { return monitor ? monitor->scale : 1.0; }
  template <class T>
  std::optional<T> ask(const T& v) {
    if (broken) return std::nullopt;
    return v;
  }
  template <class F>
  bool change(const char* name, F f) {
    // The name is logged before the broken check, so calls lists attempts, including the ones that
    // failed.
    calls.push_back(name);
    if (broken) return false;
    f();
    return true;
  }
};

class FakeTray : public Tray {
 public:
  struct Icon {
    TrayIconSpec spec;
    std::vector<MenuEntry> menu;
    std::string toolTip;
  };
  std::map<std::string, Icon> icons;
  int creates = 0;
  int menuUpdates = 0;
  // Each of create, setMenu and setToolTip consumes one: with failNext = 2, the next two of them
  // fail and the third works.
  int failNext = 0;   // changes that fail from now on
  bool shown = true;  // the desktop has a tray
  bool shownOnDesktop() const override { return shown; }
  std::string activationToken() override { return token; }
  std::string token;  // what the desktop hands out for a menu choice

  bool exists(const std::string& id) const override { return icons.count(id) != 0; }
  bool create(const TrayIconSpec& spec) override {
    if (fails()) return false;
    ++creates;
    // Replaces any icon with the same id, and creates still goes up by one.
    icons[spec.id] = {spec, spec.menu, spec.toolTip};
    return true;
  }
  bool setMenu(const std::string& id, std::vector<MenuEntry> menu) override {
    // fails() runs first, so a call for an unknown id still uses up one pending failure.
    if (fails() || !exists(id)) return false;
    ++menuUpdates;
    icons[id].menu = std::move(menu);
    return true;
  }
  bool setToolTip(const std::string& id, const std::string& text) override {
    if (fails() || !exists(id)) return false;
    icons[id].toolTip = text;
    return true;
  }
  // The menu as "label", "[x] label", "[ ] label" or "---".
  std::vector<std::string> menuText(const std::string& id) const {
    std::vector<std::string> out;
    // at() throws std::out_of_range for an id that was never created.
    for (const auto& e : icons.at(id).menu) {
      if (e.kind == MenuEntry::Kind::Separator)
        out.push_back("---");
      else if (e.kind == MenuEntry::Kind::Check)
        out.push_back((e.checked ? "[x] " : "[ ] ") + e.label);
      else
        out.push_back(e.label);
    }
    return out;
  }
  void choose(const std::string& id, const std::string& label) {
    // The first entry whose label matches is run, whatever its kind; later entries with the same
    // label are never reached.
    for (const auto& e : icons.at(id).menu)
      if (e.label == label) return e.action();
    throw std::runtime_error("no menu item " + label);
  }

 private:
  bool fails() {
    if (failNext <= 0) return false;
    --failNext;
    return true;
  }
};

class FakeNotifier : public Notifier {
 public:
  std::vector<std::pair<std::string, std::string>> sent;
  // Parallel to sent: buttons[i] belongs to sent[i].
  std::vector<std::vector<NotificationButton>> buttons;  // of each sent

  using Notifier::send;
  bool send(const std::string& title, const std::string& body,
            const std::vector<NotificationButton>& b) override {
    sent.emplace_back(title, body);
    buttons.push_back(b);
    // Raised on each send and set back to zero by withdraw, however many were sent.
    ++shown;
    return true;
  }
  void withdraw() override { shown = 0; }
  int shown = 0;  // sent and not withdrawn
  // Handlers are only stored, so a test can call open or button itself to act as the desktop.
  void onOpen(OpenHandler handler) override { open = std::move(handler); }
  void onButton(ButtonHandler handler) override { button = std::move(handler); }
  OpenHandler open;
  ButtonHandler button;
};

class FakeAlerts : public platform::AlertPermission {
 public:
  std::optional<bool> isGranted = true;
  platform::Permission answer = platform::Permission::Granted;
  int requests = 0;
  bool answers = true;  // a notification service runs
  platform::AlertWording words{.device = "PC", .deniedAdvice = "Turn alerts on in Settings."};

  std::optional<bool> granted() override { return isGranted; }
  bool serviceAnswers() override { return answers; }
  // What starting the service would find (the bus only knew its name).
  std::optional<bool> startedAnswers;
  void probeService() override {
    // Leaves answers unchanged unless the test has set startedAnswers.
    if (startedAnswers) answers = *startedAnswers;
  }
  void noteDelivery(bool shown) override { delivered.push_back(shown); }
  std::vector<bool> delivered;
  // Counts the prompt and returns answer, but leaves isGranted as it was.
  platform::Permission request() override {
    ++requests;
    return answer;
  }
  const platform::AlertWording& wording() const override { return words; }
};

class FakeAutostart : public platform::Autostart {
 public:
  bool enabled = false;
  bool failing = false;
  // stale() is true only while isStale is set and the entry is not enabled; enable clears isStale
  // and disable does not set it again.
  bool isStale = false;  // the entry starts another copy: off until enabled
  bool isEnabled() override {
    check();
    return enabled;
  }
  bool stale() override { return isStale && !enabled; }
  void enable() override {
    check();
    enabled = true;
    isStale = false;
  }
  void disable() override {
    check();
    enabled = false;
  }

 private:
  // Called before any change, so a failing call leaves enabled as it was.
  void check() const {
    if (failing) throw std::runtime_error("autostart unavailable");
  }
};

class MemoryKeyValueStore : public KeyValueStore {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const std::string& key) override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // Never fails; an existing value is overwritten.
  bool put(const std::string& key, const std::string& value) override {
    values[key] = value;
    return true;
  }
};

// Keeps the page's state as the view operations leave it.
class RecordingPage : public PageView {
 public:
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> hiddenById;
  std::map<std::string, bool> checkedById;
  std::map<std::string, std::map<std::string, bool>> classes;

  // Ops are matched on their op field; any other op, and any prop other than checked, is ignored.
  void apply(const nlohmann::json& ops) override {
    for (const auto& o : ops) {
      const std::string op = o["op"], id = o["id"];
      if (op == "text") texts[id] = o["value"];
      if (op == "hidden") hiddenById[id] = o["value"];
      if (op == "prop" && o["name"] == "checked") checkedById[id] = o["value"];
      if (op == "class") classes[id][o["name"]] = o["on"];
    }
  }
  // operator[] inserts a false entry for a class never set, so asking about it answers false.
  bool hasClass(const std::string& id, const std::string& name) { return classes[id][name]; }
};

// Runs jobs at once, on the calling thread.
class InlineBackground : public Background {
 public:
  void run(std::function<void()> job, std::function<void()> then) override {
    // Only std::exception is caught and dropped; then still runs after a failed job, on this same
    // thread.
    try {
      job();
    } catch (const std::exception&) {
    }
    if (then) then();
  }
};

}  // namespace sm::shell::test
