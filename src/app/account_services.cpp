#include "app/account_services.h"

namespace sm::app {
namespace {

account::LoadedSettings loadedSettings(Logger& log) {
  account::LoadedSettings s = account::loadBackendSettings();
  if (!s.problem.empty()) log.warn("the backend settings cannot be used", s.problem);
  return s;
}

}  // namespace

AccountServices::AccountServices(const Clock& clock, EventLoop& loop, Dispatcher& mainThread)
    : settings(loadedSettings(log)),
      dispatcher(mainThread),
      transport(dispatcher),
      connection(settings, transport, dispatcher),
      authClient(connection),
      vault(dispatcher, account::defaultDataDir()),
      session(authClient, vault, account::sessionKey(settings.settings.baseUrl), clock, loop, log),
      rest(connection, session),
      device(account::defaultDataDir()) {}

}  // namespace sm::app
