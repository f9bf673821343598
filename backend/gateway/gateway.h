#pragma once
// The front door: checks the API key, answers CORS preflights, and hands each
// request to the Auth side, the REST side or the development outbox.

#include "gateway/auth_api.h"
#include "gateway/config.h"
#include "gateway/http_message.h"
#include "gateway/outbox.h"
#include "gateway/rest_api.h"

namespace sm::gateway {

class Gateway {
 public:
  // `outbox` is null unless development mail is on.
  Gateway(const Config& config, AuthApi& auth, RestApi& rest, const Outbox* outbox);

  HttpResponse handle(const HttpRequest& request);

 private:
  HttpResponse outbox(const HttpRequest& request);

  const Config& config_;
  AuthApi& auth_;
  RestApi& rest_;
  const Outbox* outbox_;
};

}  // namespace sm::gateway
