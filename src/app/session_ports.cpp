#include "app/session_ports.h"

#include <sys/stat.h>

namespace sm::app {

void TreePageView::apply(const nlohmann::json& ops) {
  screens::PageController* page = page_();
  if (page == nullptr || !ops.is_array()) return;
  view::ViewTree& tree = page->view();
  for (const auto& op : ops) {
    const std::string kind = op.value("op", "");
    const std::string id = op.value("id", "");
    if (kind == "text") {
      tree.text(id, op.value("value", ""));
    } else if (kind == "class") {
      tree.cls(id, op.value("name", ""), op.value("on", false));
    } else if (kind == "hidden") {
      tree.hidden(id, op.value("value", false));
    } else if (kind == "prop") {
      const auto value = op.find("value");
      if (value != op.end() && value->is_boolean())
        tree.flag(id, op.value("name", ""), value->get<bool>());
      else if (value != op.end() && value->is_string())
        tree.value(id, value->get<std::string>());
    }
  }
  page->flush();
}

bool DeviceTourFlags::seen(const std::string& userId) {
  account::KvStore& db = device_.user(userId);
  return !db.isOpen() || db.get(account::tourKey(userId)).has_value();
}

void DeviceTourFlags::markSeen(const std::string& userId) {
  device_.user(userId).put(account::tourKey(userId), "1");
}

std::string ShellAlerts::stateText() { return shell_ ? shell_->alertStateText() : std::string(); }

bool ShellAlerts::canAsk() {
  return shell_ && shell_->permission() == platform::Permission::Default;
}

void ShellAlerts::request() {
  if (shell_) shell_->requestAlerts();
}

MachineFlags::~MachineFlags() = default;

account::KvStore& MachineFlags::db() {
  if (!db_) {
    std::error_code ec;
    if (std::filesystem::create_directories(dir_, ec)) ::chmod(dir_.c_str(), 0700);
    // The same file as account::DeviceStore::machine().
    db_ = std::make_unique<account::KvStore>(dir_ / "device.db");
  }
  return *db_;
}

std::optional<std::string> MachineFlags::get(const std::string& key) { return db().get(key); }

bool MachineFlags::put(const std::string& key, const std::string& value) {
  return db().put(key, value);
}

}  // namespace sm::app
