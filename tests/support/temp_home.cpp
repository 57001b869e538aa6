/*
 * Swaps the process's home variables for a temporary folder and puts them back afterwards, with
 * helpers to write and read whole files. The constructor takes its snapshot of the three variables
 * in the initializer list, before its body changes them; the destructor restores from that
 * snapshot and then removes the folder. An unset variable stays distinct from an empty one,
 * because the snapshot holds optionals.
 */
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, unsetenv, mkdtemp

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {
namespace {

namespace stdfs = std::filesystem;

// Copies the value, since a later setenv may invalidate the pointer that getenv returned.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

stdfs::path make_temp_folder() {
  std::string pattern = (stdfs::temp_directory_path() / "velko-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // root_ is the first member made, so a throw here leaves the environment unchanged.
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return stdfs::path(pattern);
}

}  // namespace

TempHome::TempHome(Home home)
    : root_(make_temp_folder()),
      saved_home_(get_env("HOME")),
      saved_xdg_config_home_(get_env("XDG_CONFIG_HOME")),
      saved_xdg_cache_home_(get_env("XDG_CACHE_HOME")) {
  if (home == Home::Set) {
    ::setenv("HOME", root_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

TempHome::~TempHome() {
  restore_env("HOME", saved_home_);
  restore_env("XDG_CONFIG_HOME", saved_xdg_config_home_);
  restore_env("XDG_CACHE_HOME", saved_xdg_cache_home_);
  std::error_code ec;
  stdfs::remove_all(root_, ec);
}

void write_file(const stdfs::path& path, std::string_view bytes) {
  std::error_code ec;
  // An error here is not reported by itself: the stream then fails to open, and the check after
  // close() catches it.
  if (path.has_parent_path()) stdfs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "could not write " << path;
}

std::optional<std::string> read_file(const stdfs::path& path) {
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
