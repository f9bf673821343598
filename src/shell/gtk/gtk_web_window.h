#pragma once
// The window "main": a frameless, transparent GtkWindow holding a WebKitWebView
// that shows the embedded page through the app's URI scheme.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/gtk/x11_surroundings.h"
#include "shell/host.h"
#include "shell/window.h"

namespace sm::shell {

class GtkWebWindow : public Window {
 public:
  GtkWebWindow(const HostConfig& config, WebKitWebContext* context);
  ~GtkWebWindow() override;

  void load();
  void sendToPage(const std::string& batchJson);
  WebKitWebView* webView() const { return view_; }
  // Shown, hidden, moved, resized, minimised or restored.
  void onStateChange(std::function<void()> changed) { stateChanged_ = std::move(changed); }
  // Has the focus and is not fully covered: someone may be looking at it.
  bool watched() const;
  void onAttentionChange(std::function<void(bool watched)> changed) {
    attentionChanged_ = std::move(changed);
  }

  std::optional<bool> visible() override;
  std::optional<bool> minimised() override;
  std::optional<Point> outerPosition() override;
  std::optional<Size> outerSize() override;
  std::optional<MonitorInfo> currentMonitor() override;
  std::optional<MonitorInfo> workMonitor() override;
  bool setLogicalSize(Size size) override;
  bool setPhysicalSize(Size size) override;
  bool setPhysicalPosition(Point position) override;
  bool show() override;
  bool hide() override;
  bool minimise() override;
  bool unminimise() override;
  bool focus(const std::string& activationToken = {}) override;
  bool setAlwaysOnTop(bool on) override;
  bool setOnAllWorkspaces(bool on) override;
  bool setCompact(bool on) override;
  bool keepsAbove() override;
  bool startDrag() override;
  bool toggleMaximise() override;
  bool moveHome() override;

 private:
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onWindowEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean onVisibilityNotify(GtkWidget*, GdkEventVisibility* event, gpointer self);
  static gboolean onUnmap(GtkWidget*, GdkEvent*, gpointer self);
  void attentionMayHaveChanged();
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean onPointerMotion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean onCardLeft(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean onDrawWhileAway(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onCompositedChanged(GdkScreen*, gpointer self);
  static void onResourceLoad(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                             gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                         gpointer self);

  bool isAppUri(const char* uri) const;
  void tellPageAboutCompositing();
  int scale() const;
  // The compact form shows in a layer surface of its own (wlroots desktops,
  // KDE), which the compositor keeps above windows at the top right.
  bool inCardSurface() const { return compact_ && card_ != nullptr; }
  void makeCardSurface();
  void moveViewTo(GtkWindow* window);
  void setMinimumSize(Size size);
  // The person turned to the card (pointer, click, or a switch to it): from
  // now on its keys count.
  void turnToCard(bool byKeyboard);
  // Keys for the card while it shows: those before the person turned to it
  // were meant for another window.
  bool keysCount() const { return !compact_ || turnedTo_; }
  void giveKeyboardToCard(bool on);
  void keepPictureOfPage();
  void dropPictureOfPage();

  const HostConfig& config_;
  std::string appPrefix_;  // scheme://authority/
  std::function<void()> stateChanged_;
  std::function<void(bool)> attentionChanged_;
  bool covered_ = false;
  bool lastWatched_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* card_ = nullptr;  // the layer surface, where the desktop has them
  // What the program asked for: X11 window managers drop "above" and
  // "sticky" when a window is unmapped, so each show asks again.
  bool above_ = false;
  bool sticky_ = false;
  bool compact_ = false;
  Size cardSize_{kCompactWidth, 420};
  // The card that shows now: when it came, and whether the person has turned
  // to it (keys that come before are dropped).
  gint64 cardShownAt_ = 0;
  bool turnedTo_ = false;
  bool leftWhileCard_ = false;  // the keyboard went elsewhere while the card showed
  // Where the window stood among the others before the card (X11).
  x11::Surroundings before_;
  guint putBackSource_ = 0;
  // Minimised by the program: Wayland never says so.
  bool minimisedByUs_ = false;
  // What the ordinary window showed when the page moved into the card's
  // surface: it stays mapped meanwhile and shows this, not a hole.
  cairo_surface_t* pageWhileAway_ = nullptr;
  // The last press on the page, for moving the window from a drag region.
  struct Press {
    guint button = 0;
    gint rootX = 0;
    gint rootY = 0;
    guint32 time = 0;
  } lastPress_;
};

}  // namespace sm::shell
