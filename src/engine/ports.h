#pragma once
// What the engine asks of the world around it: the screens, the desktop shell
// and the store. Every call is fire-and-forget; the engine never waits.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/presence.h"
#include "engine/state.h"

namespace sm {

// What the pop-up stage shows.
struct PopupView {
  std::string id;
  bool preview = false;
  std::string hex;
  std::string character;  // buddy id, "memo", "group" or "party"
  std::string title;
  std::string text;
  std::vector<std::string> list;
  std::optional<std::string> snooze;  // label, or hidden
  std::optional<std::string> skip;    // label, or hidden
  std::string done;
  std::optional<int> timer;  // countdown seconds
  bool focusLink = false;
};

enum class CloseKind { Done, Skip, Snooze, Neutral };
const char* closeKindName(CloseKind k);

struct TrayItem {
  std::string label;  // "separator" for a separator line
  std::optional<bool> checked;
  std::string action;  // "show", "toggle:<id>", "startFocus", "stopFocus", "resume", "pauseHour"
  bool isSeparator() const { return label == "separator" && action.empty(); }
};

struct TrayModel {
  std::string title;
  std::string toolTip;
  std::vector<TrayItem> items;
  friend bool operator==(const TrayModel& a, const TrayModel& b) {
    if (a.title != b.title || a.toolTip != b.toolTip || a.items.size() != b.items.size())
      return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
      if (a.items[i].label != b.items[i].label || a.items[i].checked != b.items[i].checked ||
          a.items[i].action != b.items[i].action)
        return false;
    return true;
  }
};

// The screens: the pop-up stage plus the render pass of home and settings.
class Screens {
 public:
  virtual ~Screens() = default;
  virtual void showPopup(const PopupView&) = 0;
  virtual void hideStage() = 0;
  virtual void showMilestone(const std::string& title, const std::string& text) = 0;
  // Countdown text ("20s", "Lovely!"); startShown = the Start button shows.
  virtual void countdown(const std::string& text, bool startShown) = 0;
  virtual void playChime() = 0;
  virtual void burstConfetti(const std::vector<std::string>& colours, int stars) = 0;
  // The memo form could not be saved, for this reason.
  virtual void memoError(const std::string& text) = 0;
  // Redraw everything visible from the engine's state.
  virtual void render() = 0;
  // What changes between these two reaches the screen together, at the end.
  virtual void beginBatch() {}
  virtual void endBatch() {}
};

// What happens to the pop-up queue and the holds, for whoever follows the
// engine (the scenario runner's recorder); nothing here is drawn.
class EngineObserver {
 public:
  virtual ~EngineObserver() = default;
  virtual void queued(const std::string& id) {}
  virtual void dropped(const std::string& id) {}
  virtual void closed(const std::string& id, CloseKind kind) {}
  virtual void focusRefused(const std::string& text) {}
  // The automatic holds in force changed ("away", "locked", "call",
  // "fullscreen", "dnd"; empty when none is left).
  virtual void holdChanged(const std::vector<std::string>& reasons) {}
};

// What the desktop asks of the engine. The engine hands itself to the shell
// when it starts (ShellBridge::init) and takes itself back when it ends
// (ShellBridge::release).
class EngineLink {
 public:
  virtual ~EngineLink() = default;
  // "Keep pop-ups in front of other windows".
  virtual bool front() const = 0;
  virtual bool popupShowing() const = 0;
  // A tray item's action other than "show": "toggle:<id>", "startFocus",
  // "stopFocus", "resume", "pauseHour".
  virtual void trayAction(const std::string& action) = 0;
};

// The desktop: window, notifications and tray.
class ShellBridge {
 public:
  virtual ~ShellBridge() = default;
  // The engine has started; `engine` stays valid until release().
  virtual void init(EngineLink& engine) = 0;
  virtual void release() {}
  virtual void notify(const std::string& title, const std::string& body) = 0;
  virtual void popUp() = 0;
  virtual void restore() = 0;
  virtual void setTray(const TrayModel&) = 0;
  virtual void setOnTop(bool on) = 0;
  // True while the page is hidden (window hidden or minimised).
  virtual bool pageHidden() const = 0;
};

struct EngineHooks {
  // Receives the live state after every change; receivers copy what they keep.
  std::function<void(const AppState&)> save;
  // Receives this device's away and busy switches whenever they change.
  std::function<void(const AutoSettings&)> saveAuto{};
};

}  // namespace sm
