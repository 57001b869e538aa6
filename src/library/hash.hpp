#pragma once
// The two facts that key and validate the library's stored results: a
// file's content hash and its modification time, both as text.
//
// The hash is cheap on purpose: SipHash-1-3 (zero key) of
// LE64(N) ‖ the first N bytes ‖ LE64(S), where S is the file's size and N the
// smaller of S and 65,536. Two files of one size that agree in their first
// 65,536 bytes share a hash, and so share stored results; the database keys
// rows by exactly this value, so it must not change.
//
// HashCache belongs to the library's database thread and is used by it alone;
// the free functions are pure apart from reading the file system and may be
// called from any thread.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>

#include "core/error.hpp"
#include "core/path.hpp"

namespace library::hash {

inline constexpr std::size_t kHashedPrefixBytes = 65536;

// SipHash-1-3 with both key halves zero.
std::uint64_t siphash13(std::span<const unsigned char> bytes);

// The file's modification time in whole seconds since 1970-01-01 UTC, in
// decimal ("0" for a time at or before that moment), following symbolic
// links. Fails with the OS error of reading the metadata, or "invalid
// timestamp" when the system reports a nanosecond part outside 0..999999999.
[[nodiscard]] core::Result<std::string> get_modified_time(const std::filesystem::path& file);

// Reads the file and returns its content hash as 16 lower-case hexadecimal
// digits. Fails with the OS error of opening or reading it, or with "failed to
// fill whole buffer" when it ends before the bytes its size promises.
[[nodiscard]] core::Result<std::string> compute_content_hash(const std::filesystem::path& file);

// Content hashes of the files seen so far, so that asking again about an
// unchanged file reads none of its bytes. An entry is trusted while the
// file's size and its modification time, to the nanosecond, are what they
// were when the hash was computed: a rewrite within the same second is still
// noticed. Paths are keys component by component. Unbounded: an entry is a
// path and a few numbers.
class HashCache {
 public:
  // The content hash of `file` as it is now. Fails with the OS error of
  // reading its metadata or the error of compute_content_hash(); a failure
  // leaves the cache unchanged.
  [[nodiscard]] core::Result<std::string> get_or_compute(const std::filesystem::path& file);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Stamp {
    std::uintmax_t size = 0;
    std::timespec modified{};
  };
  struct Entry {
    std::string content_hash;
    Stamp stamp;
  };
  static bool same_stamp(const Stamp& a, const Stamp& b);

  std::unordered_map<core::PathKey, Entry> entries_;
};

}  // namespace library::hash
