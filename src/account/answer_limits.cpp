/*
 * Checks backend answers before parsing: a single pass counts array and object nesting outside
 * strings, and the parser runs only when that depth stays within kMaxAnswerDepth.
 */
#include "account/answer_limits.h"

namespace sm::account {

int jsonDepth(const std::string& text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // Returns early, so a result past the limit is limit + 1, e.g. 65 for 64, not the true
      // depth.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

nlohmann::json parseAnswer(const std::string& body, std::string& error) {
  if (body.empty()) return nullptr;
  if (jsonDepth(body, kMaxAnswerDepth) > kMaxAnswerDepth) {
    error = kAnswerTooDeep;
    return nullptr;
  }
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return nullptr;
  return j;
}

}  // namespace sm::account
