#pragma once
// Small JSON and number writers for the per-second batches, which are built
// by hand so that an idle second costs no JSON library work.

#include <string>
#include <string_view>

namespace sm::view {

// Appends s as a JSON string literal. Bytes that are not valid UTF-8 become
// U+FFFD, so the batch always parses.
void appendJsonString(std::string& out, std::string_view s);

// A number as a script would print it: 45, 22.5, 0.1.
std::string jsNumber(double v);

// A flag as an attribute value (aria-pressed): "true" or "false".
inline std::string_view boolText(bool on) { return on ? "true" : "false"; }

// v with at most `places` decimals, trailing zeros dropped: 138.2, 69.1, 0.
std::string trimmedDecimal(double v, int places);

// The first `n` characters (code points) of s.
std::string firstCodePoints(std::string_view s, std::size_t n);

}  // namespace sm::view
