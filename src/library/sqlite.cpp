/*
 * Wraps SQLite's C interface in owners that can be moved but not copied; a null pointer marks one
 * that has given its resource away. A Connection prepares a Statement, whose parameters are bound
 * before step runs it and the readers take values from the current row. Errors come back as
 * results, and a failed bind is held until step. A Transaction points at its Connection, which
 * must outlive it and stay where it is.
 */
#include "library/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <utility>

namespace library::sqlite {
namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// --- Connection ---

core::Result<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  const int result =
      sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite hands out a handle even when opening fails; the wrapper closes it.
  Connection connection(handle);
  if (result != SQLITE_OK) {
    if (handle == nullptr) return core::fail(sqlite3_errstr(result));
    return core::fail(connection.last_error());
  }
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close_v2 puts the real close off until the last statement is finalized, so a Statement
// may outlive its Connection object.
Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

// Runs one or several statements and stops at the first that fails; those before it are not
// undone. The copy supplies the terminating zero that sqlite3_exec needs.
core::Result<void> Connection::execute(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (result == SQLITE_OK) return {};
  core::Error error(message != nullptr ? message : sqlite3_errstr(result));
  sqlite3_free(message);
  return core::fail(std::move(error));
}

// Compiles the first statement in `sql` and ignores what follows it. On failure the pointer is
// null, so the wrapper has nothing to finalize.
core::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int result =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  Statement prepared(statement);
  if (result != SQLITE_OK) return core::fail(last_error());
  return prepared;
}

core::Error Connection::last_error() const { return core::Error(sqlite3_errmsg(db_)); }

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

// Keeps the first failure, since step reports one error: a bad index in one bind is still reported
// after later binds succeed.
void Statement::note_bind_result(int result) {
  if (result != SQLITE_OK && !bind_error_) {
    bind_error_ = core::Error(sqlite3_errmsg(sqlite3_db_handle(statement_)));
  }
}

// Parameter indexes count from 1, while the column readers below count from 0.
Statement& Statement::bind_null(int index) {
  note_bind_result(sqlite3_bind_null(statement_, index));
  return *this;
}

Statement& Statement::bind_int(int index, std::int64_t value) {
  note_bind_result(sqlite3_bind_int64(statement_, index, value));
  return *this;
}

Statement& Statement::bind_real(int index, double value) {
  // SQLite stores NaN as NULL, which real() would refuse when the row is read back; NaN and the
  // infinities are therefore written as 0.0.
  note_bind_result(sqlite3_bind_double(statement_, index, std::isfinite(value) ? value : 0.0));
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need not last until step.
  note_bind_result(sqlite3_bind_text64(statement_, index, value.data(), value.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

// True means a row is ready for the readers, false that the statement has finished. A statement
// that writes also does its work here, though it gives no row.
core::Result<bool> Statement::step() {
  if (bind_error_) return core::fail(*bind_error_);
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  return core::fail(sqlite3_errmsg(sqlite3_db_handle(statement_)));
}

core::Error Statement::type_error(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return core::Error(fmt::format("Invalid column type {} at index {} ({})",
                                 storage_class_name(sqlite3_column_type(statement_, column)), column,
                                 name != nullptr ? name : "?"));
}

core::Result<std::string> Statement::text(int column) const {
  // The type is tested before the read because sqlite3_column_text may convert the value, after
  // which its type is undefined.
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return core::fail(type_error(column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// Accepts INTEGER as well, since a whole number can be stored that way: 120 reads as 120.0. Beyond
// 2^53 in size the result may be rounded.
core::Result<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(statement_, column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(statement_, column);
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(statement_, column));
  return core::fail(type_error(column));
}

core::Result<std::optional<double>> Statement::optional_real(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::optional<double>();
  auto value = real(column);
  if (!value) return core::fail(value.error());
  return std::optional<double>(*value);
}

core::Result<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return core::fail(type_error(column));
  return sqlite3_column_int64(statement_, column);
}

core::Result<std::int32_t> Statement::int32(int column) const {
  auto value = int64(column);
  if (!value) return core::fail(value.error());
  // Refuses instead of wrapping: 2147483648 would otherwise become -2147483648.
  if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
    return core::fail(fmt::format("Integer {} out of range at index {}", *value, column));
  }
  return static_cast<std::int32_t>(*value);
}

core::Result<std::optional<std::int32_t>> Statement::optional_int32(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::optional<std::int32_t>();
  auto value = int32(column);
  if (!value) return core::fail(value.error());
  return std::optional<std::int32_t>(*value);
}

// --- Transaction ---

core::Result<Transaction> Transaction::begin_immediate(Connection& connection) {
  // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the first
  // write. When this fails no Transaction exists, so no rollback is tried.
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return core::fail(begun.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)connection_->execute("ROLLBACK");
}

core::Result<void> Transaction::commit() {
  // Cleared first, so the destructor does not roll back again after either outcome. This also
  // means commit may be called only once.
  Connection* connection = std::exchange(connection_, nullptr);
  if (auto committed = connection->execute("COMMIT"); !committed) {
    // A failed COMMIT can leave the transaction open; end it so the
    // connection is usable for the next request.
    (void)connection->execute("ROLLBACK");
    return committed;
  }
  return {};
}

}  // namespace library::sqlite
