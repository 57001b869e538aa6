#pragma once
// update_cache.json in the configuration folder: when the last successful
// update check ran and what it found, so that the start-up asks the storage
// server at most once a day.
//
//   {"last_check":1750000000,"latest_version":"0.17.0"}
//
// Read strictly: "last_check" (an unsigned 64-bit number of seconds since
// 1970) is required, "latest_version" is a string or null (absent), a repeated
// member or anything after the object makes the file unreadable; other
// members are ignored. Written compact, in place (no temporary file, no
// backup), the folders created; a failed write is ignored, since the next
// start simply checks again. Any thread; nothing here logs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct UpdateCache {
  std::uint64_t last_check = 0;
  std::optional<std::string> latest_version;

  friend bool operator==(const UpdateCache&, const UpdateCache&) = default;
};

inline constexpr std::string_view kCacheFileName = "update_cache.json";
// A cached answer younger than this is used instead of asking the server.
inline constexpr std::chrono::seconds kCacheLifetime{86'400};

// platform::config_dir()/update_cache.json; none without a home folder.
std::optional<std::filesystem::path> cache_path();

// None when there is no path, the file cannot be read or is not a valid cache.
std::optional<UpdateCache> load_cache(const std::optional<std::filesystem::path>& path = cache_path());
std::optional<UpdateCache> parse_cache(std::string_view text);

std::string cache_text(std::uint64_t last_check, std::string_view latest_version);
// Writes the cache; every failure is ignored.
void save_cache(const std::optional<std::filesystem::path>& path, std::uint64_t last_check,
                std::string_view latest_version);

// Whole seconds since 1970 at `now`; 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);

// Whether a cache written at `last_check` is still to be used at `now`: its
// age is below a day. A time stamp in the future is age 0; a clock before
// 1970 counts as fresh.
bool is_fresh(const UpdateCache& cache, std::chrono::system_clock::time_point now);

}  // namespace update
