#pragma once
// Tray icons through Ayatana AppIndicator (StatusNotifierItem, or an XEmbed
// tray icon where no host for those runs). The desktop reads the icon from a
// file, which is written off the main loop; the icon counts as existing from
// create() on.

#include <filesystem>
#include <map>
#include <string>

#include "base/worker.h"
#include "shell/gtk/item_tool_tip.h"
#include "shell/tray.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace sm::shell {

class AppIndicatorTray : public Tray {
 public:
  // `appId` is what the desktop knows each icon by (its Id), so panels
  // match it with the app's entry; `appName` heads its tooltip.
  AppIndicatorTray(Dispatcher& main, Background& background, std::filesystem::path iconDir,
                   std::string appId, std::string appName);
  ~AppIndicatorTray() override;

  bool exists(const std::string& id) const override;
  bool create(const TrayIconSpec& spec) override;
  bool setMenu(const std::string& id, std::vector<MenuEntry> menu) override;
  bool setToolTip(const std::string& id, const std::string& text) override;
  bool remove(const std::string& id) override;
  // A StatusNotifierWatcher runs, or an X11 system tray takes the
  // indicator's fallback icon.
  bool shownOnDesktop() const override;
  std::string activationToken() override;

 private:
  struct Icon {
    AppIndicator* indicator = nullptr;  // once the icon file is written
    GtkWidget* menu = nullptr;
    std::vector<MenuEntry> entries;
    std::string toolTip;
  };
  void realise(const std::string& id);
  // The status text as the item's title and the icon's description.
  void describe(const std::string& id, Icon& icon);
  void attachMenu(Icon& icon);

  Dispatcher& main_;
  Background& background_;
  std::filesystem::path iconDir_;
  std::string appId_;
  ItemToolTip toolTip_;
  std::map<std::string, Icon> icons_;
  unsigned watch_ = 0;
  bool watcher_ = false;  // a StatusNotifierWatcher is on the bus
};

}  // namespace sm::shell
