/*
 * Turns one REST request into one database transaction and turns its result into an HTTP response.
 * identify settles the caller's role and claims from the Authorization header, the route picks a
 * table or a function from the catalogue, and the rest_statements builders produce the SQL with
 * bound values. Inside the transaction the caller's role, claims, method, path and headers are set
 * first, then the role's catalogue settings, then the statement runs, and its result columns are
 * read by position according to the kind of request. ApiError and PgError are both turned into
 * error responses.
 */
#include "gateway/rest_api.h"

#include <algorithm>
#include <chrono>

#include "gateway/api_error.h"
#include "gateway/json_body.h"
#include "gateway/jwt.h"
#include "gateway/rest_statements.h"

namespace sm::gateway {

namespace {

// Tokens are accepted up to this many seconds past their expiry, for clock skew.
constexpr std::int64_t kClockLeewaySeconds = 30;

// The role becomes the database role of the transaction through set_config('role'), so it must
// name a role that exists in the database.
struct Caller {
  std::string role;    // anon or authenticated
  std::string claims;  // JSON text for request.jwt.claims
};

// Unix seconds from the system clock, the same time base as a token's expiry claim; the steady
// clock has no fixed epoch and could not be compared with it.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every token failure becomes a 401 with a WWW-Authenticate header that repeats the message as
// error_description, e.g. PGRST303 with "JWT expired".
ApiError jwtError(std::string code, const std::string& message) {
  ApiError error(401, std::move(code), message);
  error.headers.emplace_back(
      "WWW-Authenticate", "Bearer error=\"invalid_token\", error_description=\"" + message + "\"");
  return error;
}

// The checks run in order: no header gives anon; a header not starting with exactly "Bearer " or
// "bearer " is refused; a token equal to the publishable key gives anon; anything else must verify
// against the secret, with the leeway applied to expiry.
Caller identify(const HttpRequest& request, const Config& config) {
  auto authorization = request.header("authorization");
  if (!authorization) return {"anon", R"({"role":"anon"})"};
  std::string_view value = *authorization;
  if (value.size() < 7 || (value.substr(0, 7) != "Bearer " && value.substr(0, 7) != "bearer ")) {
    throw jwtError("PGRST301", "Authorization header is not a bearer token");
  }
  std::string_view token = value.substr(7);
  // The publishable key stands for the anonymous role, as on the hosted service.
  if (token == config.publishableKey) return {"anon", R"({"role":"anon"})"};
  JwtCheck check = verifyJwt(token, config.jwtSecret, nowSeconds(), kClockLeewaySeconds);
  // Expiry gets its own code, PGRST303; every other verification failure shares PGRST301 and
  // carries the verifier's reason as its message.
  if (check.failure == JwtFailure::expired) throw jwtError("PGRST303", "JWT expired");
  if (check.failure != JwtFailure::none) throw jwtError("PGRST301", check.reason);
  // A token without a role claim yields a JSON null, which matches neither accepted role and is
  // refused, as is any other role such as "admin".
  const auto role = check.claims.value("role", nlohmann::json());
  if (role != "authenticated" && role != "anon") {
    throw jwtError("PGRST301", "JWT role is not accepted here");
  }
  // The claims are serialized again from the parsed object rather than passed on as the token's
  // raw text.
  return {role.get<std::string>(), check.claims.dump()};
}

struct Prefer {
  Resolution resolution = Resolution::none;
  bool returnRows = false;
};

// Every Prefer header and each comma-separated item in it is read, trimmed of spaces; unknown
// items are ignored and later items override earlier ones, so "return=representation,
// return=minimal" leaves returnRows false.
Prefer parsePrefer(const HttpRequest& request) {
  Prefer prefer;
  for (const auto& [name, value] : request.headers) {
    if (name != "prefer") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (item == "resolution=merge-duplicates") prefer.resolution = Resolution::mergeDuplicates;
      if (item == "resolution=ignore-duplicates") prefer.resolution = Resolution::ignoreDuplicates;
      if (item == "return=representation") prefer.returnRows = true;
      if (item == "return=minimal") prefer.returnRows = false;
    }
  }
  return prefer;
}

// Only function calls pass emptyIsObject, so an empty body calls a function with no arguments,
// while an empty POST to a table is refused as invalid JSON.
nlohmann::json parseBody(const std::string& body, bool emptyIsObject) {
  if (body.empty() && emptyIsObject) return nlohmann::json::object();
  auto json = parseJsonBody(body);
  if (!json) throw ApiError(400, "PGRST102", "Empty or invalid json");
  return std::move(*json);
}

// A repeated header name keeps its last value, since each assignment overwrites the previous one;
// invalid UTF-8 is replaced instead of making dump throw.
std::string requestHeadersJson(const HttpRequest& request) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  return headers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpResponse jsonText(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.body = std::move(body);
  return r;
}

}  // namespace

RestApi::RestApi(const Config& config, PgPool& pool, Catalogue catalogue)
    : config_(config), pool_(pool), catalogue_(std::move(catalogue)) {}

// Everything before pool_.acquire() only validates and builds SQL, so a malformed request is
// refused without taking a connection.
HttpResponse RestApi::handle(const HttpRequest& request, std::string_view route) {
  // Declared outside the try so the PgError handler can pass it to fromDatabase; it stays false
  // when identify throws.
  bool signedIn = false;
  try {
    const Caller caller = identify(request, config_);
    signedIn = caller.role == "authenticated";

    // Reads name their schema with Accept-Profile, all other methods with Content-Profile; without
    // the header the first configured schema is used, and a schema the catalogue does not expose
    // gets a 406 listing the configured ones.
    const bool reading = request.method == "GET" || request.method == "HEAD";
    auto profile = request.header(reading ? "accept-profile" : "content-profile");
    const std::string schema = profile ? std::string(*profile) : config_.schemas.front();
    if (!catalogue_.exposes(schema)) {
      std::string list;
      for (const auto& s : config_.schemas) list += (list.empty() ? "" : ", ") + s;
      throw ApiError(406, "PGRST106", "Invalid schema: " + schema, std::nullopt,
                     "Only the following schemas are exposed: " + list);
    }

    // The API key may come as a query parameter (browsers' EventSource and
    // some clients); it is the gateway's, never a filter.
    QueryList query = parseQuery(request.query);
    query.erase(std::remove_if(query.begin(), query.end(),
                               [](const auto& p) { return p.first == "apikey"; }),
                query.end());
    std::string_view name = route.substr(route.empty() ? 0 : 1);
    const bool isCall = name.substr(0, 4) == "rpc/";
    if (isCall) name.remove_prefix(4);
    if (name.empty() || name.find('/') != std::string_view::npos) {
      throw ApiError(404, "PGRST125", "Invalid path specified in request URL");
    }

    SqlStatement statement;
    // kind is left unset here; every branch below assigns it, throws or returns before the
    // transaction reads it.
    enum class Kind { read, write, remove, call } kind;
    bool readOnly = reading;
    Prefer prefer = parsePrefer(request);
    const Function* function = nullptr;

    if (isCall) {
      if (request.method != "POST") {
        throw ApiError(405, "PGRST101", "Only POST is supported for functions here");
      }
      auto overloads = catalogue_.functions(schema, name);
      nlohmann::json args = parseBody(request.body, true);
      if (!args.is_object())
        throw ApiError(400, "PGRST102", "Function arguments must be an object");
      CallStatement call = callStatement(overloads, schema, name, args);
      statement = std::move(call.statement);
      function = call.function;
      // A function not marked volatile runs in a read-only transaction; volatile functions and all
      // table writes use a plain begin.
      readOnly = !function->isVolatile;
      kind = Kind::call;
    } else {
      const Table* table = catalogue_.table(schema, name);
      if (table == nullptr) {
        throw ApiError(404, "PGRST205",
                       "Could not find the table '" + schema + "." + std::string(name) +
                           "' in the schema cache");
      }
      if (reading) {
        statement = readStatement(*table, query, config_.maxRows);
        kind = Kind::read;
      } else if (request.method == "POST") {
        nlohmann::json body = parseBody(request.body, false);
        // A single object is treated as a one-row array, so {"a":1} and [{"a":1}] build the same
        // statement.
        if (body.is_object()) body = nlohmann::json::array({body});
        if (!body.is_array() ||
            std::any_of(body.begin(), body.end(), [](auto& row) { return !row.is_object(); })) {
          throw ApiError(400, "PGRST102", "Empty or invalid json");
        }
        // An empty array writes nothing and answers 201 without a connection; it also keeps
        // upsertStatement from reading the first row of an empty array.
        if (body.empty()) return HttpResponse::empty(201);
        statement = upsertStatement(*table, query, body,
                                    WriteOptions{prefer.resolution, prefer.returnRows});
        kind = Kind::write;
      } else if (request.method == "DELETE") {
        statement = deleteStatement(*table, query);
        kind = Kind::remove;
      } else {
        throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + request.method);
      }
    }

    auto conn = pool_.acquire();
    return inTransaction(*conn, readOnly ? "begin read only" : "begin", [&]() -> HttpResponse {
      // Each setting is local to the transaction (third argument true), so none outlives it on the
      // pooled connection; the role switch is what makes row-level security judge the caller.
      conn->exec(
          "select set_config('search_path', $1, true), set_config('role', $2, true), "
          "set_config('request.jwt.claims', $3, true), set_config('request.method', $4, true), "
          "set_config('request.path', $5, true), set_config('request.headers', $6, true)",
          {{quoteIdent(schema) + ", public", kTextOid},
           {caller.role, kTextOid},
           {caller.claims, kTextOid},
           {request.method, kTextOid},
           {request.path, kTextOid},
           {requestHeadersJson(request), kTextOid}});
      // Per-role settings run after the role switch, as one select with both name and value bound:
      // two settings give set_config($1, $2, true), set_config($3, $4, true).
      if (const RoleSettings& settings = catalogue_.roleSettings(caller.role); !settings.empty()) {
        SqlStatement apply;
        for (const auto& [name, value] : settings) {
          apply.sql += apply.sql.empty() ? "select " : ", ";
          apply.params.push_back({name, kTextOid});
          apply.params.push_back({value, kTextOid});
          apply.sql += "set_config($" + std::to_string(apply.params.size() - 1) + ", $" +
                       std::to_string(apply.params.size()) + ", true)";
        }
        conn->exec(apply.sql, apply.params);
      }
      PgResult result = conn->exec(statement.sql, statement.params);
      switch (kind) {
        case Kind::read: {
          const int count = std::stoi(result.text(0, 0));
          HttpResponse response = jsonText(200, request.method == "HEAD" ? "" : result.text(0, 1));
          response.headers.emplace_back(
              "Content-Range", count == 0 ? "*/*" : "0-" + std::to_string(count - 1) + "/*");
          return response;
        }
        case Kind::write: {
          const int written = std::stoi(result.text(0, 0));
          const int inserted = std::stoi(result.text(0, 1));
          // With merge-duplicates, 200 means every written row updated an existing one: two rows
          // both already present give written 2, inserted 0 and 200; any inserted row, or no
          // merge, gives 201.
          const int status =
              prefer.resolution == Resolution::mergeDuplicates && written > 0 && inserted == 0
                  ? 200
                  : 201;
          HttpResponse response =
              prefer.returnRows ? jsonText(status, result.text(0, 2)) : HttpResponse::empty(status);
          // Only the resolution preference is echoed back; return= preferences are not.
          if (prefer.resolution == Resolution::mergeDuplicates) {
            response.headers.emplace_back("Preference-Applied", "resolution=merge-duplicates");
          } else if (prefer.resolution == Resolution::ignoreDuplicates) {
            response.headers.emplace_back("Preference-Applied", "resolution=ignore-duplicates");
          }
          return response;
        }
        case Kind::remove:
          return HttpResponse::empty(204);
        case Kind::call:
          // A void function answers 204; otherwise a SQL null result is sent as the JSON literal
          // null.
          if (function->returnsVoid) return HttpResponse::empty(204);
          return jsonText(200, result.isNull(0, 0) ? "null" : result.text(0, 0));
      }
      return HttpResponse::empty(500);
    });
  } catch (const ApiError& error) {
    return toResponse(error);
  } catch (const PgError& error) {
    return toResponse(fromDatabase(error, signedIn));
  }
}

}  // namespace sm::gateway
