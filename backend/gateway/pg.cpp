/*
 * Wraps libpq: a connection opens from key/value settings, runs parameterised statements that
 * throw PgError on failure, and can be checked for liveness or rolled back to idle. The pool
 * creates all its connections up front. acquire waits for one, checks it is alive and wraps it in
 * a lease whose destructor hands it back through release, which recovers it first.
 */
#include "gateway/pg.h"

#include <poll.h>

namespace sm::gateway {

namespace {

std::optional<std::string> field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

PgConnection::PgConnection(const ConnectionSettings& settings) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [k, v] : settings) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  // libpq reads both arrays up to a null entry.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn_);
    // The failed connection object still exists, so it is freed here; the destructor does not run
    // for a constructor that throws.
    PQfinish(conn_);
    conn_ = nullptr;
    throw PgError("08006", "cannot connect to the database: " + message, std::nullopt,
                  std::nullopt);
  }
}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgParam>& params) {
  std::vector<Oid> types;
  std::vector<const char*> values;
  for (const auto& p : params) {
    types.push_back(p.type);
    // A null value pointer is how libpq binds SQL NULL.
    values.push_back(p.value ? p.value->c_str() : nullptr);
  }
  const std::string text(sql);
  PGresult* raw = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), types.data(),
                               values.data(), nullptr, nullptr, 0);
  if (raw == nullptr) {
    throw PgError("08006", PQerrorMessage(conn_), std::nullopt, std::nullopt);
  }
  // Wrapped before the status check, so the result is cleared when the error below is thrown.
  PgResult result(raw);
  const auto status = PQresultStatus(raw);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    // Missing diagnostic fields fall back to the connection-failure state 08006 and to the
    // connection's error message.
    throw PgError(field(raw, PG_DIAG_SQLSTATE).value_or("08006"),
                  field(raw, PG_DIAG_MESSAGE_PRIMARY).value_or(PQerrorMessage(conn_)),
                  field(raw, PG_DIAG_MESSAGE_DETAIL), field(raw, PG_DIAG_MESSAGE_HINT));
  }
  return result;
}

void PgConnection::recover() {
  if (PQstatus(conn_) != CONNECTION_OK) {
    PQreset(conn_);
    return;
  }
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    // A failed request can leave a transaction open or aborted; rolling back returns the
    // connection to idle before reuse.
    PQclear(PQexec(conn_, "rollback"));
  }
}

void PgConnection::ensureAlive() {
  // An idle connection has nothing to read unless the server spoke: a
  // goodbye message, then the end of the stream. Read until neither is left.
  for (int i = 0; i < 4 && PQstatus(conn_) == CONNECTION_OK; ++i) {
    // With a zero timeout, poll only asks whether input is waiting and never blocks.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    if (PQconsumeInput(conn_) == 0) break;
  }
  if (PQstatus(conn_) == CONNECTION_OK) return;
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) {
    throw PgError("08006", "cannot connect to the database: " + std::string(PQerrorMessage(conn_)),
                  std::nullopt, std::nullopt);
  }
}

PgPool::PgPool(ConnectionSettings settings, std::size_t size) : settings_(std::move(settings)) {
  for (std::size_t i = 0; i < size; ++i) {
    idle_.push_back(std::make_unique<PgConnection>(settings_));
  }
}

PgPool::Lease PgPool::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return !idle_.empty(); });
  auto conn = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  Lease lease(*this, std::move(conn));
  lease->ensureAlive();  // a failure hands the connection back through the lease
  return lease;
}

void PgPool::release(std::unique_ptr<PgConnection> conn) {
  conn->recover();
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  available_.notify_one();
}

PgPool::Lease::~Lease() {
  if (conn_) pool_->release(std::move(conn_));
}

}  // namespace sm::gateway
