#pragma once
// The SQL for one REST request. Identifiers come only from the catalogue,
// values only as bound parameters; unknown names are refused here with the
// REST layer's error codes.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/catalogue.h"
#include "gateway/http_message.h"
#include "gateway/pg.h"

namespace sm::gateway {

struct SqlStatement {
  std::string sql;
  std::vector<PgParam> params;
};

std::string quoteIdent(std::string_view name);

// Result row: (number of rows, JSON array of them), at most `maxRows` rows
// when it is not 0, so that no read builds an answer without bound.
SqlStatement readStatement(const Table& table, const QueryList& query, int maxRows = 0);

enum class Resolution { none, mergeDuplicates, ignoreDuplicates };

struct WriteOptions {
  Resolution resolution = Resolution::none;
  bool returnRows = false;
};

// `rows` is a JSON array of objects with the same keys. Result row: (rows
// written, rows inserted, JSON array of the written rows or []).
SqlStatement upsertStatement(const Table& table, const QueryList& query, const nlohmann::json& rows,
                             WriteOptions options);

// Refuses a delete without filters. No result rows.
SqlStatement deleteStatement(const Table& table, const QueryList& query);

struct CallStatement {
  SqlStatement statement;
  const Function* function = nullptr;
};

// Picks the overload whose argument names fit `args` (a JSON object). Result
// row: the JSON text of the function's result, absent for a void function.
CallStatement callStatement(const std::vector<const Function*>& overloads, std::string_view schema,
                            std::string_view name, const nlohmann::json& args);

}  // namespace sm::gateway
