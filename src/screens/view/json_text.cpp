/*
 * Writes JSON strings and numbers by hand for the view batches. appendJsonString escapes quotes,
 * backslashes and control bytes, copies valid UTF-8 as it is, and uses utf8Length to find bad
 * bytes and replace each one. The number helpers turn doubles into short script-style text, and
 * firstCodePoints cuts text only at code point boundaries.
 */
#include "screens/view/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sm::view {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The lead byte gives the length: 0xC3 gives 2, so 0xC3 0xA9 is copied as two bytes; a stray
  // continuation byte gives 0.
  std::size_t n = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;                       // overlong
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogates
  if (n == 4 && c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
  // Refuses lead bytes that would go past the Unicode maximum.
  if (n == 4 && (c > 0xF4 || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8Length(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Only one byte is skipped, so each bad byte gets its own replacement.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

std::string jsNumber(double v) {
  if (!std::isfinite(v)) return "0";
  // Also turns -0 into "0", since -0 == 0.
  if (v == 0) return "0";
  char buf[32];
  // to_chars gives the shortest text that reads back as the same value, so 0.1 stays "0.1".
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string trimmedDecimal(double v, int places) {
  if (!std::isfinite(v)) return "0";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // -0.001 with two places prints "-0.00", which trims to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string firstCodePoints(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    // Each count steps over one lead byte and its continuation bytes: ("héllo", 2) gives "hé",
    // three bytes.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

}  // namespace sm::view
