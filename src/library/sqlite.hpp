#pragma once
// A thin RAII layer over the SQLite C API for the library database: a
// connection that closes itself on every path, prepared statements with
// positional parameters and strictly typed column reads, and a transaction
// guard that rolls back unless committed. Errors are core::Error values whose
// message is SQLite's own text ("file is not a database", "database is
// locked").
//
// library::db opens the connection on the main thread at start-up; from then
// on the library's database thread is its only user. None of these types is
// thread-safe: a connection may move to another thread, but only one thread
// uses it at a time, and its statements and transactions stay on that thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace library::sqlite {

class Statement;

class Connection {
 public:
  // Opens `file` for reading and writing, creating it when missing. SQLite
  // reads nothing here, so a file that is not a database is only refused by
  // the first statement that touches it. Fails with SQLite's message.
  [[nodiscard]] static core::Result<Connection> open(const std::filesystem::path& file);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // How long a statement waits for another connection's lock before it
  // fails with "database is locked".
  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs one or more statements that take no parameters; rows they return
  // (a PRAGMA's answer, say) are discarded.
  [[nodiscard]] core::Result<void> execute(std::string_view sql);

  [[nodiscard]] core::Result<Statement> prepare(std::string_view sql);

  // The handle, for the rare setting this wrapper does not cover.
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  core::Error last_error() const;

  sqlite3* db_ = nullptr;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
// A bind that fails is remembered and reported by the next step().
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind_null(int index);
  Statement& bind_int(int index, std::int64_t value);
  // SQLite keeps NaN as NULL, which NOT NULL columns refuse, so a value that
  // is not finite is written as 0.0.
  Statement& bind_real(int index, double value);
  Statement& bind_text(int index, std::string_view value);

  // Runs the statement to its next row: true with a row to read, false when
  // it has finished.
  [[nodiscard]] core::Result<bool> step();

  // Strict reads of the current row. REAL accepts REAL and INTEGER values,
  // TEXT only TEXT, INTEGER only INTEGER (within 32 bits for int32); NULL is
  // accepted only by the optional forms. Anything else is an error naming the
  // column.
  [[nodiscard]] core::Result<std::string> text(int column) const;
  [[nodiscard]] core::Result<double> real(int column) const;
  [[nodiscard]] core::Result<std::optional<double>> optional_real(int column) const;
  [[nodiscard]] core::Result<std::int64_t> int64(int column) const;
  [[nodiscard]] core::Result<std::int32_t> int32(int column) const;
  [[nodiscard]] core::Result<std::optional<std::int32_t>> optional_int32(int column) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  void note_bind_result(int result);
  core::Error type_error(int column) const;

  sqlite3_stmt* statement_ = nullptr;
  std::optional<core::Error> bind_error_;
};

// BEGIN IMMEDIATE … COMMIT. Taking the write lock at the start means a
// concurrent writer is waited for (up to the busy timeout) before anything is
// read, not in the middle. Destroying an uncommitted transaction rolls it back.
class Transaction {
 public:
  [[nodiscard]] static core::Result<Transaction> begin_immediate(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] core::Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}

  Connection* connection_;  // null once committed, rolled back or moved from
};

}  // namespace library::sqlite
