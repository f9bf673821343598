#pragma once
// Small adapters between a session's parts: the desktop shell's page writes
// into the screens' view tree, the tour's seen flags in each user's device
// database, the alert permission as the shell knows it, and the machine-wide
// device database as the shell's flag store.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "account/device_store.h"
#include "account/kv_store.h"
#include "screens/page_controller.h"
#include "screens/page_ports.h"
#include "shell/desktop_shell.h"
#include "shell/page_view.h"

namespace sm::app {

// The shell's view operations go into the current page's view tree, so that
// a whole view sent after a reload carries them too.
class TreePageView : public shell::PageView {
 public:
  explicit TreePageView(std::function<screens::PageController*()> page) : page_(std::move(page)) {}
  void apply(const nlohmann::json& ops) override;

 private:
  std::function<screens::PageController*()> page_;
};

// "shelf-mates-tour:" + user id in that user's database; a database that
// cannot be opened counts as seen.
class DeviceTourFlags : public screens::TourSeenFlags {
 public:
  explicit DeviceTourFlags(account::DeviceStore& device) : device_(device) {}
  bool seen(const std::string& userId) override;
  void markSeen(const std::string& userId) override;

 private:
  account::DeviceStore& device_;
};

// The alert permission through the running session's shell; without one
// there is nothing to ask.
class ShellAlerts : public screens::AlertsState {
 public:
  void setShell(shell::DesktopShell* shell) { shell_ = shell; }
  std::string stateText() override;
  bool canAsk() override;
  void request() override;

 private:
  shell::DesktopShell* shell_ = nullptr;
};

// The machine-wide device database (device.db in the device store's folder)
// for the shell's flags. The shell reads and writes them on its worker
// thread while the session reads and writes its automatic settings on
// the main thread; the connection and its cache serve one caller at a time,
// so every call holds a lock. The connection is its own, opened on first use.
class MachineFlags : public KeyValueStore {
 public:
  explicit MachineFlags(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~MachineFlags() override;
  std::optional<std::string> get(const std::string& key) override;
  bool put(const std::string& key, const std::string& value) override;

 private:
  account::KvStore& db();
  std::mutex mutex_;
  std::filesystem::path dir_;
  std::unique_ptr<account::KvStore> db_;
};

}  // namespace sm::app
