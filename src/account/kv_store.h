#pragma once
// One SQLite file holding text records by key. Every failure is quiet: a read
// that fails or finds no record gives nothing, a write that fails is dropped.
// Each write is one transaction, so a crash mid-write keeps the old record.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/key_value_store.h"

struct sqlite3;

namespace sm::account {

class KvStore : public KeyValueStore {
 public:
  // Opens or creates the file. A file that cannot be opened for writing (a
  // read-only folder) is opened for reading, so what it holds still counts. A
  // file that is not a database is moved aside (".corrupt") and a fresh one
  // started; if even that fails, the store stays closed and behaves as
  // unavailable storage. A store that could not be opened for writing tries
  // again at each write: a folder read-only or missing at start may be
  // writable later.
  explicit KvStore(const std::filesystem::path& file, bool readOnly = false);
  ~KvStore() override;
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  std::optional<std::string> get(const std::string& key) override;
  // True when the record now holds `value` (also when it already did, in
  // which case nothing is written).
  bool put(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key);
  // Moves a record to another key in one transaction.
  bool move(const std::string& from, const std::string& to);

  bool isOpen() const { return db_ != nullptr; }
  // Caps the file at this many pages (SQLite's max_page_count), as a full
  // disk would; writes past it fail.
  void limitPages(long long pages);
  // Write transactions committed so far (unchanged puts are not counted).
  std::uint64_t writes() const { return writes_; }

 private:
  bool open(const std::filesystem::path& file, bool readOnly);
  // Open for writing, or opened so now; false when still not possible.
  bool writable();
  void close();
  bool exec(const char* sql);

  std::filesystem::path file_;
  bool readOnly_ = false;  // asked for
  bool writable_ = false;  // open for writing
  sqlite3* db_ = nullptr;
  std::uint64_t writes_ = 0;
  // Bytes known to be in the file per key, so that an unchanged save costs
  // one string compare and no disk access.
  std::map<std::string, std::string> known_;
};

}  // namespace sm::account
