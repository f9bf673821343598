#include "app/account_services.h"

namespace sm::app {
namespace {

account::LoadedSettings loadedSettings(const platform::UserFolders& folders, account::Logger& log) {
  account::LoadedSettings s = account::loadBackendSettings(folders.config);
  if (!s.problem.empty()) log.warn("Shelf Mates: the backend settings cannot be used", s.problem);
  return s;
}

}  // namespace

std::filesystem::path ownDataFolder(const platform::UserFolders& folders) {
  return folders.data / "shelf-mates";
}

AccountServices::AccountServices(const platform::Services& platform, const Clock& clock,
                                 EventLoop& loop, shell::Dispatcher& mainThread)
    : settings(loadedSettings(platform.folders(), log)),
      dispatcher(mainThread),
      transport(dispatcher),
      connection(settings, transport, dispatcher),
      authClient(connection),
      vault(platform.secretStore([this](auto fn) { dispatcher.post(std::move(fn)); },
                                 ownDataFolder(platform.folders()))),
      session(authClient, *vault, account::sessionKey(settings.settings.baseUrl), clock, loop, log),
      rest(connection, session),
      device(ownDataFolder(platform.folders())) {}

}  // namespace sm::app
