/*
 * Keeps the last update answer in a small JSON file and judges whether it is still young enough to
 * use. Loading goes from path to text to parsed record, and a failure at any of these steps gives
 * the same empty result, so callers cannot tell a missing file from a damaged one. Saving builds
 * the text by hand with the same two member names the reader requires.
 */
#include "update/cache.hpp"

#include <utility>

#include "fs/file_system.hpp"
#include "json/json.hpp"
#include "platform/folders.hpp"

namespace update {

core::Result<UpdateCache> read_json(const json::Node& node, json::Tag<UpdateCache>) {
  UpdateCache cache;
  json::Record record(node, "struct UpdateCache");
  record.required("last_check", cache.last_check).required("latest_version", cache.latest_version);
  return record.finish(std::move(cache));
}

std::optional<std::filesystem::path> cache_path() { return platform::config_file(kCacheFileName); }

std::optional<UpdateCache> parse_cache(std::string_view text) {
  core::Result<UpdateCache> cache = json::from_text<UpdateCache>(text);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

std::optional<UpdateCache> load_cache(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  auto text = fs::os_file_system().read_file(*path);
  if (!text) return std::nullopt;
  return parse_cache(*text);
}

std::string cache_text(std::uint64_t last_check, std::string_view latest_version) {
  json::Writer out(json::Style::Compact);
  out.begin_object();
  out.key("last_check").integer(last_check);
  out.key("latest_version").string(latest_version);
  out.end_object();
  return std::move(out).finish().value_or(std::string{});
}

void save_cache(const std::optional<std::filesystem::path>& path, std::uint64_t last_check,
                std::string_view latest_version) {
  if (!path) return;
  const fs::FileSystem& files = fs::os_file_system();
  // create_directories gives an error value, so a true result means failure and ends the save.
  if (path->has_parent_path() && files.create_directories(path->parent_path())) return;
  auto file = files.create_file(*path);
  if (!file) return;
  (void)(*file)->write_all(cache_text(last_check, latest_version));
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_fresh(const UpdateCache& cache, std::chrono::system_clock::time_point now) {
  if (now.time_since_epoch().count() < 0) return true;
  const std::uint64_t current = unix_seconds(now);
  // The subtraction is unsigned, so a time stamp ahead of the clock would wrap to a huge age
  // without this test. With last_check 1750000000, a clock at 1750086399 gives 86399, still fresh,
  // and one second later gives 86400, which is not.
  const std::uint64_t age = current > cache.last_check ? current - cache.last_check : 0;
  return age < static_cast<std::uint64_t>(kCacheLifetime.count());
}

}  // namespace update
