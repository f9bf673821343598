#pragma once
// Memo occurrences, the next occurrence, descriptions, the list texts and
// the memo form's working copy.

#include <optional>
#include <string>
#include <vector>

#include "engine/local_time.h"
#include "engine/locale_text.h"
#include "engine/state.h"

namespace sm {

struct MemoOccurrence {
  std::string time;  // ClockTime
  Millis at = 0;
};

// Whether m shows on day d at all (switched on, with a text, on its day).
bool memoOccursOn(const Memo& m, LocalDate d);
std::vector<MemoOccurrence> memoOccurrences(const Memo& m, LocalDate d);

struct NextMemo {
  const Memo* memo = nullptr;
  Millis at = 0;
};
// Earliest occurrence after now within 8 days; `only` limits the search to
// one memo (and then also finds a one-off memo further ahead).
std::optional<NextMemo> nextMemo(const std::vector<Memo>& memos, const Memo* only, Millis now);

// "Every weekday at 9:30 AM", "One-off on Fri, 5 Dec at 9:00 AM".
std::string describeMemo(const Memo& m, const LocaleText& text, Millis now);

// The key of a fired occurrence: id|IsoDate|ClockTime.
std::string memoFiredKey(const std::string& id, LocalDate d, const std::string& time);

struct MemoListEntry {
  std::string id;
  std::string text;
  bool on = true;
  bool off = false;   // class "off": switched off or finished
  std::string line;   // describeMemo + " · finished" / " · next …" / " · switched off"
  bool once = false;  // offers "Repeat every week"
  Millis nextAt = 0;  // the next occurrence the line names; 0 when none
};
// Empty when there are no memos (the list then shows its empty note).
std::vector<MemoListEntry> memoList(const AppState& s, const LocaleText& text, Millis now);

// The memo form's working copy.
struct MemoDraft {
  std::optional<std::string> id;
  std::string text;
  MemoMode mode = MemoMode::Once;
  std::string date;
  std::vector<int> days;
  std::vector<std::string> times;
  bool on = true;
};

MemoDraft freshMemoDraft(Millis now);
MemoDraft draftOf(const Memo& m);
// Validates and stores the draft. Returns the error text (the draft is then
// left unchanged) or an empty text on success (the draft is then fresh).
std::string saveMemo(AppState& s, MemoDraft& draft, Millis now);

}  // namespace sm
