/*
 * Builds the app's account service objects in one constructor from the platform services, clock,
 * event loop and main-thread dispatcher. Each initializer hands earlier members to later ones. The
 * loaded settings give the connection and the session key, and the own data folder holds both the
 * secret store and the device data. Members are built in declaration order, so that order must
 * match these dependencies; `log`, used by the first initializer, must come before `settings`.
 */
#include "app/account_services.h"

namespace sm::app {
namespace {

account::LoadedSettings loadedSettings(const platform::UserFolders& folders, Logger& log) {
  account::LoadedSettings s = account::loadBackendSettings(folders.config);
  // Only warns: the settings come back with their problem set, so callers can still see it.
  if (!s.problem.empty()) log.warn("the backend settings cannot be used", s.problem);
  return s;
}

}  // namespace

// The folder that both the secret store and the device data use.
std::filesystem::path ownDataFolder(const platform::UserFolders& folders) {
  return folders.data / "shelf-mates";
}

AccountServices::AccountServices(const platform::Services& platform, const Clock& clock,
                                 EventLoop& loop, Dispatcher& mainThread)
    : settings(loadedSettings(platform.folders(), log)),
      dispatcher(mainThread),
      transport(dispatcher),
      connection(settings, transport, dispatcher),
      authClient(connection),
      vault(platform.secretStore(dispatcher, ownDataFolder(platform.folders()))),
      session(authClient, *vault, account::sessionKey(settings.settings.baseUrl), clock, loop, log),
      rest(connection, session),
      device(ownDataFolder(platform.folders())) {}

}  // namespace sm::app
