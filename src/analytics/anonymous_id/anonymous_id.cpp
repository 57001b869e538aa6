/*
 * Keeps one UUID text per installation: the stored text is read, trimmed and checked, and when
 * that yields nothing a new one is generated and written back if possible. An unreadable file and
 * malformed content end the same way, with a fresh id. Nothing is cached here, so while storing
 * fails each call returns a different id.
 */
#include "analytics/anonymous_id/anonymous_id.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "fs/text_file.hpp"
#include "platform/folders.hpp"

namespace analytics::anonymous_id {
namespace {

constexpr std::string_view kFileName = "anonymous_id";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  // Both positions are inclusive, hence the + 1: for " ab\n" first is 1 and last is 2, which gives
  // length 2.
  return text.substr(first, last - first + 1);
}

bool all_hex(std::string_view text) {
  // The cast matters because isxdigit is undefined for negative char values. An empty text passes,
  // so callers fix the length first.
  return std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// 8-4-4-4-12 hex digits.
bool is_hyphenated(std::string_view text) {
  // Offsets of the hyphens, counting those before: 8, then 8 + 1 + 4 = 13, 18 and 23.
  constexpr std::array<std::size_t, 4> kHyphens{8, 13, 18, 23};
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = std::ranges::find(kHyphens, i) != kHyphens.end();
    if (hyphen ? text[i] != '-' : !all_hex(text.substr(i, 1))) return false;
  }
  return true;
}

std::optional<std::string> read_stored_id(const std::filesystem::path& path, const fs::FileSystem& files) {
  core::Result<std::string> text = fs::read_text_file(path, files);
  if (!text) return std::nullopt;
  const std::string_view id = trim(*text);
  if (!is_uuid_text(id)) return std::nullopt;
  // The id is a view into the local text, so it is copied before that text goes away.
  return std::string(id);
}

// Best effort: the caller keeps the id for this run whatever happens here.
void store_id(const std::filesystem::path& path, std::string_view id, const fs::FileSystem& files) {
  if (files.create_directories(path.parent_path())) return;
  auto file = files.create_file(path);
  if (!file) return;
  (void)(*file)->write_all(id);
}

}  // namespace

std::optional<std::filesystem::path> config_path() { return platform::config_file(kFileName); }

bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) return all_hex(text);
  // 38 is the 36-character form plus its two braces.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return is_hyphenated(text.substr(1, 36));
  }
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  if (text.starts_with(kUrnPrefix)) return is_hyphenated(text.substr(kUrnPrefix.size()));
  return is_hyphenated(text);
}

std::string new_uuid_text() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters plus the terminating NUL that uuid_unparse_lower writes; the NUL stays out of
  // the returned string.
  std::array<char, 37> text{};
  uuid_unparse_lower(bytes, text.data());
  return std::string(text.data(), 36);
}

std::string get_or_create(const fs::FileSystem& files) {
  const std::optional<std::filesystem::path> path = config_path();
  if (path) {
    if (std::optional<std::string> stored = read_stored_id(*path, files)) return std::move(*stored);
  }
  std::string id = new_uuid_text();
  if (path) store_id(*path, id, files);
  return id;
}

}  // namespace analytics::anonymous_id
