#pragma once
// Path identity and the text forms of path parts.
//
// Two paths name the same thing here when their components are equal, one by
// one: a doubled or a trailing separator and a "." inside the path make no
// difference ("a//b/" is "a/b", "a/./b" is "a/b"), while a leading "./", a ".."
// and letter case do ("./a" is not "a", "A" is not "a"). Nothing here touches
// the file system: links and relative paths are not resolved. Everything that
// finds a file again (on a pad, in a cache, as the selection) compares paths
// this way, never with operator== on std::filesystem::path.
//
// The text helpers follow the same components: the final component of "a/b/"
// is "b", of "a/.." there is none. Non-UTF-8 bytes become U+FFFD.
//
// Pure; callable from any thread but the audio callback.

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A path reduced to its components, for use as a key in ordered and hashed
// containers. Keys of the same path compare equal and hash alike; the order
// runs component by component, so a folder comes right before its contents.
class PathKey {
 public:
  PathKey() = default;
  explicit PathKey(const std::filesystem::path& path);

  // The path in its reduced spelling ("a//b/" gives "a/b").
  std::filesystem::path path() const { return std::filesystem::path(normal_); }
  const std::string& normal_text() const { return normal_; }

  friend bool operator==(const PathKey& a, const PathKey& b) { return a.normal_ == b.normal_; }
  friend std::strong_ordering operator<=>(const PathKey& a, const PathKey& b);

 private:
  // The components joined by '/', after a leading '/' for an absolute path.
  std::string normal_;
};

// The reduced spelling of a path's text, as PathKey holds it, without a copy
// when the path is already spelled that way (the usual case: the paths of a
// folder listing), for finding a path among keys without allocating (see
// core::PathTable). Borrows the path, which must outlive this object.
class PathKeyText {
 public:
  explicit PathKeyText(const std::filesystem::path& path);
  PathKeyText(const PathKeyText&) = delete;
  PathKeyText& operator=(const PathKeyText&) = delete;

  std::string_view text() const { return reduced_ ? std::string_view(*reduced_) : borrowed_; }

 private:
  std::string_view borrowed_;
  std::optional<std::string> reduced_;  // only for a path spelled otherwise ("a//b/")
};

// The whole path as text, for display.
std::string path_text(const std::filesystem::path& path);
// The final component when it is a name (not "/", "." or ".."): "b" for "a/b/".
std::optional<std::string> file_name(const std::filesystem::path& path);
// The final name without its extension: "kick" for "kick.wav", ".hidden" for
// ".hidden", "archive.tar" for "archive.tar.gz".
std::optional<std::string> file_stem(const std::filesystem::path& path);
// The text after the final name's last dot, without the dot: "wav" for
// "kick.wav", "" for "name.", none for "name" and ".hidden".
std::optional<std::string> extension(const std::filesystem::path& path);

}  // namespace core

template <>
struct std::hash<core::PathKey> {
  std::size_t operator()(const core::PathKey& key) const noexcept {
    return std::hash<std::string>{}(key.normal_text());
  }
};
