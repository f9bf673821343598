#pragma once
// The operating system's services beyond the window, behind our own
// interfaces. Each platform folder (linux/, later macos/) implements
// createServices(); CMake builds the one for the target.

#include <filesystem>
#include <memory>
#include <string>

#include "base/dispatch.h"
#include "platform/alerts.h"
#include "platform/autostart.h"
#include "platform/presence_signals.h"
#include "platform/secret_store.h"
#include "platform/user_folders.h"

namespace sm::platform {

class Services {
 public:
  virtual ~Services() = default;
  virtual UserFolders folders() const = 0;
  // Per-session files (sockets, locks) of `name`; not created here.
  virtual std::filesystem::path runtimeFolder(const std::string& name) const = 0;
  // This program's own file, for login start entries and helper programs.
  virtual std::filesystem::path executablePath() const = 0;
  virtual std::unique_ptr<Autostart> autostart(LaunchCommand command) const = 0;
  // The system keyring where there is one; `fileDir` holds what cannot go
  // there (created private to the user).
  virtual std::unique_ptr<SecretStore> secretStore(Dispatcher& mainThread,
                                                   std::filesystem::path fileDir) const = 0;
  virtual std::unique_ptr<AlertPermission> alertPermission() const = 0;
  virtual std::unique_ptr<PresenceSignals> presenceSignals() const = 0;
};

std::unique_ptr<Services> createServices();

}  // namespace sm::platform
