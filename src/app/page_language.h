#pragma once
// The page's own texts (index.html: the static words and accessible names the
// core never sends) in the person's language, and its lang attribute.

#include <string>
#include <string_view>

namespace sm::app {

// The attributes whose values people read or hear.
inline constexpr std::string_view kTranslatedAttributes[] = {"aria-label", "title", "placeholder",
                                                             "alt", "aria-description"};

// index.html with each text between tags and each value of the attributes
// above replaced by its translation, and <html lang> set to the language.
// Unchanged in English. po/extract_page.py lists the same texts for the
// catalogues.
std::string translatePage(std::string_view html);

}  // namespace sm::app
