#pragma once
// Request bodies as JSON, with the nesting bounded before anything recursive
// (the parser's own structures, dump, the destructor) ever sees them.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace sm::gateway {

// Far deeper than any record the app sends (its settings nest four levels).
inline constexpr int kMaxJsonDepth = 32;

// Whether arrays and objects in `text` nest at most `maxDepth` levels. Reads
// the text once, without recursion; strings are skipped, escapes included.
bool nestingWithin(std::string_view text, int maxDepth);

// The parsed body, or nothing when it is not JSON or nests too deep.
std::optional<nlohmann::json> parseJsonBody(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace sm::gateway
