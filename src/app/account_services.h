#pragma once
// The account side that lasts as long as the program: the backend settings,
// the HTTP transport, the Auth and REST clients, the signed-in session with
// its vault, and the device store. Members are destroyed in reverse order,
// so the transport and the vault stop before the dispatcher they post to.

#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/curl_transport.h"
#include "account/device_store.h"
#include "account/logger.h"
#include "account/settings.h"
#include "app/main_loop_dispatcher.h"
#include "platform/services.h"

namespace sm::app {

// This program's folder among the person's data: <data>/shelf-mates.
std::filesystem::path ownDataFolder(const platform::UserFolders& folders);

struct AccountServices {
  AccountServices(const platform::Services& platform, const Clock& clock, EventLoop& loop,
                  shell::Dispatcher& mainThread);

  account::StderrLogger log;
  account::LoadedSettings settings;
  MainLoopDispatcher dispatcher;
  account::CurlTransport transport;
  account::BackendConnection connection;
  account::HttpAuthClient authClient;
  std::unique_ptr<platform::SecretStore> vault;
  account::AuthSession session;
  account::RestClient rest;
  account::DeviceStore device;
};

}  // namespace sm::app
