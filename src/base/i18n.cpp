/*
 * Loads gettext .mo catalogues and answers translation lookups against whichever catalogue is
 * current. languageFromEnvironment picks a language whose catalogue loads; setLanguage publishes
 * it through an atomic pointer, and tr, trc and trn read that pointer without locking, falling
 * back to the English text. Catalogues are loaded once per language under a mutex and never freed,
 * so pointers into them survive switches. Plural choice runs the catalogue's own Plural-Forms
 * expression through a small evaluator.
 */
#include "base/i18n.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#ifndef SHELF_MATES_BUILD_LOCALEDIR
// An empty folder means none; catalogueFile skips empty entries.
#define SHELF_MATES_BUILD_LOCALEDIR ""
#endif
#ifndef SHELF_MATES_LOCALEDIR
#define SHELF_MATES_LOCALEDIR "/usr/share/locale"
#endif

namespace sm {
namespace {

// A catalogue's Plural-Forms expression ("n != 1", "n > 1", the ternary
// chains of other languages): C's operators on unsigned long, evaluated by
// recursive descent.
class PluralRule {
 public:
  // A trial run with n = 1 checks the syntax and must consume the whole text, so an unbalanced
  // parenthesis or trailing junk is refused; a rule that divides by zero only for other n passes
  // and gives form 0 there.
  static std::optional<PluralRule> parse(std::string_view text) {
    PluralRule r;
    r.src_ = std::string(text);
    std::size_t at = 0;
    // Checked once with a sample n, so a broken rule is refused up front.
    if (!r.eval(at, 1, kTernary) || (r.skip(at), at != r.src_.size())) return std::nullopt;
    return r;
  }
  unsigned long operator()(unsigned long n) const {
    std::size_t at = 0;
    return eval(at, n, kTernary).value_or(0);
  }

 private:
  // Levels run from loosest to tightest binding as in C; each binary level reads its operands at
  // the next one, so operators of one level group to the left.
  enum Level { kTernary, kOr, kAnd, kEq, kRel, kAdd, kMul, kUnary };
  std::string src_;

  void skip(std::size_t& at) const {
    while (at < src_.size() && (src_[at] == ' ' || src_[at] == '\t' || src_[at] == '\n')) ++at;
  }
  bool take(std::size_t& at, std::string_view op) const {
    skip(at);
    if (src_.compare(at, op.size(), op) != 0) return false;
    // "<" must not take the first half of "<=", nor "!" of "!=".
    if (op.size() == 1 && at + 1 < src_.size() && src_[at + 1] == '=' &&
        (op == "<" || op == ">" || op == "!"))
      return false;
    at += op.size();
    return true;
  }
  // Returns the value of the expression at this level and moves at past it; nullopt for a syntax
  // error or division by zero. Arithmetic wraps as unsigned long, so n - 2 for n = 1 gives the
  // largest value, not a negative.
  std::optional<unsigned long> eval(std::size_t& at, unsigned long n, Level level) const {
    if (level == kUnary) {
      if (take(at, "!")) {
        auto v = eval(at, n, kUnary);
        return v ? std::optional<unsigned long>(!*v) : std::nullopt;
      }
      skip(at);
      if (take(at, "(")) {
        auto v = eval(at, n, kTernary);
        if (!v || !take(at, ")")) return std::nullopt;
        return v;
      }
      // Only a single n is read; in "nn" the second n is left over and parse refuses the rule.
      if (at < src_.size() && src_[at] == 'n') return ++at, n;
      if (at < src_.size() && src_[at] >= '0' && src_[at] <= '9') {
        unsigned long v = 0;
        while (at < src_.size() && src_[at] >= '0' && src_[at] <= '9')
          v = v * 10 + (src_[at++] - '0');
        return v;
      }
      return std::nullopt;
    }
    if (level == kTernary) {
      auto cond = eval(at, n, kOr);
      if (!cond || !take(at, "?")) return cond;
      // Both branches are always evaluated, so a division by zero in the unchosen one still fails;
      // branches nest to the right, as in n==1 ? 0 : n==2 ? 1 : 2.
      auto a = eval(at, n, kTernary);
      if (!a || !take(at, ":")) return std::nullopt;
      auto b = eval(at, n, kTernary);
      if (!b) return std::nullopt;
      return *cond ? a : b;
    }
    // Operators per binary level, indexed by Level; two-character ones come before their
    // one-character prefixes.
    static constexpr std::string_view kOps[][4] = {
        {}, {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    // For "n > 1" with n = 5: 5 is read, ">" taken, 1 read, and the result is 1, the second form.
    auto lhs = eval(at, n, Level(level + 1));
    while (lhs) {
      std::string_view op;
      for (std::string_view o : kOps[level])
        if (!o.empty() && take(at, o)) {
          op = o;
          break;
        }
      if (op.empty()) break;
      auto rhs = eval(at, n, Level(level + 1));
      if (!rhs) return std::nullopt;
      unsigned long a = *lhs, b = *rhs;
      if ((op == "/" || op == "%") && b == 0) return std::nullopt;
      lhs = op == "||"   ? (a || b)
            : op == "&&" ? (a && b)
            : op == "==" ? (a == b)
            : op == "!=" ? (a != b)
            : op == "<=" ? (a <= b)
            : op == ">=" ? (a >= b)
            : op == "<"  ? (a < b)
            : op == ">"  ? (a > b)
            : op == "+"  ? a + b
            : op == "-"  ? a - b
            : op == "*"  ? a * b
            : op == "/"  ? a / b
                         : a % b;
    }
    return lhs;
  }
};

// Until a header says otherwise, English's two forms and rule apply.
struct Catalogue {
  std::string language;
  // msgid (with "context\x04" in front when it has one) to its forms.
  std::unordered_map<std::string, std::vector<std::string>> messages;
  PluralRule plural = *PluralRule::parse("n != 1");
  unsigned long forms = 2;
};

// Reverses the bytes when the file's byte order differs from the machine's; callers make sure four
// bytes are there.
std::uint32_t word(const std::string& data, std::size_t at, bool swap) {
  std::uint32_t v;
  std::memcpy(&v, data.data() + at, 4);
  if (swap) v = (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
  return v;
}

// Reads a GNU .mo file; nothing for a missing or damaged one.
std::unique_ptr<Catalogue> loadCatalogue(const std::string& path, const std::string& language) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fixed header: magic, revision, count and table offsets.
  if (data.size() < 28) return nullptr;
  std::uint32_t magic;
  std::memcpy(&magic, data.data(), 4);
  bool swap = magic == 0xde120495;
  if (!swap && magic != 0x950412de) return nullptr;
  const std::uint32_t count = word(data, 8, swap), ids = word(data, 12, swap),
                      strs = word(data, 16, swap);
  // Each table entry is a length and an offset; an entry or string outside the file refuses the
  // whole catalogue.
  auto text = [&](std::uint32_t table, std::uint32_t i) -> std::optional<std::string> {
    std::size_t entry = std::size_t(table) + std::size_t(i) * 8;
    if (entry + 8 > data.size()) return std::nullopt;
    std::size_t len = word(data, entry, swap), off = word(data, entry + 4, swap);
    if (off > data.size() || len > data.size() - off) return std::nullopt;
    return data.substr(off, len);
  };
  auto cat = std::make_unique<Catalogue>();
  cat->language = language;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto id = text(ids, i);
    auto str = text(strs, i);
    if (!id || !str) return nullptr;
    std::vector<std::string> forms;
    for (std::size_t from = 0;;) {
      std::size_t nul = str->find('\0', from);
      forms.push_back(str->substr(from, nul == std::string::npos ? nul : nul - from));
      if (nul == std::string::npos) break;
      from = nul + 1;
    }
    // The key stops at the first NUL, dropping a plural msgid's English plural, so trn looks up by
    // the singular.
    std::string key = id->substr(0, id->find('\0'));
    if (key.empty()) {  // the header
      // The rule runs from plural= to the next semicolon or line end; one that fails to parse
      // leaves "n != 1".
      std::size_t at = forms[0].find("plural=");
      if (at != std::string::npos) {
        std::size_t end = forms[0].find_first_of(";\n", at);
        if (auto rule = PluralRule::parse(std::string_view(forms[0]).substr(at + 7, end - at - 7)))
          cat->plural = *rule;
      }
      at = forms[0].find("nplurals=");
      if (at != std::string::npos)
        cat->forms = std::strtoul(forms[0].c_str() + at + 9, nullptr, 10);
      continue;
    }
    if (forms.empty() || forms[0].empty()) continue;  // untranslated: English shows
    cat->messages.emplace(std::move(key), std::move(forms));
  }
  return cat;
}

// Null means English; release and acquire order the publication so readers on other threads see
// the catalogue fully built.
std::atomic<const Catalogue*> current{nullptr};
std::atomic<unsigned> switches{0};

// Loaded catalogues stay for the life of the process: a text handed out
// before a switch keeps pointing at valid memory.
std::mutex loadedMutex;
std::map<std::string, std::unique_ptr<Catalogue>>& loaded() {
  static std::map<std::string, std::unique_ptr<Catalogue>> m;
  return m;
}

// The lock covers the map and the loading, so two threads asking for one language load it once.
const Catalogue* catalogueFor(const std::string& language) {
  std::lock_guard lock(loadedMutex);
  auto it = loaded().find(language);
  if (it != loaded().end()) return it->second.get();
  // A catalogue that is missing now is looked for again next time.
  std::string path = i18n::catalogueFile(language);
  auto cat = path.empty() ? nullptr : loadCatalogue(path, language);
  if (!cat) return nullptr;
  return loaded().emplace(language, std::move(cat)).first->second.get();
}

const std::vector<std::string>* lookup(const std::string& key) {
  const Catalogue* cat = current.load(std::memory_order_acquire);
  if (cat == nullptr) return nullptr;
  auto it = cat->messages.find(key);
  return it == cat->messages.end() ? nullptr : &it->second;
}

bool isEnglish(std::string_view name) {
  return name == "en" || name.starts_with("en_") || name == "C" || name == "POSIX";
}

// "de_DE.UTF-8@euro" -> "de_DE", then "de".
std::vector<std::string> candidates(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::vector<std::string> out;
  if (name.empty()) return out;
  out.push_back(name);
  if (auto us = name.find('_'); us != std::string::npos) out.push_back(name.substr(0, us));
  return out;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

// Checking the pointer first lets English skip building the key string.
std::string tr(const char* msgid) {
  const auto* forms = current.load(std::memory_order_acquire) ? lookup(msgid) : nullptr;
  return forms ? (*forms)[0] : std::string(msgid);
}

std::string tr(const std::string& msgid) {
  const auto* forms = current.load(std::memory_order_acquire) ? lookup(msgid) : nullptr;
  return forms ? (*forms)[0] : msgid;
}

std::string trc(const char* context, const char* msgid) {
  if (!current.load(std::memory_order_acquire)) return msgid;
  const auto* forms = lookup(std::string(context) + '\x04' + msgid);
  return forms ? (*forms)[0] : std::string(msgid);
}

// Negative counts use their magnitude. The rule picks the index: with "n != 1", n = 3 gives 1, the
// second form. An index past the forms or an empty form falls back to English, where only 1 takes
// the singular.
std::string trn(const char* singular, const char* plural, long long n) {
  const Catalogue* cat = current.load(std::memory_order_acquire);
  const unsigned long count = n < 0 ? (unsigned long)(-n) : (unsigned long)n;
  if (cat != nullptr)
    if (const auto* forms = lookup(singular)) {
      unsigned long i = cat->plural(count);
      if (i < forms->size() && !(*forms)[i].empty()) return (*forms)[i];
    }
  return count == 1 ? singular : plural;
}

// A name with no value, or a { without a later }, stays as written; a name given twice takes its
// last value. E.g. "{a} and {b}" with a = x gives "x and {b}".
std::string fmt(std::string_view text,
                std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t open = text.find('{', at);
    std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    std::string_view name = text.substr(open + 1, close - open - 1);
    const std::pair<std::string_view, std::string_view>* hit = nullptr;
    for (const auto& v : values)
      if (v.first == name) hit = &v;
    out.append(hit ? hit->second : text.substr(open, close - open + 1));
    at = close + 1;
  }
  return out;
}

namespace i18n {

// A non-empty SHELF_MATES_LOCALEDIR is the only place looked at, even without a catalogue there;
// otherwise the build folder, then the installed one. E.g. "de" gives
// <dir>/de/LC_MESSAGES/shelf-mates.mo; "" when none exists.
std::string catalogueFile(const std::string& language) {
  const std::string tail = "/" + language + "/LC_MESSAGES/" + kDomain + ".mo";
  if (const char* dir = std::getenv("SHELF_MATES_LOCALEDIR"); dir != nullptr && *dir != '\0')
    return exists(dir + tail) ? dir + tail : std::string();
  for (const char* dir : {SHELF_MATES_BUILD_LOCALEDIR, SHELF_MATES_LOCALEDIR})
    if (*dir != '\0' && exists(dir + tail)) return dir + tail;
  return {};
}

std::string languageFromEnvironment() {
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  std::string locale = env("LC_ALL");
  if (locale.empty()) locale = env("LC_MESSAGES");
  if (locale.empty()) locale = env("LANG");
  // As with gettext, a locale set to C or POSIX means untranslated and
  // LANGUAGE is ignored; unlike it, LANGUAGE also counts when no locale
  // variable is set at all.
  std::vector<std::string> wanted;
  std::string list = env("LANGUAGE");
  if (!list.empty() && locale != "C" && locale != "POSIX") {
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ':');)
      if (!item.empty()) wanted.push_back(item);
  }
  if (wanted.empty() && !locale.empty()) wanted.push_back(locale);
  // An English entry stops the search with ""; otherwise each candidate is tried, loading
  // catalogues along the way. E.g. LANG=de_DE.UTF-8 tries de_DE, then de.
  for (const auto& w : wanted) {
    if (isEnglish(w)) return "";
    for (const auto& c : candidates(w))
      if (catalogueFor(c) != nullptr) return c;
  }
  return "";
}

// A language with no catalogue publishes null too, switching back to English, and returns false.
// The generation counts only real changes, so setting the same language again keeps caches valid.
bool setLanguage(const std::string& language) {
  const Catalogue* cat = isEnglish(language) || language.empty() ? nullptr : catalogueFor(language);
  if (cat != current.load()) {
    current.store(cat, std::memory_order_release);
    switches.fetch_add(1);
  }
  return cat != nullptr || language.empty() || isEnglish(language);
}

// The static empty string gives English a stable reference; a catalogue's name stays valid because
// catalogues are never freed.
const std::string& language() {
  static const std::string kEnglish;
  const Catalogue* cat = current.load(std::memory_order_acquire);
  return cat ? cat->language : kEnglish;
}

std::string languageTag() {
  std::string tag = language().empty() ? "en" : language();
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

unsigned generation() { return switches.load(); }

}  // namespace i18n
}  // namespace sm
