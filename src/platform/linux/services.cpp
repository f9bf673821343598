// The Linux desktop's services: XDG folders and autostart, the Secret
// Service keyring, the notification service, /proc.

#include "platform/services.h"

#include "platform/linux/keyring_store.h"
#include "platform/linux/notification_alerts.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_folders.h"

namespace sm::platform {
namespace {

// Holds no state; each call builds a new object that the caller owns.
class LinuxServices : public Services {
 public:
  UserFolders folders() const override { return xdgFolders(); }
  std::filesystem::path runtimeFolder(const std::string& name) const override {
    return xdgRuntimeFolder(name);
  }
  std::filesystem::path executablePath() const override { return ownExecutable(); }
  std::unique_ptr<Autostart> autostart(LaunchCommand command) const override {
    // Autostart entries go under the XDG config folder.
    return std::make_unique<XdgAutostart>(xdgFolders().config, std::move(command));
  }
  std::unique_ptr<SecretStore> secretStore(Dispatcher& mainThread,
                                           std::filesystem::path fileDir) const override {
    // `fileDir` is where the fallback file goes when no keyring answers.
    return std::make_unique<KeyringStore>(mainThread, std::move(fileDir));
  }
  std::unique_ptr<AlertPermission> alertPermission() const override {
    return std::make_unique<NotificationAlerts>();
  }
  std::unique_ptr<PresenceSignals> presenceSignals() const override {
    // Called without options, so it takes the declaration's defaults. The
    // SHELF_MATES_IDLE_THRESHOLD_MS and SHELF_MATES_PRESENCE_POLL_MS environment variables still
    // override them.
    return createPresenceSignals();
  }
};

}  // namespace

// Entry point the shared code uses to get the Linux implementations.
std::unique_ptr<Services> createServices() { return std::make_unique<LinuxServices>(); }

}  // namespace sm::platform
