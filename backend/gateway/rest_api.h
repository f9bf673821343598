#pragma once
// The REST side, under /rest/v1: tables and functions of the exposed schemas,
// each request one transaction as the caller's role, so that the database's
// row-level security decides what the caller sees and changes.

#include <string_view>

#include "gateway/catalogue.h"
#include "gateway/config.h"
#include "gateway/http_message.h"
#include "gateway/pg.h"

namespace sm::gateway {

class RestApi {
 public:
  RestApi(const Config& config, PgPool& pool, Catalogue catalogue);

  // `route` is the path below /rest/v1, starting with '/'.
  HttpResponse handle(const HttpRequest& request, std::string_view route);

 private:
  const Config& config_;
  PgPool& pool_;
  Catalogue catalogue_;
};

}  // namespace sm::gateway
