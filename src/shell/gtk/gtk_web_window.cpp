#include "shell/gtk/gtk_web_window.h"

#include <cstring>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef SHELF_MATES_LAYER_SHELL
#include <gtk-layer-shell/gtk-layer-shell.h>
#endif

#include "base/log.h"

namespace sm::shell {

namespace {
constexpr const char* kMessageHandler = "shelfMates";
// The keyboard a desktop hands a card as it maps comes this soon; a switch to
// the card later is the person's.
constexpr gint64 kArrivalMicros = 1500 * 1000;
// The commands that put the window back after a card come right after the
// card ends; the desktop around it is put back once they are done.
constexpr guint kPutBackAfterMs = 200;

// A monitor's scale and work area, in physical pixels.
MonitorInfo monitorInfo(GdkMonitor* monitor) {
  const int s = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return MonitorInfo{static_cast<double>(s),
                     Rect{area.x * s, area.y * s, area.width * s, area.height * s}};
}
}  // namespace

GtkWebWindow::GtkWebWindow(const HostConfig& config, WebKitWebContext* context)
    : config_(config), appPrefix_(config.page.scheme + "://" + config.page.authority + "/") {
  const WindowConfig& w = config.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, w.size.width, w.size.height);
  setMinimumSize(w.minSize);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, FALSE);  // the page draws its own title bar
  gtk_window_set_focus_on_map(window_, TRUE);
  // Transparent: the page draws a rounded panel on an RGBA window.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
    gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  if (!w.icon.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader != nullptr &&
        gdk_pixbuf_loader_write(loader, w.icon.data(), w.icon.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
    }
    if (loader != nullptr) g_object_unref(loader);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
                   G_CALLBACK(onCompositedChanged), this);
  for (const char* signal : {"configure-event", "map-event", "unmap-event", "window-state-event"})
    g_signal_connect(window_, signal, G_CALLBACK(onWindowEvent), this);
  // Whether anyone looks: the focus, and on X11 whether the window is fully covered.
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(onVisibilityNotify), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(onUnmap), this);
  // Keys, and whether the person has turned to a card that came unasked.
  for (const char* signal : {"key-press-event", "key-release-event"})
    g_signal_connect(window_, signal, G_CALLBACK(onKey), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
  g_signal_connect(window_, "draw", G_CALLBACK(onDrawWhileAway), this);

  const PageConfig& p = config.page;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, p.developerTools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, p.consoleToStdout);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Measured with the buddies' stepped motions (bench/animation): compositing
  // never costs about a fifth of the CPU that on-demand or forced compositing
  // costs for the same page.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, "user-content-manager",
      content, "is-controlled-by-automation", p.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(onButtonPress), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(onPointerMotion), this);
  g_signal_connect(view_, "leave-notify-event", G_CALLBACK(onCardLeft), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceLoad), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));  // the window itself stays hidden
  makeCardSurface();
}

GtkWebWindow::~GtkWebWindow() {
  if (putBackSource_ != 0) g_source_remove(putBackSource_);
  dropPictureOfPage();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
  if (card_ != nullptr) {
    g_signal_handlers_disconnect_by_data(card_, this);
    gtk_widget_destroy(GTK_WIDGET(card_));
    g_object_unref(card_);
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void GtkWebWindow::makeCardSurface() {
#ifdef SHELF_MATES_LAYER_SHELL
  if (!gtk_layer_is_supported()) return;
  card_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(card_);
  gtk_window_set_title(card_, config_.window.title.c_str());
  gtk_window_set_decorated(card_, FALSE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(card_))))
    gtk_widget_set_visual(GTK_WIDGET(card_), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(card_), TRUE);
  gtk_layer_init_for_window(card_);
  gtk_layer_set_namespace(card_, config_.appId.c_str());
  // Above full-screen windows too: where the desktop says which window is
  // full screen, reminders are held meanwhile; where it does not, the card is
  // seen rather than hidden behind one.
  gtk_layer_set_layer(card_, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(card_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(card_, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_margin(card_, GTK_LAYER_SHELL_EDGE_TOP, kCompactTopInset);
  gtk_layer_set_margin(card_, GTK_LAYER_SHELL_EDGE_RIGHT, kCompactRightInset - kCompactWidth);
  // Never the keyboard: keys typed while a card appears stay where they went.
  // Its buttons still work by pointer.
  gtk_layer_set_keyboard_mode(card_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // No output given: the compositor puts it on the one the person works on.
  g_signal_connect(card_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  for (const char* signal : {"map-event", "unmap-event"})
    g_signal_connect(card_, signal, G_CALLBACK(onWindowEvent), this);
  for (const char* signal : {"key-press-event", "key-release-event"})
    g_signal_connect(card_, signal, G_CALLBACK(onKey), this);
  g_signal_connect(card_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(card_, "focus-out-event", G_CALLBACK(onFocusOut), this);
#endif
}

void GtkWebWindow::moveViewTo(GtkWindow* window) {
  GtkWidget* view = GTK_WIDGET(view_);
  if (gtk_widget_get_parent(view) == GTK_WIDGET(window)) return;
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(view)), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_object_unref(view);
}

void GtkWebWindow::keepPictureOfPage() {
  dropPictureOfPage();
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  if (a.width <= 1 || a.height <= 1) return;
  const int s = scale();
  pageWhileAway_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width * s, a.height * s);
  cairo_surface_set_device_scale(pageWhileAway_, s, s);
  cairo_t* cr = cairo_create(pageWhileAway_);
  gtk_widget_draw(GTK_WIDGET(view_), cr);
  cairo_destroy(cr);
}

void GtkWebWindow::dropPictureOfPage() {
  if (pageWhileAway_ != nullptr) cairo_surface_destroy(pageWhileAway_);
  pageWhileAway_ = nullptr;
}

gboolean GtkWebWindow::onDrawWhileAway(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->pageWhileAway_ == nullptr ||
      gtk_widget_get_parent(GTK_WIDGET(w->view_)) == GTK_WIDGET(w->window_))
    return FALSE;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w->pageWhileAway_, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void GtkWebWindow::turnToCard(bool byKeyboard) {
  turnedTo_ = true;
  logDebug(byKeyboard ? "the person switched to the card" : "the person turned to the card");
  // A switch by keyboard lands on the answer most people give.
  if (byKeyboard) sendToPage(R"([{"op":"focus","id":"doneBtn"}])");
}

void GtkWebWindow::giveKeyboardToCard(bool on) {
#ifdef SHELF_MATES_LAYER_SHELL
  if (card_ == nullptr) return;
  // Older layer-shell desktops (KWin 5.27) cannot hand the keyboard over on
  // demand: there the card holds it while the pointer is on it.
  const auto mode = !on ? GTK_LAYER_SHELL_KEYBOARD_MODE_NONE
                    : gtk_layer_get_protocol_version() >= 4
                        ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                        : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
  if (gtk_layer_get_keyboard_mode(card_) != mode) gtk_layer_set_keyboard_mode(card_, mode);
#endif
}

void GtkWebWindow::setMinimumSize(Size size) {
  GdkGeometry hints{};
  hints.min_width = size.width;
  hints.min_height = size.height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkWebWindow::load() {
  webkit_web_view_load_uri(view_, (appPrefix_ + config_.page.startPath.substr(1)).c_str());
}

void GtkWebWindow::sendToPage(const std::string& batchJson) {
  // The batch is a JSON text, which is also a valid script expression.
  const std::string script = "window.shelfMates && window.shelfMates.apply(" + batchJson + ");";
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          logWarning(std::string("page did not take a view batch: ") + error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

// Without a compositor nothing blends the transparent window with the desktop:
// its see-through corners keep whatever was drawn there before. The page then
// fills the window edge to edge (body class `opaque`), and rounds its corners
// again once a compositor runs.
void GtkWebWindow::tellPageAboutCompositing() {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  sendToPage(std::string(R"([{"op":"class","id":"body","name":"opaque","on":)") +
             (composited ? "false" : "true") + "}]");
}

bool GtkWebWindow::isAppUri(const char* uri) const {
  return uri != nullptr && std::strncmp(uri, appPrefix_.c_str(), appPrefix_.size()) == 0;
}

int GtkWebWindow::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

// --- signals

gboolean GtkWebWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // Either the handler hides the window, or the program is ending: the
  // window stays until the loop has stopped.
  if (w->config_.onCloseRequested) w->config_.onCloseRequested();
  return TRUE;
}

gboolean GtkWebWindow::onWindowEvent(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // The card arrives when it maps, however long that took.
  if (event->type == GDK_MAP && w->compact_ && !w->turnedTo_)
    w->cardShownAt_ = g_get_monotonic_time();
  if (w->stateChanged_) w->stateChanged_();
  return FALSE;
}

void GtkWebWindow::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->attentionMayHaveChanged();
}

gboolean GtkWebWindow::onVisibilityNotify(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->covered_ = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  w->attentionMayHaveChanged();
  return FALSE;
}

gboolean GtkWebWindow::onUnmap(GtkWidget*, GdkEvent*, gpointer self) {
  // A window mapped again starts uncovered until the system says otherwise.
  static_cast<GtkWebWindow*>(self)->covered_ = false;
  return FALSE;
}

bool GtkWebWindow::watched() const { return gtk_window_is_active(window_) && !covered_; }

void GtkWebWindow::attentionMayHaveChanged() {
  const bool now = watched();
  if (now == lastWatched_) return;
  lastWatched_ = now;
  if (attentionChanged_) attentionChanged_(now);
}

gboolean GtkWebWindow::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS)
    w->lastPress_ = {event->button, static_cast<gint>(event->x_root),
                     static_cast<gint>(event->y_root), event->time};
  if (w->compact_ && !w->turnedTo_) w->turnToCard(false);
  // The person clicked the card: from now on its buttons take keys too.
  if (w->inCardSurface()) w->giveKeyboardToCard(true);
  return FALSE;  // the page still gets the press
}

gboolean GtkWebWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->keysCount()) return FALSE;
  // Typed into another window as the card arrived: not an answer.
  if (event->type == GDK_KEY_PRESS) logDebug("a key came before the person turned to the card");
  return TRUE;
}

gboolean GtkWebWindow::onPointerMotion(GtkWidget*, GdkEventMotion*, gpointer self) {
  // Motion, not the pointer's entering: a card that maps under a resting
  // pointer has not been turned to.
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->compact_ && !w->turnedTo_) w->turnToCard(false);
  return FALSE;
}

gboolean GtkWebWindow::onCardLeft(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  // Off the card, the keys go back to where the person works.
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->inCardSurface() && event->detail != GDK_NOTIFY_INFERIOR) w->giveKeyboardToCard(false);
  return FALSE;
}

gboolean GtkWebWindow::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->minimisedByUs_ = false;
  // The keyboard a desktop gives a card as it maps is not the person's
  // choice; a switch to it afterwards is.
  if (w->compact_ && !w->turnedTo_ &&
      (w->leftWhileCard_ || g_get_monotonic_time() - w->cardShownAt_ > kArrivalMicros))
    w->turnToCard(true);
  return FALSE;
}

gboolean GtkWebWindow::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->compact_) w->leftWhileCard_ = true;
  return FALSE;
}

gboolean GtkWebWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page may only navigate within the app; new windows never open.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->isAppUri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    logWarning(std::string("navigation refused: ") + (uri ? uri : "(none)"));
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkWebWindow::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean GtkWebWindow::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                     WebKitHitTestResult*, gpointer self) {
  // The browser's own menu (reload, inspect) only where developer tools are on.
  return static_cast<GtkWebWindow*>(self)->config_.page.developerTools ? FALSE : TRUE;
}

void GtkWebWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED && w->config_.page.onLoadStarted)
    w->config_.page.onLoadStarted();
  if (event == WEBKIT_LOAD_FINISHED) w->tellPageAboutCompositing();
}

void GtkWebWindow::onCompositedChanged(GdkScreen*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->tellPageAboutCompositing();
}

void GtkWebWindow::onResourceLoad(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                  gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  const char* uri = webkit_web_resource_get_uri(resource);
  if (!w->isAppUri(uri) && std::strncmp(uri, "data:", 5) != 0 &&
      std::strncmp(uri, "about:", 6) != 0)
    logWarning(std::string("request outside the app: ") + uri);
}

void GtkWebWindow::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    logWarning("page message dropped: not a JSON text");
    return;
  }
  char* text = jsc_value_to_string(value);
  if (w->config_.page.onMessage) w->config_.page.onMessage(text);
  g_free(text);
}

gboolean GtkWebWindow::onWebProcessTerminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  logWarning("the page's process ended; reloading the page");
  static_cast<GtkWebWindow*>(self)->load();
  return TRUE;
}

// --- window operations

std::optional<bool> GtkWebWindow::visible() {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) ||
         (card_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(card_)));
}

std::optional<bool> GtkWebWindow::minimised() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return false;  // never shown, so never minimised
  if ((gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0) return true;
#ifdef GDK_WINDOWING_WAYLAND
  // Wayland never tells a window it is minimised: what the program did counts.
  if (GDK_IS_WAYLAND_WINDOW(gdk))
    return minimisedByUs_ && gtk_widget_get_mapped(GTK_WIDGET(window_));
#endif
  return false;
}

std::optional<Point> GtkWebWindow::outerPosition() {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return Point{frame.x * s, frame.y * s};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Point{x * s, y * s};
}

std::optional<Size> GtkWebWindow::outerSize() {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return Size{frame.width * s, frame.height * s};
  }
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{w * s, h * s};
}

std::optional<MonitorInfo> GtkWebWindow::currentMonitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return monitorInfo(monitor);
}

std::optional<MonitorInfo> GtkWebWindow::workMonitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
#ifdef GDK_WINDOWING_X11
  // On X11 the pointer is known anywhere on the screen: its monitor is where
  // the person works. Elsewhere only the compositor knows.
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    return monitor != nullptr ? monitorInfo(monitor) : currentMonitor();
  }
#endif
  return std::nullopt;
}

bool GtkWebWindow::setLogicalSize(Size size) {
  if (inCardSurface()) {
    // A layer surface takes its size from its request, set before it maps.
    cardSize_ = size;
    gtk_widget_set_size_request(GTK_WIDGET(card_), size.width, size.height);
    gtk_window_resize(card_, size.width, size.height);
    return true;
  }
  gtk_window_resize(window_, size.width, size.height);
  return true;
}

bool GtkWebWindow::setPhysicalSize(Size size) {
  const int s = scale();
  gtk_window_resize(window_, size.width / s, size.height / s);
  return true;
}

bool GtkWebWindow::setPhysicalPosition(Point position) {
  if (inCardSurface()) return true;  // anchored by the compositor
  const int s = scale();
  gtk_window_move(window_, position.x / s, position.y / s);
  return true;
}

bool GtkWebWindow::show() {
  minimisedByUs_ = false;
  if (compact_) {
    // A new card: keys count again only once the person turns to it.
    turnedTo_ = false;
    leftWhileCard_ = false;
    cardShownAt_ = g_get_monotonic_time();
  }
  if (inCardSurface()) {
    gtk_widget_set_size_request(GTK_WIDGET(card_), cardSize_.width, cardSize_.height);
#ifdef SHELF_MATES_LAYER_SHELL
    // Mapped anew, the card takes no keys until the person clicks it.
    if (!gtk_widget_get_mapped(GTK_WIDGET(card_)))
      gtk_layer_set_keyboard_mode(card_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
#endif
    gtk_widget_show(GTK_WIDGET(card_));
    return true;
  }
  if (compact_ && !keepsAbove() && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // A desktop that lets a window neither raise itself nor stay above still
    // stacks a newly mapped window on top: the card comes forward mapped anew.
    gtk_widget_hide(GTK_WIDGET(window_));
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Set on the unmapped window, these go out with the map request.
    gtk_window_set_keep_above(window_, above_);
    if (sticky_)
      gtk_window_stick(window_);
    else
      gtk_window_unstick(window_);
    // A pop-up comes forward without taking the keyboard.
    gtk_window_set_focus_on_map(window_, !compact_);
  }
  // Mapped already: whatever raises it now was not the person's doing.
  if (compact_) x11::markUnasked(window_);
  const bool mapping = !gtk_widget_get_mapped(GTK_WIDGET(window_));
  gtk_widget_show(GTK_WIDGET(window_));
  if (compact_ && mapping) {
    // Asked again once mapped: a window manager that manages a window anew
    // after it was minimised (mutter) reads none of these from the map itself,
    // and would stack the card below the window the person works in, announce
    // it as "ready" and keep it to one workspace.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    gdk_window_set_keep_above(gdk, above_);
    gdk_window_set_skip_taskbar_hint(gdk, TRUE);
    if (sticky_) gdk_window_stick(gdk);
  }
  return true;
}

bool GtkWebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  if (card_ != nullptr) gtk_widget_hide(GTK_WIDGET(card_));
  return true;
}

bool GtkWebWindow::minimise() {
  minimisedByUs_ = true;
  gtk_window_iconify(window_);
  return true;
}

bool GtkWebWindow::unminimise() {
  minimisedByUs_ = false;
  // Only a window that is minimised: un-minimising a shown one raises it, and
  // a window raised unasked takes the keyboard or asks for attention.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_)) || gdk == nullptr ||
      (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0)
    gtk_window_deiconify(window_);
  return true;
}

bool GtkWebWindow::focus(const std::string& activationToken) {
  if (!activationToken.empty()) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
#ifdef GDK_WINDOWING_WAYLAND
    // GDK activates the window with the display's token when it presents it.
    if (GDK_IS_WAYLAND_DISPLAY(display))
      gdk_wayland_display_set_startup_notification_id(display, activationToken.c_str());
    else
#endif
      gtk_window_set_startup_id(window_, activationToken.c_str());
  }
  gtk_window_present(window_);
  return true;
}

bool GtkWebWindow::setAlwaysOnTop(bool on) {
  above_ = on;
  gtk_window_set_keep_above(window_, on);
  return true;
}

bool GtkWebWindow::setOnAllWorkspaces(bool on) {
  sticky_ = on;
  if (on)
    gtk_window_stick(window_);
  else
    gtk_window_unstick(window_);
  return true;
}

bool GtkWebWindow::setCompact(bool on) {
  if (on == compact_) return true;
  compact_ = on;
  // Not in the window list while it is a card: nor does the desktop announce
  // it as "ready" when it does not give it the keyboard.
  gtk_window_set_skip_taskbar_hint(window_, on);
  if (on) {
    if (putBackSource_ != 0) g_source_remove(putBackSource_);
    putBackSource_ = 0;
    before_ = x11::surroundingsOf(window_);
    // The person works in a window this connection cannot name (a Wayland
    // one, seen from XWayland), so the keyboard could not be given back to
    // it: a click on the card leaves the keyboard where it is.
    if (before_.known && before_.active == 0) gtk_window_set_accept_focus(window_, FALSE);
  } else {
    gtk_window_set_accept_focus(window_, TRUE);
    // Once the window has taken its own place and size again (the commands
    // that follow), the desktop around it goes back as it was.
    turnedTo_ = false;
    if (putBackSource_ == 0)
      putBackSource_ = g_timeout_add(
          kPutBackAfterMs,
          [](gpointer self) -> gboolean {
            auto* w = static_cast<GtkWebWindow*>(self);
            w->putBackSource_ = 0;
            // Where the window above ours cannot be named (a Wayland one),
            // ours goes below the others: it was covered before the card.
            if (!x11::putBack(w->window_, w->before_)) x11::lower(w->window_);
            return G_SOURCE_REMOVE;
          },
          this);
  }
  if (card_ == nullptr) {
    // The card may be shorter than the ordinary window's minimum.
    setMinimumSize(on ? Size{1, 1} : config_.window.minSize);
    return true;
  }
  // The ordinary window stays mapped meanwhile, showing the page as it was:
  // mapped anew, a compositor would give it the keyboard.
  if (on) {
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) keepPictureOfPage();
    moveViewTo(card_);
    gtk_widget_queue_draw(GTK_WIDGET(window_));
    return true;
  }
  giveKeyboardToCard(false);
  gtk_widget_hide(GTK_WIDGET(card_));
  moveViewTo(window_);
  dropPictureOfPage();
  return true;
}

bool GtkWebWindow::keepsAbove() {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)))) return card_ != nullptr;
#endif
  return true;
}

bool GtkWebWindow::startDrag() {
  if (lastPress_.button != 1) return false;
  gtk_window_begin_move_drag(window_, 1, lastPress_.rootX, lastPress_.rootY, lastPress_.time);
  return true;
}

bool GtkWebWindow::moveHome() {
  const Size size = config_.window.size;
  gtk_window_resize(window_, size.width, size.height);
  if (const auto monitor = currentMonitor()) {
    const int s = scale();
    const Rect& a = monitor->workArea;
    gtk_window_move(window_, (a.x / s) + (a.width / s - size.width) / 2,
                    (a.y / s) + (a.height / s - size.height) / 2);
  }
  return true;
}

bool GtkWebWindow::toggleMaximise() {
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return true;
}

}  // namespace sm::shell
