#pragma once
// The engine's screens on the page: implements Screens by writing the home
// screen, settings, the pop-up stage and the tour into a ViewTree and
// sending the changed view operations to the page; maps the page's
// messages (docs/view-ops.md) onto engine operations.
//
// Created before the engine (whose constructor already renders), then
// attached to it; until attached every render does nothing.

#include <functional>
#include <string>

#include "engine/engine.h"
#include "screens/home_screen.h"
#include "screens/memo_form.h"
#include "screens/page_ports.h"
#include "screens/render_pass.h"
#include "screens/settings_screen.h"
#include "screens/view/view_tree.h"
#include "screens/welcome_tour.h"

namespace sm::screens {

class PageController : public Screens {
 public:
  using Sink = std::function<void(const std::string& batch)>;
  struct Ports {
    TourSeenFlags* tour = nullptr;
    AlertsState* alerts = nullptr;
    // Messages and clicks the screens do not own (the gate's forms, links,
    // the title bar, sign out, the alerts notice); already shape-checked.
    std::function<void(const Json& message)> other;
    // Plays the chime on the host; the page makes no sound.
    std::function<void()> chime;
  };

  explicit PageController(Sink sink);
  PageController(Sink sink, Ports ports);
  ~PageController() override;

  // Builds the screens for this engine and sends the whole view.
  void attach(Engine& engine);
  // The engine is going away; later messages and renders do nothing.
  void detach();

  // One validated page message.
  void handle(const Json& message);

  // The signed-in user: the account row's address and the tour's flag.
  void setUser(const std::string& userId, const std::string& email);
  void openTour();
  // Opens the tour unless this user has seen it on this device.
  void openTourIfNew();
  // The alert permission changed: refresh the alerts row and tour step 4.
  void alertsChanged();
  // The Settings account row's note on this device's copy (empty: hidden).
  void setStorageNote(const std::string& text);

  // For the other writers of the page (the gate, the shell's rows); call
  // flush() after writing.
  view::ViewTree& view() { return tree_; }
  void flush();

  // Every key of the controls' tables: ids, families of ids ("on-", naming
  // "on-stretch" …) and data attributes ("try").
  static std::vector<std::string> controlKeys();

  bool settingsOpen() const { return settings_.isOpen(); }
  const WelcomeTour& tour() const { return tour_; }
  // The memo form's working copy; the scenario runner fills it as a person would.
  MemoForm& memoForm() { return memoForm_; }

  // --- Screens
  void showPopup(const PopupView& v) override;
  void hideStage() override;
  void showMilestone(const std::string& title, const std::string& text) override;
  void countdown(const std::string& text, bool startShown) override;
  void playChime() override;
  void burstConfetti(const std::vector<std::string>& colours, int stars) override;
  void memoError(const std::string& text) override;
  void render() override;
  void beginBatch() override;
  void endBatch() override;

 private:
  // The controls' tables, one per kind of message (page_controller.cpp).
  struct Tables;
  static const Tables& tables();

  void pass();
  // A render pass and its batch now, or at the end of the message being handled.
  void redraw();
  void afterEvent();  // flush now, unless a message is being handled
  void visibility(const Json& message);
  void pageReady(const Json& message);
  void fonts(const Json& message);
  void key(const Json& message);
  void click(const Json& message);
  bool clickData(const Json& data);
  bool clickId(const std::string& id);
  void change(const Json& message);
  void switched(const std::string& id, const Json& data, bool on);
  void typed(const std::string& id, const Json& data, const std::string& value);
  void askForAlerts();
  void askSignOut(bool ask);
  void tourTime(bool start, const std::string& value);
  void closeTour();
  void markEmptyFields();
  void alertsRow();

  Sink sink_;
  Ports ports_;
  Engine* engine_ = nullptr;
  view::ViewTree tree_;
  TimeTexts times_;
  HomeScreen home_;
  SettingsScreen settings_;
  WelcomeTour tour_;
  MemoForm memoForm_;
  std::string userId_;
  bool hidden_ = false;
  bool needFull_ = true;
  bool alertsDirty_ = true;
  int handling_ = 0;
  bool passDue_ = false;  // a render waits for the end of the batch
  bool signOutAsked_ = false;
};

}  // namespace sm::screens
