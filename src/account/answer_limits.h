#pragma once
// Limits on what the backend may answer. A whole account is a few hundred
// KiB at most; anything far beyond, or nested deeper than any row, is not an
// answer this program asked for, and reading it could exhaust the memory or
// the stack.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace sm::account {

inline constexpr std::size_t kMaxAnswerBytes = 4u << 20;  // 4 MiB
inline constexpr int kMaxAnswerDepth = 64;

inline constexpr const char* kAnswerTooLarge = "the backend's answer is too large";
inline constexpr const char* kAnswerTooDeep = "the backend's answer is nested too deeply";

// The deepest nesting of arrays and objects in a JSON text (strings
// skipped), counted without recursion and stopping past `limit`.
int jsonDepth(const std::string& text, int limit);

// Parses an answer body: null for an empty or unparsable body; `error` set
// (and null) when it is nested deeper than kMaxAnswerDepth.
nlohmann::json parseAnswer(const std::string& body, std::string& error);

}  // namespace sm::account
