#pragma once
// The runner's screens, engine observer and shell: instead of drawing, each
// call the engine makes becomes one event of the output, stamped with the
// fake clock's local time.

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "engine/ports.h"

namespace sm::sim {

// Events keep their members in the order written ("at" and "ev" first).
using Event = nlohmann::ordered_json;
using EventSink = std::function<void(const Event&)>;

class Recorder : public Screens, public EngineObserver, public ShellBridge {
 public:
  Recorder(const Clock& clock, EventSink sink) : clock_(clock), sink_(std::move(sink)) {}

  void setHidden(bool hidden) { hidden_ = hidden; }
  // An event named `ev` stamped with the current time, for the caller to fill.
  Event event(const char* ev) const;
  void emit(const Event& e) { sink_(e); }

  // Screens
  void showPopup(const PopupView& v) override;
  void hideStage() override {}
  void showMilestone(const std::string& title, const std::string& text) override;
  void countdown(const std::string& text, bool startShown) override;
  void playChime() override {}
  void burstConfetti(const std::vector<std::string>&, int) override {}
  void memoError(const std::string& text) override;
  void render() override {}

  // EngineObserver
  void queued(const std::string& id) override;
  void dropped(const std::string& id) override;
  void closed(const std::string& id, CloseKind kind) override;
  void focusRefused(const std::string& text) override;
  void holdChanged(const std::vector<std::string>& reasons) override;

  // ShellBridge
  void init(EngineLink&) override {}
  void setOnTop(bool) override {}
  void notify(const std::string& title, const std::string& body) override;
  void popUp() override;
  void restore() override;
  void setTray(const TrayModel& model) override;
  bool pageHidden() const override { return hidden_; }

 private:
  const Clock& clock_;
  EventSink sink_;
  bool hidden_ = false;
  Event lastTray_;  // title, toolTip and items as last printed
};

}  // namespace sm::sim
