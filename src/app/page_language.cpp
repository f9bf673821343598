/*
 * Translates index.html in one pass, tag by tag. Text between tags goes through tr with its
 * surrounding white space kept. Inside each tag, the quoted values of the kTranslatedAttributes
 * are translated, and the html tag's lang value becomes the current language tag. With no language
 * set, the page is returned unchanged.
 */
#include "app/page_language.h"

#include "base/i18n.h"

namespace sm::app {
namespace {

constexpr std::string_view kSpace = " \t\r\n";

// The text with its surrounding white space kept and the words translated.
void appendTranslated(std::string& out, std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  // If the text is all white space, it is copied as is, and tr is not called for it.
  if (first == std::string_view::npos) {
    out.append(text);
    return;
  }
  const auto last = text.find_last_not_of(kSpace);
  out.append(text.substr(0, first));
  out.append(tr(std::string(text.substr(first, last - first + 1))));
  out.append(text.substr(last + 1));
}

// One tag ("<button id=… aria-label=\"…\">"), its readable attributes
// translated.
void appendTag(std::string& out, std::string_view tag) {
  std::size_t at = 0;
  while (at < tag.size()) {
    const auto quote = tag.find("=\"", at);
    if (quote == std::string_view::npos) break;
    const auto end = tag.find('"', quote + 2);
    if (end == std::string_view::npos) break;
    // With no white space before the name, find_last_of gives npos, and npos + 1 wraps to 0, so
    // the name starts at the tag's start.
    const auto nameStart = tag.find_last_of(" \t\r\n", quote) + 1;
    const std::string_view name = tag.substr(nameStart, quote - nameStart);
    out.append(tag.substr(at, quote + 2 - at));
    const std::string_view value = tag.substr(quote + 2, end - quote - 2);
    bool readable = false;
    for (std::string_view a : kTranslatedAttributes) readable = readable || a == name;
    if (readable)
      out.append(tr(std::string(value)));
    else if (name == "lang" && tag.starts_with("<html"))
      out.append(i18n::languageTag());
    else
      out.append(value);
    // at stops on the closing quote, which the next copy or the final tail appends.
    at = end;
  }
  out.append(tag.substr(at));
}

}  // namespace

std::string translatePage(std::string_view html) {
  if (i18n::language().empty()) return std::string(html);
  std::string out;
  out.reserve(html.size() + html.size() / 3);
  std::size_t at = 0;
  while (at < html.size()) {
    const auto open = html.find('<', at);
    // When no '<' remains, npos as the length takes the rest of the text.
    appendTranslated(out, html.substr(at, open == std::string_view::npos ? open : open - at));
    if (open == std::string_view::npos) break;
    const auto close = html.find('>', open);
    if (close == std::string_view::npos) {
      out.append(html.substr(open));
      break;
    }
    appendTag(out, html.substr(open, close - open + 1));
    at = close + 1;
  }
  return out;
}

}  // namespace sm::app
