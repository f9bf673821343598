#pragma once
// The person's language. English texts are written in the code and are the
// message ids; other languages come from gettext catalogues (.mo files,
// po/ in the source tree) read here, so the language can be chosen per run
// (the scenario runner) and does not depend on which C locales the system
// has generated. docs/translating.md explains how the catalogues are kept.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace sm {

// Marks a literal for extraction without translating it (texts stored in
// tables and translated where they are shown).
constexpr const char* N_(const char* s) { return s; }

// The translation of an English text in the current language; the text itself
// when there is none.
std::string tr(const char* msgid);
std::string tr(const std::string& msgid);
// The same for a text whose English is ambiguous out of context ("Sun" the
// weekday): the context tells translators which meaning it is.
std::string trc(const char* context, const char* msgid);
// The form of a text that goes with the number n, by the language's own
// plural rules. The number itself goes in with fmt ({n}).
std::string trn(const char* singular, const char* plural, long long n);

// Fills the named placeholders of a text: fmt("Next: {buddy} at {time}",
// {{"buddy", name}, {"time", t}}). Translators may move the placeholders;
// one without a value stays as it is.
std::string fmt(std::string_view text,
                std::initializer_list<std::pair<std::string_view, std::string_view>> values);

namespace i18n {

inline constexpr const char* kDomain = "shelf-mates";

// The language the person's environment asks for, as gettext reads it:
// LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG. The
// first one with a catalogue wins; "" (English) when none has one.
std::string languageFromEnvironment();

// Switches the texts to a language ("de", "pt_BR"; "" or "en" for English).
// A language without a readable catalogue leaves English in place and
// returns false.
bool setLanguage(const std::string& language);

// The current language as a catalogue name ("" for English) and as a BCP 47
// tag for the page's lang attribute ("en", "de", "pt-BR").
const std::string& language();
std::string languageTag();

// Counts language switches: caches of translated texts compare it.
unsigned generation();

// Where catalogues are looked for: SHELF_MATES_LOCALEDIR when set, then the
// build tree's (a program run from its build folder), then the installed one.
std::string catalogueFile(const std::string& language);

}  // namespace i18n
}  // namespace sm
