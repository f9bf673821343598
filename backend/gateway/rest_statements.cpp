/*
 * Builds the SQL text and bound values for each kind of REST request after checking every column
 * and function argument against the catalogue's Table or Function. Names enter the text only
 * through quoteIdent and values only through placeholder, which numbers them by their position in
 * params. Each statement returns a result row whose columns RestApi::handle reads by position: a
 * count and a JSON array for reads, written and inserted counts and a JSON array for upserts, one
 * JSON text for calls.
 */
#include "gateway/rest_statements.h"

#include <algorithm>
#include <set>

#include "gateway/api_error.h"
#include "gateway/rest_query.h"

namespace sm::gateway {

namespace {

// The count is taken after expanding "*", so "*,*" on a 600-column table counts 1200 and is
// refused.
constexpr std::size_t kMaxSelectedColumns = 1000;

std::string qualified(const Table& table) {
  return quoteIdent(table.schema) + "." + quoteIdent(table.name);
}

ApiError unknownColumn(const Table& table, std::string_view name) {
  return ApiError(400, "42703",
                  "column " + table.name + "." + std::string(name) + " does not exist");
}

const Column& requireColumn(const Table& table, std::string_view name) {
  const Column* column = table.column(name);
  if (column == nullptr) throw unknownColumn(table, name);
  return *column;
}

// Appends the value and returns its 1-based position, so the first call yields "$1" and the third
// "$3"; a nullopt value binds SQL NULL.
std::string placeholder(SqlStatement& statement, std::optional<std::string> value, Oid type) {
  statement.params.push_back(PgParam{std::move(value), type});
  return "$" + std::to_string(statement.params.size());
}

// The column must exist; the quoted catalogue name, not the query text, goes into the SQL, and
// each value is bound with the column's type.
std::string condition(const Table& table, const Filter& filter, SqlStatement& statement) {
  const Column& column = requireColumn(table, filter.column);
  const std::string name = quoteIdent(column.name);
  switch (filter.op) {
    case FilterOp::is:
      return name + " is " + filter.values.front();  // one of four fixed words
    case FilterOp::in: {
      // An empty in.() list matches no row.
      if (filter.values.empty()) return "false";
      std::string list;
      for (const auto& v : filter.values) {
        if (!list.empty()) list += ", ";
        list += placeholder(statement, v, column.type);
      }
      return name + " in (" + list + ")";
    }
    default: {
      // Indexed by enum position: eq to lte are the first six FilterOp values, in the same order
      // as these operators; in and is never reach this branch.
      static constexpr std::string_view kSql[] = {"=", "<>", ">", ">=", "<", "<="};
      return name + " " + std::string(kSql[static_cast<int>(filter.op)]) + " " +
             placeholder(statement, filter.values.front(), column.type);
    }
  }
}

// Filters are every query parameter that is not one of `reserved`.
std::string whereClause(const Table& table, const QueryList& query,
                        std::initializer_list<std::string_view> reserved, SqlStatement& statement) {
  // Every parameter not reserved becomes one condition, joined by and: ?age=gt.30&name=eq.x gives
  // where "age" > $1 and "name" = $2. With no filters the result is an empty string.
  static constexpr std::string_view kUnsupported[] = {"order", "limit", "offset", "columns",
                                                      "or",    "and",   "not"};
  std::string where;
  for (const auto& [name, value] : query) {
    if (std::find(reserved.begin(), reserved.end(), name) != reserved.end()) continue;
    if (std::find(std::begin(kUnsupported), std::end(kUnsupported), name) !=
        std::end(kUnsupported)) {
      throw ApiError(400, "PGRST100", "the query parameter " + name + " is not supported here");
    }
    Filter filter = parseFilter(name, value);
    where += where.empty() ? " where " : " and ";
    where += condition(table, filter, statement);
  }
  return where;
}

// Any parameter outside allowed is refused with 400, filters included.
void refuseParameters(const QueryList& query, std::initializer_list<std::string_view> allowed) {
  for (const auto& [name, value] : query) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      throw ApiError(400, "PGRST100", "the query parameter " + name + " is not supported here");
    }
  }
}

// A repeated parameter yields its first value.
std::optional<std::string> findParam(const QueryList& query, std::string_view name) {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// A string goes as raw text to a non-JSON argument, so "5" for an integer is sent as 5; for json
// and jsonb it is serialized and arrives as the JSON string "5" with its quotes. Other values are
// always serialized.
std::string argumentText(const nlohmann::json& value, Oid type) {
  if (type != kJsonOid && type != kJsonbOid && value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace

// Each quote inside the name is doubled: a"b becomes "a""b".
std::string quoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Without select, or with select=*, every column is taken in catalogue order; otherwise the named
// list, where a "*" expands in place.
SqlStatement readStatement(const Table& table, const QueryList& query, int maxRows) {
  SqlStatement statement;
  std::string columns;
  std::size_t selected = 0;
  auto select = findParam(query, "select");
  std::vector<std::string> names;
  if (!select || *select == "*") {
    for (const auto& c : table.columns) names.push_back(c.name);
  } else {
    names = parseColumnList(*select, "select");
  }
  for (const auto& n : names) {
    if (n == "*") {
      for (const auto& c : table.columns) {
        columns += (columns.empty() ? "" : ", ") + quoteIdent(c.name);
        ++selected;
      }
      continue;
    }
    columns += (columns.empty() ? "" : ", ") + quoteIdent(requireColumn(table, n).name);
    ++selected;
  }
  // PostgreSQL fails a row of more than 1,664 columns; refuse well before.
  if (selected > kMaxSelectedColumns) {
    throw ApiError(400, "PGRST100",
                   "a select list names at most " + std::to_string(kMaxSelectedColumns) +
                       " columns, this one " + std::to_string(selected));
  }
  const std::string where = whereClause(table, query, {"select"}, statement);
  // A maxRows of 0 or less adds no limit.
  const std::string limit = maxRows > 0 ? " limit " + std::to_string(maxRows) : "";
  // count(*) counts the rows of the limited subquery, so it never exceeds maxRows; json_agg over
  // no rows is NULL, hence the coalesce to '[]'.
  statement.sql = "select count(*), coalesce(json_agg(_r), '[]')::text from (select " + columns +
                  " from " + qualified(table) + where + limit + ") _r";
  return statement;
}

// rows must hold at least one element, since the first row supplies the keys when columns is
// absent.
SqlStatement upsertStatement(const Table& table, const QueryList& query, const nlohmann::json& rows,
                             WriteOptions options) {
  refuseParameters(query, {"on_conflict", "select", "columns"});
  SqlStatement statement;

  // `columns` names the columns to write; without it they are the first
  // row's keys, and every row must have the same ones.
  std::vector<std::string> keys;
  if (auto named = findParam(query, "columns")) {
    for (auto& name : parseColumnList(*named, "columns")) {
      // A name quoted as "a" in columns is unquoted, and repeats are dropped: columns=a,"a",b
      // gives a and b.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(name);
    }
  } else {
    for (const auto& [k, v] : rows.front().items()) keys.push_back(k);
    const std::set<std::string> keySet(keys.begin(), keys.end());
    for (const auto& row : rows) {
      std::set<std::string> rowKeys;
      for (const auto& [k, v] : row.items()) rowKeys.insert(k);
      // Key sets are compared without regard to order: {"a":1,"b":2} and {"b":3,"a":4} match,
      // {"a":1} does not.
      if (rowKeys != keySet) throw ApiError(400, "PGRST102", "All object keys must match");
    }
  }
  std::string columns;
  for (const auto& k : keys) {
    // Each key must be a column of the table before its text is quoted into the SQL.
    if (table.column(k) == nullptr) {
      throw ApiError(
          400, "PGRST204",
          "Could not find the '" + k + "' column of '" + table.name + "' in the schema cache");
    }
    columns += (columns.empty() ? "" : ", ") + quoteIdent(k);
  }

  std::string conflict;
  if (options.resolution != Resolution::none) {
    std::vector<std::string> target;
    if (auto onConflict = findParam(query, "on_conflict")) {
      target = parseColumnList(*onConflict, "on_conflict");
      for (const auto& t : target) requireColumn(table, t);
    } else {
      // on_conflict replaces the primary key as the target; with neither, 42P10 is raised before
      // any SQL runs.
      target = table.primaryKey();
    }
    if (target.empty()) {
      throw ApiError(400, "42P10",
                     "there is no unique or exclusion constraint matching the ON CONFLICT "
                     "specification");
    }
    std::string targetSql;
    for (const auto& t : target) targetSql += (targetSql.empty() ? "" : ", ") + quoteIdent(t);
    conflict = " on conflict (" + targetSql + ")";
    if (options.resolution == Resolution::ignoreDuplicates) {
      conflict += " do nothing";
    } else {
      std::string sets;
      for (const auto& k : keys) {
        // Target columns matched already and are not updated; every other key takes the incoming
        // value from excluded.
        if (std::find(target.begin(), target.end(), k) != target.end()) continue;
        sets += (sets.empty() ? "" : ", ") + quoteIdent(k) + " = excluded." + quoteIdent(k);
      }
      // When every key is a target column, a self-assignment of the first one still makes do
      // update fire, so the conflicting row is returned and counted; do nothing would not return
      // it.
      if (sets.empty()) {
        sets = quoteIdent(target.front()) + " = excluded." + quoteIdent(target.front());
      }
      conflict += " do update set " + sets;
    }
  }

  // All rows travel as one JSON parameter that json_populate_recordset turns into rows of the
  // table's type; only the listed columns are selected, so unnamed columns take their defaults.
  const std::string source = placeholder(statement, rows.dump(), kJsonOid);
  const std::string insertColumns = keys.empty() ? "" : " (" + columns + ")";
  // _t.xmax = 0 holds for a row this insert created and not for one updated through on conflict,
  // which lets the second count separate inserts; with returnRows false every _row is null and the
  // filter leaves '[]'.
  statement.sql = "with _w as (insert into " + qualified(table) + " as _t" + insertColumns +
                  " select " + columns + " from json_populate_recordset(null::" + qualified(table) +
                  ", " + source + ")" + conflict + " returning (_t.xmax = 0) as _inserted" +
                  (options.returnRows ? ", to_json(_t.*) as _row" : ", null::json as _row") +
                  ") select count(*), count(*) filter (where _inserted), "
                  "coalesce(json_agg(_row) filter (where _row is not null), '[]')::text from _w";
  return statement;
}

// Every parameter is a filter here; a delete without any is refused, so one request cannot empty a
// table.
SqlStatement deleteStatement(const Table& table, const QueryList& query) {
  SqlStatement statement;
  const std::string where = whereClause(table, query, {}, statement);
  if (where.empty()) throw ApiError(400, "21000", "DELETE requires a WHERE clause");
  statement.sql = "delete from " + qualified(table) + where;
  return statement;
}

// The first overload fits where every given key names an argument and every non-optional argument
// is given: for f(a, b optional), {"a":1} fits while {"a":1,"c":2} and {} do not. Overload order
// decides between several fits.
CallStatement callStatement(const std::vector<const Function*>& overloads, std::string_view schema,
                            std::string_view name, const nlohmann::json& args) {
  std::set<std::string> given;
  for (const auto& [k, v] : args.items()) given.insert(k);

  const Function* chosen = nullptr;
  for (const Function* f : overloads) {
    bool fits = std::all_of(given.begin(), given.end(), [&](const std::string& k) {
      return std::any_of(f->args.begin(), f->args.end(), [&](auto& a) { return a.name == k; });
    });
    fits = fits && std::all_of(f->args.begin(), f->args.end(), [&](const FunctionArg& a) {
             return a.optional || given.count(a.name) > 0;
           });
    if (fits) {
      chosen = f;
      break;
    }
  }
  const std::string fullName = std::string(schema) + "." + std::string(name);
  if (chosen == nullptr) {
    std::string list;
    for (const auto& k : given) list += (list.empty() ? "" : ", ") + k;
    const std::string signature =
        given.empty() ? fullName + " without parameters" : fullName + "(" + list + ")";
    throw ApiError(404, "PGRST202",
                   "Could not find the function " + signature + " in the schema cache",
                   "Searched for the function " + fullName +
                       (given.empty() ? " without parameters" : " with parameters " + list) +
                       ", but no matches were found in the schema cache.");
  }

  CallStatement call;
  call.function = chosen;
  SqlStatement& statement = call.statement;
  std::string argSql;
  for (const auto& a : chosen->args) {
    // Omitted optional arguments are left out so the function's defaults apply; the rest are
    // passed by name, "a" => $1, in the function's argument order, and a JSON null binds SQL NULL.
    if (!given.count(a.name)) continue;
    const auto& value = args.at(a.name);
    auto text =
        value.is_null() ? std::nullopt : std::optional<std::string>(argumentText(value, a.type));
    argSql += (argSql.empty() ? "" : ", ") + quoteIdent(a.name) + " => " +
              placeholder(statement, std::move(text), a.type);
  }
  const std::string invocation =
      quoteIdent(chosen->schema) + "." + quoteIdent(chosen->name) + "(" + argSql + ")";
  // A void function is called on its own; a set-returning one is aggregated into a JSON array,
  // '[]' when empty; otherwise the single value is converted with to_json.
  if (chosen->returnsVoid) {
    statement.sql = "select " + invocation;
  } else if (chosen->returnsSet) {
    statement.sql = "select coalesce(json_agg(_r), '[]')::text from " + invocation + " _r";
  } else {
    statement.sql = "select to_json(" + invocation + ")::text";
  }
  return call;
}

}  // namespace sm::gateway
