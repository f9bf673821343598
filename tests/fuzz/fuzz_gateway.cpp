// Fuzz target: one request as the gateway reads it off the socket. The
// input is the raw bytes of an HTTP request; the head goes through the
// request parser, the query through the REST query language, the body
// through the bounded JSON reader, and the lot through the SQL builders
// for a table shaped like the app's memos. Nothing may crash, recurse
// without bound or build SQL with a name the catalogue does not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/api_error.h"
#include "gateway/catalogue.h"
#include "gateway/http_server.h"
#include "gateway/json_body.h"
#include "gateway/rest_query.h"
#include "gateway/rest_statements.h"

namespace {

using namespace sm::gateway;

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "%s\n  %s\n", what.c_str(), detail.substr(0, 2000).c_str());
  std::abort();
}

const Table& memos() {
  static const Table table = [] {
    Table t;
    t.schema = "shelf_mates";
    t.name = "memos";
    for (const char* name : {"user_id", "id"}) t.columns.push_back({name, kTextOid, true});
    for (const char* name : {"text", "mode", "date", "days", "times", "enabled", "updated_at"}) {
      t.columns.push_back({name, kTextOid, false});
    }
    return t;
  }();
  return table;
}

// Every quoted identifier in the SQL must be one of the table's own.
void checkIdentifiers(const std::string& sql) {
  for (std::size_t at = sql.find('"'); at != std::string::npos;) {
    const std::size_t end = sql.find('"', at + 1);
    if (end == std::string::npos) fail("unbalanced quote in SQL", sql);
    const std::string name = sql.substr(at + 1, end - at - 1);
    if (name != "shelf_mates" && name != "memos" && memos().column(name) == nullptr) {
      fail("SQL names something outside the catalogue", sql);
    }
    at = sql.find('"', end + 1);
  }
}

template <typename Build>
void tryStatement(Build&& build) {
  try {
    SqlStatement statement = build();
    checkIdentifiers(statement.sql);
  } catch (const ApiError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto headEnd = input.find("\r\n\r\n");
  HttpRequest request;
  bool http10 = false;
  if (!parseRequestHead(input.substr(0, headEnd), request, http10)) return 0;
  for (const auto& [name, value] : request.headers) {
    if (value.find_first_of("\r\n") != std::string::npos) fail("a line break in a header", value);
  }
  const std::string_view body =
      headEnd == std::string_view::npos ? std::string_view() : input.substr(headEnd + 4);

  const QueryList query = parseQuery(request.query);
  for (const auto& [name, value] : query) {
    try {
      (void)parseFilter(name, value);
    } catch (const ApiError&) {
    }
  }

  tryStatement([&] { return readStatement(memos(), query); });
  tryStatement([&] { return deleteStatement(memos(), query); });

  auto json = parseJsonBody(body);
  if (!json) return 0;
  if (!nestingWithin(json->dump(), kMaxJsonDepth)) fail("the reader let a deep body through", "");
  if (json->is_object()) *json = nlohmann::json::array({*json});
  if (json->is_array() && !json->empty() &&
      std::all_of(json->begin(), json->end(), [](auto& row) { return row.is_object(); })) {
    for (auto resolution : {Resolution::none, Resolution::mergeDuplicates}) {
      tryStatement([&] { return upsertStatement(memos(), query, *json, {resolution, true}); });
    }
  }
  return 0;
}
