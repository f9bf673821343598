/*
 * Adapters between the session controller's ports and the program. TreePageView replays the
 * shell's JSON view operations onto whatever page its getter currently returns. DeviceTourFlags
 * keeps the tour mark in each user's device store. ShellAlerts forwards alert calls to a shell
 * that may be absent. MachineFlags opens the device-wide key-value file on first use and
 * serializes access with a mutex.
 */
#include "app/session_ports.h"

#include <sys/stat.h>

#include <map>
#include <stdexcept>

namespace sm::app {

void TreePageView::apply(const nlohmann::json& ops) {
  // The view operations the shell writes, by their "op"; others are skipped.
  using Write = void (*)(view::ViewTree&, const std::string& id, const nlohmann::json& op);
  static const std::map<std::string, Write> writes = {
      {"text", [](view::ViewTree& t, const std::string& id,
                  const nlohmann::json& op) { t.text(id, op.value("value", "")); }},
      {"class",
       [](view::ViewTree& t, const std::string& id, const nlohmann::json& op) {
         t.cls(id, op.value("name", ""), op.value("on", false));
       }},
      {"hidden", [](view::ViewTree& t, const std::string& id,
                    const nlohmann::json& op) { t.hidden(id, op.value("value", false)); }},
      {"prop",
       [](view::ViewTree& t, const std::string& id, const nlohmann::json& op) {
         const auto value = op.find("value");
         // A boolean value sets the named flag and a string sets the element's value; any other
         // value is skipped.
         if (value != op.end() && value->is_boolean())
           t.flag(id, op.value("name", ""), value->get<bool>());
         else if (value != op.end() && value->is_string())
           t.value(id, value->get<std::string>());
       }},
  };
  screens::PageController* page = page_();
  // With no page, or ops that are not an array, nothing is written or flushed.
  if (page == nullptr || !ops.is_array()) return;
  view::ViewTree& tree = page->view();
  for (const auto& op : ops)
    if (const auto it = writes.find(op.value("op", "")); it != writes.end())
      it->second(tree, op.value("id", ""), op);
  // One flush per batch, after every operation is written.
  page->flush();
}

bool DeviceTourFlags::seen(const std::string& userId) {
  account::KvStore& db = device_.user(userId);
  // A user store that is not open counts as seen, so the tour is not offered.
  return !db.isOpen() || db.get(account::tourKey(userId)).has_value();
}

void DeviceTourFlags::markSeen(const std::string& userId) {
  device_.user(userId).put(account::tourKey(userId), "1");
}

std::string ShellAlerts::stateText() { return shell_ ? shell_->alertStateText() : std::string(); }

bool ShellAlerts::canAsk() {
  // Asking is possible only while a shell exists and the permission is still undecided.
  return shell_ && shell_->permission() == platform::Permission::Default;
}

void ShellAlerts::request() {
  if (shell_) shell_->requestAlerts();
}

MachineFlags::~MachineFlags() = default;

account::KvStore& MachineFlags::db() {
  if (!db_) {
    std::error_code ec;
    // Owner-only mode is set only when the directory was just created; an existing directory keeps
    // its mode, and errors are held in ec without stopping.
    if (std::filesystem::create_directories(dir_, ec)) ::chmod(dir_.c_str(), 0700);
    // The same file as account::DeviceStore::machine().
    db_ = std::make_unique<account::KvStore>(dir_ / "device.db");
  }
  return *db_;
}

std::optional<std::string> MachineFlags::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  return db().get(key);
}

bool MachineFlags::put(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  return db().put(key, value);
}

}  // namespace sm::app
