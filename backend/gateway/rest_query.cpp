/*
 * Turns query-string text into plain values: parseFilter splits "op.value" and hands in lists to
 * parseInList, and parseColumnList splits the select, columns and on_conflict values. Nothing is
 * checked against a table here, and every failure is an ApiError 400 PGRST100 whose details say
 * what was expected.
 */
#include "gateway/rest_query.h"

#include <algorithm>
#include <array>
#include <utility>

#include "gateway/api_error.h"

namespace sm::gateway {

namespace {

// An operator name must match one of these exactly, in lower case, so "EQ.1" is refused.
constexpr std::array<std::pair<std::string_view, FilterOp>, 8> kOps{{
    {"eq", FilterOp::eq},
    {"neq", FilterOp::neq},
    {"gt", FilterOp::gt},
    {"gte", FilterOp::gte},
    {"lt", FilterOp::lt},
    {"lte", FilterOp::lte},
    {"in", FilterOp::in},
    {"is", FilterOp::is},
}};

ApiError parseError(std::string message, std::string details) {
  return ApiError(400, "PGRST100", message, std::move(details));
}

ApiError filterError(std::string_view text, std::string details) {
  return parseError("failed to parse filter (" + std::string(text) + ")", std::move(details));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// The operator is the text before the first dot and the operand everything after it, so "eq.a.b"
// compares with "a.b"; text without a dot, even a bare "eq", is refused.
Filter parseFilter(std::string column, std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view opName = text.substr(0, dot);
  const auto match =
      std::find_if(kOps.begin(), kOps.end(), [&](const auto& op) { return op.first == opName; });
  if (dot == std::string_view::npos || match == kOps.end()) {
    throw filterError(text, "expected an operator: eq, neq, gt, gte, lt, lte, in or is");
  }
  Filter filter{std::move(column), match->second, {}};
  const std::string_view operand = text.substr(dot + 1);
  switch (filter.op) {
    case FilterOp::in:
      filter.values = parseInList(operand);
      break;
    case FilterOp::is: {
      // is takes its word in any case and stores it lower-cased: "is.NULL" becomes "null", which
      // the SQL builder writes into the text as it stands.
      std::string word = lower(operand);
      if (word != "null" && word != "true" && word != "false" && word != "unknown") {
        throw filterError(text, "is. takes null, true, false or unknown");
      }
      filter.values.push_back(std::move(word));
      break;
    }
    default:
      // Other operators keep the operand as given, even empty: "eq." compares with "".
      filter.values.emplace_back(operand);
  }
  return filter;
}

// Trace of (a,"b,c",): a is read up to the comma, the quoted item yields b,c, and the trailing
// comma adds an empty item, giving three items; "()" gives none.
std::vector<std::string> parseInList(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    throw filterError("in." + std::string(text), "in. takes a list in parentheses: in.(a,b)");
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<std::string> items;
  if (inner.empty()) return items;
  std::size_t i = 0;
  while (true) {
    std::string item;
    if (i < inner.size() && inner[i] == '"') {
      ++i;
      bool closed = false;
      while (i < inner.size()) {
        char c = inner[i++];
        // A backslash takes the next character as it is, so \" puts a quote into the item; a
        // backslash that is the last character is kept.
        if (c == '\\' && i < inner.size()) {
          item.push_back(inner[i++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          item.push_back(c);
        }
      }
      // After the closing quote the next character must be a comma or the end, so "a"b is refused.
      if (!closed || (i < inner.size() && inner[i] != ',')) {
        throw filterError("in." + std::string(text), "unbalanced double quotes in the list");
      }
    } else {
      // Unquoted items run to the next comma and keep their spaces: "(a, b)" gives "a" and " b".
      while (i < inner.size() && inner[i] != ',') {
        char c = inner[i++];
        if (c == '"' || c == '(' || c == ')') {
          throw filterError("in." + std::string(text),
                            "quote an item that holds quotes or parentheses");
        }
        item.push_back(c);
      }
    }
    items.push_back(std::move(item));
    if (i >= inner.size()) break;
    ++i;  // the comma
    if (i == inner.size()) {
      items.emplace_back();  // trailing comma: an empty last item
      break;
    }
  }
  return items;
}

// Names are trimmed of spaces; an empty name, also from a trailing comma as in "a,", is refused,
// as is a name holding :, (, ), ! or ->, e.g. "a::text". A "*" passes through unchanged.
std::vector<std::string> parseColumnList(std::string_view text, std::string_view what) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string_view name =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) {
      throw parseError(
          "failed to parse " + std::string(what) + " parameter (" + std::string(text) + ")",
          "empty column name");
    }
    if (name.find_first_of(":()!") != std::string_view::npos || name.find("->") != name.npos) {
      throw parseError(
          "failed to parse " + std::string(what) + " parameter (" + std::string(text) + ")",
          "only plain column names are supported");
    }
    names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace sm::gateway
