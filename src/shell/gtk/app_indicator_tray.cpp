#include "shell/gtk/app_indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator-enum-types.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <libayatana-appindicator/app-indicator.h>

#include <exception>
#include <memory>

#include "base/atomic_file.h"
#include "base/log.h"

namespace sm::shell {
namespace {

struct ItemAction {
  Dispatcher* main;
  std::function<void()> fn;
};

std::string iconName(const std::string& id) { return id + "-tray"; }

void releaseMenu(GtkWidget* menu) {
  if (menu == nullptr) return;
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

// Where no StatusNotifierItem host runs, the indicator falls back to an
// old-style (XEmbed) tray icon, which GTK shows as soon as it is built. The
// library's fallback then renames it, which rebuilds its window; that, or
// hiding it, before the tray has embedded it leaves GDK's update freezing out
// of balance, and the tray's map of the icon prints a Gdk-CRITICAL
// (gdk_window_thaw_toplevel_updates) on every start. This subclass builds
// the icon without renaming it (the program's name is its class already)
// and hides it only when it goes.
struct TrayIndicator {
  AppIndicator parent;
};
struct TrayIndicatorClass {
  AppIndicatorClass parent;
};
G_DEFINE_TYPE(TrayIndicator, tray_indicator, APP_INDICATOR_TYPE)

// GtkStatusIcon is deprecated, and still the only way into an XEmbed tray.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void syncFallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  const char* name = app_indicator_get_icon(indicator);
  const char* dir = app_indicator_get_icon_theme_path(indicator);
  const auto file = std::filesystem::path(dir != nullptr ? dir : "") / (std::string(name) + ".png");
  if (dir != nullptr && std::filesystem::exists(file))
    gtk_status_icon_set_from_file(icon, file.c_str());
  else
    gtk_status_icon_set_from_icon_name(icon, name);
  const char* title = app_indicator_get_title(indicator);
  gtk_status_icon_set_title(icon, title != nullptr ? title : "");
  gtk_status_icon_set_tooltip_text(icon, title);
  gtk_status_icon_set_visible(icon,
                              app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

void popUpMenu(GtkStatusIcon*, AppIndicator* indicator) {
  if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, nullptr);
}

GtkStatusIcon* fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON,
                   G_CALLBACK(+[](AppIndicator* indicator, GtkStatusIcon* icon) {
                     syncFallback(indicator, icon);
                   }),
                   icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS,
                   G_CALLBACK(+[](AppIndicator* indicator, const char*, GtkStatusIcon* icon) {
                     syncFallback(indicator, icon);
                   }),
                   icon);
  g_signal_connect(indicator, "notify::title",
                   G_CALLBACK(+[](AppIndicator* indicator, GParamSpec*, GtkStatusIcon* icon) {
                     syncFallback(indicator, icon);
                   }),
                   icon);
  g_signal_connect(icon, "activate", G_CALLBACK(popUpMenu), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(popUpMenu), indicator);
  syncFallback(indicator, icon);
  return icon;
}

// A StatusNotifierItem host appeared: the XEmbed icon goes.
void unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

void tray_indicator_init(TrayIndicator*) {}
void tray_indicator_class_init(TrayIndicatorClass* klass) {
  klass->parent.fallback = fallback;
  klass->parent.unfallback = unfallback;
}

#pragma GCC diagnostic pop

AppIndicator* newIndicator(const std::string& appId, const std::string& icon,
                           const std::filesystem::path& iconDir) {
  auto* categories =
      static_cast<GEnumClass*>(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
  const char* category =
      g_enum_get_value(categories, APP_INDICATOR_CATEGORY_APPLICATION_STATUS)->value_nick;
  g_type_class_unref(categories);
  return APP_INDICATOR(g_object_new(tray_indicator_get_type(), "id", appId.c_str(), "category",
                                    category, "icon-name", icon.c_str(), "icon-theme-path",
                                    iconDir.c_str(), nullptr));
}

}  // namespace

AppIndicatorTray::AppIndicatorTray(Dispatcher& main, Background& background,
                                   std::filesystem::path iconDir, std::string appId,
                                   std::string appName)
    : main_(main),
      background_(background),
      iconDir_(std::move(iconDir)),
      appId_(std::move(appId)),
      toolTip_(std::move(appName)) {
  // Icons show only while a watcher runs (a panel with a tray; GNOME with
  // its extension); it may come and go with the panel.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<AppIndicatorTray*>(self)->watcher_ = true;
      },
      [](GDBusConnection*, const char*, gpointer self) {
        auto* tray = static_cast<AppIndicatorTray*>(self);
        if (tray->watcher_) logWarning("the desktop's tray went away");
        tray->watcher_ = false;
      },
      this, nullptr);
}

AppIndicatorTray::~AppIndicatorTray() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  for (auto& [id, icon] : icons_) {
    releaseMenu(icon.menu);
    if (icon.indicator != nullptr) g_object_unref(icon.indicator);
  }
}

bool AppIndicatorTray::shownOnDesktop() const {
  if (watcher_) return true;
#ifdef GDK_WINDOWING_X11
  // Without a watcher the indicator's icon goes to an old-style (XEmbed)
  // system tray, which shows it wherever one owns this screen's
  // _NET_SYSTEM_TRAY_S<n> selection (trayer, stalonetray, many panels).
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" +
      std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_get_xatom_by_name_for_display(
                                                               display, selection.c_str())) != None;
#else
  return false;
#endif
}

bool AppIndicatorTray::exists(const std::string& id) const { return icons_.count(id) != 0; }

bool AppIndicatorTray::create(const TrayIconSpec& spec) {
  if (exists(spec.id)) return false;
  Icon& icon = icons_[spec.id];
  icon.entries = spec.menu;
  icon.toolTip = spec.toolTip;
  const auto path = iconDir_ / (iconName(spec.id) + ".png");
  const std::string png(spec.png.begin(), spec.png.end());
  background_.run(
      [path, png] {
        try {
          writeFileAtomically(path, png);
        } catch (const std::exception& e) {
          logWarning(std::string("tray icon file: ") + e.what());
        }
      },
      [this, id = spec.id] { realise(id); });
  return true;
}

void AppIndicatorTray::realise(const std::string& id) {
  // Removed meanwhile, or already realised by an earlier create of this id.
  const auto it = icons_.find(id);
  if (it == icons_.end() || it->second.indicator != nullptr) return;
  Icon& icon = it->second;
  icon.indicator = newIndicator(appId_, iconName(id), iconDir_);
  app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
  describe(id, icon);
  attachMenu(icon);
}

void AppIndicatorTray::describe(const std::string& id, Icon& icon) {
  if (icon.indicator == nullptr) return;
  // The status as the item's tooltip, as its title (for hosts that show
  // that instead) and as the icon's description for screen readers.
  toolTip_.set(icon.toolTip);
  app_indicator_set_title(icon.indicator, icon.toolTip.c_str());
  app_indicator_set_icon_full(icon.indicator, iconName(id).c_str(), icon.toolTip.c_str());
}

void AppIndicatorTray::attachMenu(Icon& icon) {
  if (icon.indicator == nullptr) return;  // attached once the icon is realised
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : icon.entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Check:
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case MenuEntry::Kind::Plain:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    if (entry.action) {
      // Posted, so that an action that rebuilds this menu runs after the
      // menu has finished with the click.
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* a = static_cast<ItemAction*>(p);
            a->main->post(a->fn);
          }),
          new ItemAction{&main_, entry.action},
          [](gpointer p, GClosure*) { delete static_cast<ItemAction*>(p); }, GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // Our own reference: the indicator drops its one when it gets the next
  // menu, and the old menu must still be there for us to destroy.
  g_object_ref_sink(menu);
  app_indicator_set_menu(icon.indicator, GTK_MENU(menu));
  releaseMenu(icon.menu);  // the previous one
  icon.menu = menu;
}

bool AppIndicatorTray::setMenu(const std::string& id, std::vector<MenuEntry> menu) {
  const auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  it->second.entries = std::move(menu);
  attachMenu(it->second);
  return true;
}

bool AppIndicatorTray::setToolTip(const std::string& id, const std::string& text) {
  const auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  if (it->second.toolTip == text) return true;
  it->second.toolTip = text;
  describe(id, it->second);
  return true;
}

bool AppIndicatorTray::remove(const std::string& id) {
  const auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  Icon& icon = it->second;
  if (icon.indicator != nullptr) {
    app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(icon.indicator);
  }
  releaseMenu(icon.menu);
  icons_.erase(it);
  return true;
}

std::string AppIndicatorTray::activationToken() {
  std::string token;
#ifdef GDK_WINDOWING_WAYLAND
  // On Wayland a window comes forward only with a token (the compositor
  // hands one out for the app); on X11 presenting it already does.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return token;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  GAppInfo* app = g_app_info_create_from_commandline(g_get_prgname(), g_get_application_name(),
                                                     G_APP_INFO_CREATE_NONE, nullptr);
  if (app != nullptr) {
    gchar* id =
        g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), app, nullptr);
    if (id != nullptr) token = id;
    g_free(id);
    g_object_unref(app);
  }
  g_object_unref(context);
#endif
  return token;
}

}  // namespace sm::shell
