/*
 * Turns database failures into REST-style error values and renders those values as JSON responses.
 * fromDatabase picks an HTTP status from the SQLSTATE through statusFor and keeps the server's
 * message, detail and hint. toResponse writes the four body keys and copies any extra headers,
 * such as the bearer challenge that fromDatabase adds to a 401.
 */
#include "gateway/api_error.h"

#include "gateway/log.h"

namespace sm::gateway {

namespace {

// An absent text becomes JSON null rather than a missing key, so every error body carries the same
// four keys.
nlohmann::json orNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Exact codes are tested before their classes, so order decides: "P0001" gives 400 though class
// "P0" gives 500, and "42P17" gives 500 while other class-42 states fall to 400. Unmatched states
// such as "22P02" also end at 400.
int statusFor(const std::string& state, bool signedIn) {
  auto cls = state.substr(0, 2);
  if (state == "42501") return signedIn ? 403 : 401;
  if (state == "23503" || state == "23505") return 409;
  if (state == "25006") return 405;
  if (state == "42883" || state == "42P01") return 404;
  if (state == "P0001") return 400;
  if (cls == "08" || cls == "53") return 503;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  if (cls == "09" || cls == "25" || cls == "2D" || cls == "38" || cls == "39" || cls == "3B" ||
      cls == "40" || cls == "54" || cls == "55" || cls == "57" || cls == "58" || cls == "F0" ||
      cls == "HV" || cls == "P0" || cls == "XX" || state == "42P17") {
    return 500;
  }
  return 400;
}

}  // namespace

HttpResponse toResponse(const ApiError& error) {
  auto response = HttpResponse::json(error.status, {{"code", error.code},
                                                    {"details", orNull(error.details)},
                                                    {"hint", orNull(error.hint)},
                                                    {"message", error.what()}});
  for (const auto& h : error.headers) response.headers.push_back(h);
  return response;
}

ApiError fromDatabase(const PgError& error, bool signedIn) {
  // The client's own words name the server's socket or address: they go to
  // the log, not to whoever asked.
  if (error.sqlstate.rfind("08", 0) == 0) {
    logLine("rest: database unavailable: " + std::string(error.what()));
    return ApiError(503, "PGRST001", "Database client error. Retrying the connection.");
  }
  ApiError out(statusFor(error.sqlstate, signedIn), error.sqlstate, error.what(), error.detail,
               error.hint);
  // The only state that maps to 401 is 42501 without sign-in, and that answer names the bearer
  // scheme it expects.
  if (out.status == 401) out.headers.emplace_back("WWW-Authenticate", "Bearer");
  return out;
}

}  // namespace sm::gateway
