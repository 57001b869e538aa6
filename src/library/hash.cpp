/*
 * Derives a file's content hash and its modification time, and remembers hashes so that unchanged
 * files are not read again. HashCache::get_or_compute() takes the file's size and time first,
 * compares them with the remembered stamp, and calls compute_content_hash() only when they differ
 * or the path is new. That function builds one message from the file's start and size and hashes
 * it. System call failures are returned as errors and never cached.
 */
#include "library/hash.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "core/path_hash.hpp"
#include "core/unique_fd.hpp"

namespace library::hash {
namespace {

// Has to be called right after the failing system call, since a later call may overwrite errno.
std::error_code last_os_error() { return {errno, std::generic_category()}; }

// Shifts the lowest byte out first, so the bytes are the same on any processor: 258 becomes 2, 1
// and six zeros.
void append_le64(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// --- Reading the file ---

using core::UniqueFd;

// Fills `buffer` from the start of the file, resuming after short reads and
// interrupted calls.
core::Result<void> read_exactly(int fd, std::span<unsigned char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return core::fail(core::Error::os(last_os_error()));
    }
    // A read of 0 means the end of the file: it is shorter than the size taken by fstat(), for
    // example because it was cut meanwhile.
    if (got == 0) return core::fail("failed to fill whole buffer");
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

core::Result<struct stat> stat_following_links(const std::filesystem::path& file) {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) return core::fail(core::Error::os(last_os_error()));
  return info;
}

}  // namespace

std::uint64_t siphash13(std::span<const unsigned char> bytes) {
  return core::siphash13(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

core::Result<std::string> get_modified_time(const std::filesystem::path& file) {
  auto info = stat_following_links(file);
  if (!info) return core::fail(info.error());
  const std::timespec modified = info->st_mtim;
  if (modified.tv_nsec < 0 || modified.tv_nsec > 999'999'999) return core::fail("invalid timestamp");
  // Times before 1970 become 0 rather than a negative number, so -5 gives "0".
  const std::int64_t seconds = std::max<std::int64_t>(modified.tv_sec, 0);
  return fmt::to_string(seconds);
}

core::Result<std::string> compute_content_hash(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return core::fail(core::Error::os(last_os_error()));

  // Asks the open descriptor, not the path, so size and bytes belong to the same file even if the
  // path is replaced meanwhile.
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return core::fail(core::Error::os(last_os_error()));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::size_t prefix = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHashedPrefixBytes));

  std::vector<unsigned char> message;
  // Eight bytes for each of the two lengths around the prefix. A 100-byte file gives a message of
  // 116 bytes; one of 100,000 bytes gives 65,536 + 16 = 65,552.
  message.reserve(prefix + 16);
  append_le64(message, prefix);
  message.resize(8 + prefix);
  if (auto read = read_exactly(fd.get(), std::span(message).subspan(8, prefix)); !read) {
    return core::fail(read.error());
  }
  // The full size goes in as well, so that files alike in their first 65,536 bytes but of
  // different length get different messages.
  append_le64(message, size);

  return fmt::format("{:016x}", siphash13(message));
}

bool HashCache::same_stamp(const Stamp& a, const Stamp& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

core::Result<std::string> HashCache::get_or_compute(const std::filesystem::path& file) {
  // Runs on every call, hits included, so a file that has vanished fails even when its hash is
  // remembered.
  auto info = stat_following_links(file);
  if (!info) return core::fail(info.error());
  const Stamp stamp{static_cast<std::uintmax_t>(info->st_size), info->st_mtim};

  core::PathKey key(file);
  if (const auto found = entries_.find(key); found != entries_.end() && same_stamp(found->second.stamp, stamp)) {
    return found->second.content_hash;
  }

  auto hash = compute_content_hash(file);
  if (!hash) return hash;
  // The stamp taken before reading: when the file changed meanwhile, the next
  // call sees a different stamp and reads it again.
  entries_.insert_or_assign(std::move(key), Entry{*hash, stamp});
  return hash;
}

}  // namespace library::hash
