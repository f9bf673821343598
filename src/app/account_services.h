#pragma once
// The account side that lasts as long as the program: the backend settings,
// the HTTP transport, the Auth and REST clients, the signed-in session with
// its vault, and the device store. Members are destroyed in reverse order,
// so the session stops before the vault and the transport it calls.

#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/curl_transport.h"
#include "account/device_store.h"
#include "account/settings.h"
#include "base/log.h"
#include "platform/services.h"

namespace sm::app {

// This program's folder among the person's data: <data>/shelf-mates.
std::filesystem::path ownDataFolder(const platform::UserFolders& folders);

struct AccountServices {
  AccountServices(const platform::Services& platform, const Clock& clock, EventLoop& loop,
                  Dispatcher& mainThread);

  StderrLogger log;
  account::LoadedSettings settings;
  Dispatcher& dispatcher;  // the host's main loop, which outlives these
  account::CurlTransport transport;
  account::BackendConnection connection;
  account::HttpAuthClient authClient;
  std::unique_ptr<platform::SecretStore> vault;
  account::AuthSession session;
  account::RestClient rest;
  account::DeviceStore device;
};

}  // namespace sm::app
