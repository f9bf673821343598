// The language: catalogues read from .mo files, plural rules, placeholders,
// the choice from the environment and the fall-back to English.
#include "base/i18n.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sm {
namespace {

namespace fs = std::filesystem;

// Writes a GNU .mo file: msgids (plural ones as "one\0other") to msgstrs
// (forms joined by '\0'), sorted as msgfmt sorts them.
void writeMo(const fs::path& file, const std::map<std::string, std::string>& messages) {
  fs::create_directories(file.parent_path());
  const auto n = static_cast<std::uint32_t>(messages.size());
  // Seven 32-bit words, 28 bytes: the magic, revision 0, the message count, the id table offset
  // 28, the string table offset 28 + 8n, hash table size 0, and its offset. With n = 4, the tables
  // sit at 28 and 60, and the text starts at 92.
  std::vector<std::uint32_t> head = {0x950412de, 0, n, 28, 28 + 8 * n, 0, 28 + 16 * n};
  std::string ids, strs, table;
  // Each table entry is a length and an offset; offsets advance by length + 1 because every string
  // is written with its terminating '\0'.
  std::uint32_t at = 28 + 16 * n;
  std::vector<std::uint32_t> idTable, strTable;
  for (const auto& [id, str] : messages) {
    idTable.insert(idTable.end(), {std::uint32_t(id.size()), at});
    at += std::uint32_t(id.size()) + 1;
  }
  for (const auto& [id, str] : messages) {
    strTable.insert(strTable.end(), {std::uint32_t(str.size()), at});
    at += std::uint32_t(str.size()) + 1;
  }
  std::ofstream out(file, std::ios::binary);
  auto words = [&](const std::vector<std::uint32_t>& w) {
    out.write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size() * 4));
  };
  words(head);
  words(idTable);
  words(strTable);
  for (const auto& [id, str] : messages) out.write(id.c_str(), std::streamsize(id.size() + 1));
  for (const auto& [id, str] : messages) out.write(str.c_str(), std::streamsize(str.size() + 1));
}

class ScopedEnv {
 public:
  // Unsets all five variables first, so any not given stay unset for the scope; a nullptr value
  // also leaves its variable unset. The destructor restores each saved value or unsets it again.
  explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name :
         {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SHELF_MATES_LOCALEDIR"}) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values)
      if (value) setenv(name, value, 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per process id, so concurrent test processes do not share catalogues.
    dir_ = fs::temp_directory_path() / ("sm-i18n-" + std::to_string(::getpid()));
    // The xx rule has three forms. For 22, n%10 is 2 and n%100 is 22 (at least 20), so it takes
    // form 1. For 12 and 112, n%100 is 12, so they take form 2.
    const std::string header =
        "Content-Type: text/plain; charset=UTF-8\n"
        "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
        "n%100>=20) ? 1 : 2);\n";
    // \x04 separates a context from its msgid, as gettext stores them. The explicit lengths keep
    // the embedded '\0' separators, where a plain literal would end.
    writeMo(mo("xx"), {{"", header},
                       {"Skip", "Przeskocz"},
                       {std::string("weekday\x04Sun"), "Nd"},
                       {std::string("{n} minute\0{n} minutes", 21),
                        std::string("{n} minuta\0{n} minuty\0{n} minut", 32)}});
    writeMo(mo("yy"), {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Skip", "Hop"}});
    fs::create_directories(mo("broken").parent_path());
    std::ofstream(mo("broken")) << "not a catalogue";
  }
  void TearDown() override {
    // Back to English, so the next test starts with no language set.
    i18n::setLanguage("");
    fs::remove_all(dir_);
  }
  fs::path mo(const std::string& language) const {
    return dir_ / language / "LC_MESSAGES" / "shelf-mates.mo";
  }
  const char* dir() const { return dir_.c_str(); }

  fs::path dir_;
};

TEST_F(Language, PluralFormsFollowTheCataloguesRule) {
  ScopedEnv env({{"SHELF_MATES_LOCALEDIR", dir()}});
  ASSERT_TRUE(i18n::setLanguage("xx"));
  const std::vector<std::pair<long long, const char*>> cases = {
      {1, "{n} minuta"}, {2, "{n} minuty"},  {4, "{n} minuty"}, {5, "{n} minut"},
      {12, "{n} minut"}, {22, "{n} minuty"}, {0, "{n} minut"},  {112, "{n} minut"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(trn("{n} minute", "{n} minutes", n), want) << n;
  EXPECT_EQ(tr("Skip"), "Przeskocz");
  EXPECT_EQ(trc("weekday", "Sun"), "Nd");
  EXPECT_EQ(tr("Sun"), "Sun");      // the context is part of the message
  EXPECT_EQ(tr("Done!"), "Done!");  // untranslated: English shows
  EXPECT_EQ(i18n::languageTag(), "xx");
}

TEST_F(Language, AMissingOrDamagedCatalogueLeavesEnglish) {
  ScopedEnv env({{"SHELF_MATES_LOCALEDIR", dir()}});
  // zz has no catalogue and broken has a bad one; both must fail and leave English, where n = 1
  // picks the singular and 3 picks the plural.
  for (const char* language : {"zz", "broken"}) {
    EXPECT_FALSE(i18n::setLanguage(language)) << language;
    EXPECT_EQ(i18n::language(), "");
    EXPECT_EQ(i18n::languageTag(), "en");
    EXPECT_EQ(tr("Skip"), "Skip");
    EXPECT_EQ(trn("{n} minute", "{n} minutes", 1), "{n} minute");
    EXPECT_EQ(trn("{n} minute", "{n} minutes", 3), "{n} minutes");
  }
}

TEST_F(Language, EnvironmentIsReadAsGettextReadsIt) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang, *want;
  };
  const Case cases[] = {
      {"zz:yy:xx", nullptr, nullptr, "xx_PL.UTF-8", "yy"},  // LANGUAGE first, in its order
      {nullptr, nullptr, "xx_PL.UTF-8@euro", "yy", "xx"},   // region, codeset, modifier dropped
      {nullptr, "yy", "xx", "xx", "yy"},                    // LC_ALL over LC_MESSAGES and LANG
      {"xx", "C", nullptr, nullptr, ""},                    // the C locale ignores LANGUAGE
      {"en:xx", nullptr, nullptr, "xx", ""},                // English asked for first
      {"xx", nullptr, nullptr, nullptr, "xx"},              // LANGUAGE alone
      {nullptr, nullptr, nullptr, "qq_QQ.UTF-8", ""},       // nothing for it: English
      {"", nullptr, nullptr, "yy", "yy"},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv per case, so each case sees only its own variables, and they are restored
    // when the iteration ends.
    ScopedEnv env({{"SHELF_MATES_LOCALEDIR", dir()},
                   {"LANGUAGE", c.language},
                   {"LC_ALL", c.lcAll},
                   {"LC_MESSAGES", c.lcMessages},
                   {"LANG", c.lang}});
    EXPECT_EQ(i18n::languageFromEnvironment(), c.want)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST_F(Language, ShippedCataloguesAreFoundFromTheBuildTree) {
  // Clears all five variables, SHELF_MATES_LOCALEDIR included, so the fixture's temporary
  // catalogues are not used here.
  ScopedEnv env({{"LANGUAGE", nullptr}});
  ASSERT_TRUE(i18n::setLanguage("pt_BR"));
  EXPECT_EQ(tr("Skip"), "Pular");
  // The tag uses a hyphen where the language name has an underscore.
  EXPECT_EQ(i18n::languageTag(), "pt-BR");
  // French counts 0 and 1 as singular, German only 1.
  EXPECT_EQ(fmt(trn("{n} minute", "{n} minutes", 0), {{"n", "0"}}), "0 minuto");
  ASSERT_TRUE(i18n::setLanguage("de"));
  EXPECT_EQ(fmt(trn("{n} minute", "{n} minutes", 0), {{"n", "0"}}), "0 Minuten");
  EXPECT_EQ(fmt(trn("{n} minute", "{n} minutes", 1), {{"n", "1"}}), "1 Minute");
}

TEST(Fmt, FillsNamedPlaceholdersWhereverTheyStand) {
  // fmt replaces each {name} it has a value for, at every occurrence; unknown names and an
  // unclosed brace stay as written.
  const std::pair<std::string, std::string> cases[] = {
      {fmt("Next: {buddy} at {time}", {{"buddy", "Gulp"}, {"time", "9:00"}}), "Next: Gulp at 9:00"},
      {fmt("{time} : {buddy}", {{"buddy", "Gulp"}, {"time", "9:00"}}), "9:00 : Gulp"},
      {fmt("{n}, {n}", {{"n", "2"}}), "2, 2"},
      {fmt("{who} {n}", {{"n", "2"}}), "{who} 2"},
      {fmt("{n} {open", {{"n", "2"}}), "2 {open"},
      {fmt("{n}", {{"n", "{n}"}}), "{n}"},  // values are not filled again
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace sm
