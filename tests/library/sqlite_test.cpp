/*
 * Checks the SQLite wrapper against a real database file: typed column reads, binding by position,
 * error messages and transactions. Statements are prepared on the fixture's connection and stepped
 * by hand, where true means a row is ready, false means the statement is done, and an error takes
 * the place of both. Columns count from 0 and parameters from 1.
 */
#include "library/sqlite.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

using library::sqlite::Connection;
using library::sqlite::Statement;

class LibrarySqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connection = Connection::open(home_.path() / "t.db");
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();
    db_.emplace(std::move(*connection));
  }

  // The single row of `sql`, ready to read.
  Statement row(std::string_view sql) {
    auto statement = db_->prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error().full_message();
    // Reading a column is valid only after a step that produced a row, so the statement is handed
    // back already standing on it.
    EXPECT_EQ(statement->step(), true);
    return std::move(*statement);
  }

  // Declared before the connection, so the database is closed before its folder goes away.
  test_support::TempHome home_;
  std::optional<Connection> db_;
};

TEST_F(LibrarySqlite, ReadsAcceptOnlyTheirStorageClasses) {
  // Column 5 is one more than the largest int32, and column 6 is the smallest int32.
  Statement values = row("SELECT 5, 2.5, 'a', NULL, x'00', 2147483648, -2147483648");

  EXPECT_EQ(values.real(0), 5.0);  // INTEGER is accepted as REAL
  EXPECT_EQ(values.int32(0), 5);
  EXPECT_EQ(values.real(1), 2.5);
  // A REAL is refused rather than cut down to 2.
  EXPECT_FALSE(values.int32(1).has_value());
  EXPECT_EQ(values.text(2), "a");
  EXPECT_FALSE(values.real(2).has_value());
  EXPECT_FALSE(values.text(0).has_value());
  EXPECT_FALSE(values.real(3).has_value());
  // NULL is a successful read with no value here, whereas the plain real() above treats it as an
  // error.
  EXPECT_FALSE(values.optional_real(3).value().has_value());
  EXPECT_FALSE(values.optional_int32(3).value().has_value());
  EXPECT_FALSE(values.text(4).has_value());
  // The optional readers let NULL through but still refuse a wrong type such as a blob.
  EXPECT_FALSE(values.optional_real(4).has_value());
  EXPECT_FALSE(values.int32(5).has_value());
  EXPECT_EQ(values.int64(5), 2147483648);
  EXPECT_EQ(values.int32(6), -2147483648);
}

TEST_F(LibrarySqlite, BindsByPositionAndReportsErrors) {
  ASSERT_TRUE(db_->execute("CREATE TABLE t ( a TEXT NOT NULL, b REAL NOT NULL, c INTEGER )").has_value());
  auto insert = db_->prepare("INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_TRUE(insert.has_value());
  // The explicit length of 3 keeps the zero byte inside the text; a plain C string would end at
  // "x".
  insert->bind_text(1, std::string_view("x\0y", 3)).bind_real(2, 1.5).bind_null(3);
  ASSERT_EQ(insert->step(), false);

  Statement read = row("SELECT a, b, c FROM t");
  EXPECT_EQ(read.text(0), std::string("x\0y", 3));
  EXPECT_EQ(read.real(1), 1.5);
  EXPECT_FALSE(read.optional_int32(2).value().has_value());

  auto bad_index = db_->prepare("INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_TRUE(bad_index.has_value());
  // A failed bind is not reported here but remembered, and the next step returns it.
  bad_index->bind_text(7, "out of range");
  auto stepped = bad_index->step();
  ASSERT_FALSE(stepped.has_value());
  EXPECT_EQ(stepped.error().full_message(), "column index out of range");

  auto refused = db_->execute("INSERT INTO t VALUES (NULL, 1, 1)");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full_message(), "NOT NULL constraint failed: t.a");

  auto syntax = db_->prepare("SELEC 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().full_message(), "near \"SELEC\": syntax error");
}

TEST_F(LibrarySqlite, UncommittedTransactionRollsBack) {
  ASSERT_TRUE(db_->execute("CREATE TABLE t ( a INTEGER )").has_value());
  {
    auto transaction = library::sqlite::Transaction::begin_immediate(*db_);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)").has_value());
  }
  // The same connection would see its own uncommitted row, so 0 proves that leaving the block
  // rolled the insert back.
  EXPECT_EQ(row("SELECT count(*) FROM t").int64(0), 0);

  // SQLite does not nest transactions, so this also shows that the first one has ended.
  auto transaction = library::sqlite::Transaction::begin_immediate(*db_);
  ASSERT_TRUE(transaction.has_value());
  ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)").has_value());
  ASSERT_TRUE(transaction->commit().has_value());
  EXPECT_EQ(row("SELECT count(*) FROM t").int64(0), 1);
}

}  // namespace
