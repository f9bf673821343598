#pragma once
// Errors in the shape of the hosted REST layer: {code, details, hint, message}.

#include <optional>
#include <stdexcept>
#include <string>

#include "gateway/http_message.h"
#include "gateway/pg.h"

namespace sm::gateway {

struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, const std::string& message,
           std::optional<std::string> details = std::nullopt,
           std::optional<std::string> hint = std::nullopt)
      : std::runtime_error(message),
        status(status),
        code(std::move(code)),
        details(std::move(details)),
        hint(std::move(hint)) {}

  int status;
  std::string code;
  std::optional<std::string> details;
  std::optional<std::string> hint;
  HeaderList headers;
};

HttpResponse toResponse(const ApiError& error);

// A database error as the REST layer reports it. Permission failures are 401
// for the anonymous role and 403 for a signed-in user.
ApiError fromDatabase(const PgError& error, bool signedIn);

}  // namespace sm::gateway
