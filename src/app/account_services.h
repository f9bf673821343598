#pragma once
// The account side that lasts as long as the program: the backend settings,
// the HTTP transport, the Auth and REST clients, the signed-in session with
// its vault, and the device store. Members are destroyed in reverse order,
// so the session stops before the vault and the transport it calls.

#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/curl_transport.h"
#include "account/device_store.h"
#include "account/session_vault.h"
#include "account/settings.h"
#include "base/log.h"

namespace sm::app {

struct AccountServices {
  AccountServices(const Clock& clock, EventLoop& loop, Dispatcher& mainThread);

  StderrLogger log;
  account::LoadedSettings settings;
  Dispatcher& dispatcher;  // the host's main loop, which outlives these
  account::CurlTransport transport;
  account::BackendConnection connection;
  account::HttpAuthClient authClient;
  account::SystemVault vault;
  account::AuthSession session;
  account::RestClient rest;
  account::DeviceStore device;
};

}  // namespace sm::app
