/*
 * Keeps text records by key in one SQLite table, using a small RAII wrapper that prepares a
 * statement and finalises it when it goes out of scope. The constructor tries a read-write open,
 * then a read-only one, and when the file is not a database it moves the file aside and starts
 * afresh. Each write first calls writable(), which can swap a read-only or missing handle for a
 * writable one. known_ remembers the value last read or written per key, so put can skip a write
 * that would store the same bytes.
 */
#include "account/kv_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

namespace sm::account {
namespace {

// Prepared statement that finalises itself.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    // With no database, s_ stays null and operator bool is false, so every caller checks the
    // statement before binding or stepping.
    if (db) sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone before
    // step().
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(s_); }
  std::string column(int i) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    // The length comes from sqlite3_column_bytes, so text holding NUL characters comes back whole;
    // a NULL column gives an empty string.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : "";
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

bool isCorruption(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

}  // namespace

KvStore::KvStore(const std::filesystem::path& file, bool readOnly)
    : file_(file), readOnly_(readOnly) {
  if (open(file, readOnly)) {
    writable_ = !readOnly;
    return;
  }
  // The write open failed without leaving a handle (the file could not be created or opened), so
  // an existing file is at least read.
  if (!readOnly && !db_ && std::filesystem::exists(file)) {
    if (open(file, true)) return;
  }
  // A store still without a handle stays closed; writable() retries at the next write. A failed
  // read-only probe leaves db_ set and falls through to the move-aside path.
  if (readOnly || !db_) {
    close();
    return;
  }
  // Not a database: keep the damaged file for inspection and start afresh.
  close();
  std::error_code ec;
  std::filesystem::rename(file, file.string() + ".corrupt", ec);
  std::filesystem::remove(file.string() + "-wal", ec);
  std::filesystem::remove(file.string() + "-shm", ec);
  if (open(file, readOnly))
    writable_ = !readOnly;
  else
    close();
}

bool KvStore::writable() {
  if (writable_) return true;
  if (readOnly_ || file_.empty()) return false;
  std::error_code ec;
  if (std::filesystem::create_directories(file_.parent_path(), ec))
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all, ec);
  // The old handle is kept until a writable open succeeds, so reads still work if it fails.
  sqlite3* before = db_;
  db_ = nullptr;
  if (open(file_, false)) {
    if (before) sqlite3_close_v2(before);
    writable_ = true;
    known_.clear();  // read what the file holds afresh
    return true;
  }
  // Closes any handle a failed open left behind (the corruption case), then puts the earlier one
  // back.
  close();
  db_ = before;
  return false;
}

KvStore::~KvStore() { close(); }

void KvStore::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool KvStore::exec(const char* sql) {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Returns false with db_ set when the file exists but is not a usable database.
bool KvStore::open(const std::filesystem::path& file, bool readOnly) {
  if (!readOnly) {
    // Created private before SQLite sees it; the journal files inherit the mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
  }
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // The probe fails when the file is not a database or has no kv table; it returns false with db_
  // still set, which the constructor treats as damage.
  if (readOnly) return exec("select count(*) from kv");
  // WAL with synchronous=NORMAL: a commit is atomic and costs no fsync; the
  // log is synced at checkpoints. A power cut may lose the newest records but
  // never leaves a half-written one.
  int rc = sqlite3_exec(db_, "pragma journal_mode=wal", nullptr, nullptr, nullptr);
  // Returns with db_ still set so the caller moves the file aside rather than treating it as
  // unopenable.
  if (isCorruption(rc)) return false;
  exec("pragma synchronous=normal");
  rc = sqlite3_exec(db_,
                    "create table if not exists kv (key text primary key, value text not null) "
                    "without rowid",
                    nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  // Other failures close the handle, so the caller sees "could not open", not "damaged".
  if (!isCorruption(rc)) close();
  return false;
}

void KvStore::limitPages(long long pages) {
  exec(("pragma max_page_count = " + std::to_string(pages)).c_str());
}

std::optional<std::string> KvStore::get(const std::string& key) {
  Stmt s(db_, "select value from kv where key = ?");
  if (!s) return std::nullopt;
  s.bind(1, key);
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    std::string v = s.column(0);
    known_[key] = v;
    return v;
  }
  // Only a definite "no such row" forgets the key; an error leaves known_ as it was.
  if (rc == SQLITE_DONE) known_.erase(key);
  return std::nullopt;
}

bool KvStore::put(const std::string& key, const std::string& value) {
  if (!writable()) return false;
  // On a cache miss get() reads the file. For example, if the file holds "x" under "a" and
  // put("a", "x") is called, get caches "x", the compare matches, and true is returned with
  // writes_ unchanged.
  auto it = known_.find(key);
  if (it == known_.end()) {
    get(key);
    it = known_.find(key);
  }
  if (it != known_.end() && it->second == value) return true;
  Stmt s(db_,
         "insert into kv (key, value) values (?, ?) "
         "on conflict (key) do update set value = excluded.value");
  if (!s) return false;
  s.bind(1, key);
  s.bind(2, value);
  if (s.step() != SQLITE_DONE) {
    known_.erase(key);  // unknown now: the next put checks the file again
    return false;
  }
  ++writes_;
  known_[key] = value;
  return true;
}

bool KvStore::remove(const std::string& key) {
  if (!writable()) return false;
  Stmt s(db_, "delete from kv where key = ?");
  if (!s) return false;
  s.bind(1, key);
  // Erased before stepping, so even a failed delete leaves the key unknown.
  known_.erase(key);
  if (s.step() != SQLITE_DONE) return false;
  ++writes_;
  return true;
}

bool KvStore::move(const std::string& from, const std::string& to) {
  // "begin immediate" takes the write lock before anything is read, so the copy and the delete see
  // the same file.
  if (!writable() || !exec("begin immediate")) return false;
  known_.erase(from);
  known_.erase(to);
  Stmt copy(db_,
            "insert into kv (key, value) select ?, value from kv where key = ? "
            "on conflict (key) do update set value = excluded.value");
  Stmt drop(db_, "delete from kv where key = ?");
  bool ok = copy && drop;
  if (ok) {
    copy.bind(1, to);
    copy.bind(2, from);
    drop.bind(1, from);
    // When `from` is absent, both statements succeed without touching any row, the commit goes
    // through, and `to` keeps its value.
    ok = copy.step() == SQLITE_DONE && drop.step() == SQLITE_DONE;
  }
  if (ok && exec("commit")) {
    ++writes_;
    return true;
  }
  // Undoes a copy whose delete or commit failed, so the record never ends up under both keys.
  exec("rollback");
  return false;
}

}  // namespace sm::account
