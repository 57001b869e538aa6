#pragma once
// Small helpers for the library tests: a second connection on a database
// file, statements run for their effect, and single values read back as text.
// Failures fail the current test. Test-thread only.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "library/sqlite.hpp"

namespace library_test {

inline library::sqlite::Connection connect(const std::filesystem::path& file) {
  auto connection = library::sqlite::Connection::open(file);
  EXPECT_TRUE(connection.has_value()) << connection.error().full_message();
  return std::move(*connection);
}

inline void exec(library::sqlite::Connection& db, std::string_view sql) {
  auto done = db.execute(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().full_message();
}

// The first column of the first row as text (integers and reals in decimal,
// "NULL" for anything else), or "<no row>".
inline std::string value(library::sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error().full_message();
  if (!statement) return "<error>";
  auto row = statement->step();
  EXPECT_TRUE(row.has_value()) << sql << ": " << row.error().full_message();
  if (!row || !*row) return "<no row>";
  if (auto text = statement->text(0)) return *text;
  if (auto number = statement->int64(0)) return std::to_string(*number);
  if (auto real = statement->real(0)) return std::to_string(*real);
  return "NULL";
}

// Sets the file's modification (and access) time, to the nanosecond.
inline void set_mtime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

}  // namespace library_test
