#pragma once
// libpq connections, results and a fixed-size connection pool. Values always
// travel as bound parameters; SQL text never carries request data.

#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sm::gateway {

// Well-known type ids (pg_type.oid) used when binding parameters.
inline constexpr Oid kTextOid = 25;
inline constexpr Oid kJsonOid = 114;
inline constexpr Oid kJsonbOid = 3802;

struct PgError : std::runtime_error {
  PgError(std::string sqlstate, const std::string& message, std::optional<std::string> detail,
          std::optional<std::string> hint)
      : std::runtime_error(message),
        sqlstate(std::move(sqlstate)),
        detail(std::move(detail)),
        hint(std::move(hint)) {}
  std::string sqlstate;
  std::optional<std::string> detail;
  std::optional<std::string> hint;
};

struct PgParam {
  std::optional<std::string> value;  // nullopt binds SQL NULL
  Oid type = 0;                      // 0 lets the server infer it
};

class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}
  int rows() const { return PQntuples(result_.get()); }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
  }
  bool boolean(int row, int column) const { return text(row, column) == "t"; }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

using ConnectionSettings = std::vector<std::pair<std::string, std::string>>;

class PgConnection {
 public:
  explicit PgConnection(const ConnectionSettings& settings);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PgResult exec(std::string_view sql, const std::vector<PgParam>& params = {});
  // Brings the connection back to a clean idle state after a failed request.
  void recover();
  // Whether the server is still there: reads anything it sent meanwhile (a
  // server that shut down or restarted says goodbye, or just closes) and
  // reconnects once when the connection is gone. Throws PgError 08006 when
  // the database cannot be reached.
  void ensureAlive();

 private:
  PGconn* conn_ = nullptr;
};

class PgPool {
 public:
  PgPool(ConnectionSettings settings, std::size_t size);

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> conn)
        : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease();
    PgConnection& operator*() { return *conn_; }
    PgConnection* operator->() { return conn_.get(); }

   private:
    PgPool* pool_;
    std::unique_ptr<PgConnection> conn_;
  };

  // Waits for a free connection.
  Lease acquire();

 private:
  void release(std::unique_ptr<PgConnection> conn);

  ConnectionSettings settings_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
};

// Runs `body` between BEGIN and COMMIT, rolling back when it throws. A
// connection found dead at BEGIN (the server went away after the check
// before use) is reconnected and BEGIN sent once more: nothing ran yet.
template <typename Body>
auto inTransaction(PgConnection& conn, std::string_view begin, Body&& body) {
  try {
    conn.exec(begin);
  } catch (const PgError&) {
    conn.ensureAlive();
    conn.exec(begin);
  }
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      conn.exec("commit");
    } else {
      auto result = body();
      conn.exec("commit");
      return result;
    }
  } catch (...) {
    conn.recover();
    throw;
  }
}

}  // namespace sm::gateway
