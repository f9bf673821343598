#pragma once
// Parsing of the REST query language subset: column lists and the filters
// eq, neq, gt, gte, lt, lte, in and is. Nothing here knows SQL.

#include <string>
#include <string_view>
#include <vector>

namespace sm::gateway {

enum class FilterOp { eq, neq, gt, gte, lt, lte, in, is };

struct Filter {
  std::string column;
  FilterOp op = FilterOp::eq;
  // One value, or the items of an in.(…) list. For `is`: null, true, false or unknown.
  std::vector<std::string> values;
};

// "op.value" for `column`; throws ApiError (400 PGRST100) when it does not parse.
Filter parseFilter(std::string column, std::string_view text);

// The items of "(a,b,\"c,d\")": double quotes protect commas and parentheses,
// a backslash escapes the next character inside quotes.
std::vector<std::string> parseInList(std::string_view text);

// "a,b,c" as names; throws ApiError (400 PGRST100) for an empty name or a
// feature this server does not offer (embedding, aliases, casts).
std::vector<std::string> parseColumnList(std::string_view text, std::string_view what);

}  // namespace sm::gateway
