#pragma once
// A stable 64-bit hash of a path, and the folder name that the disk caches
// (stretched audio, separated stems) give each source file: the hash of the
// file's canonical path in 16 lower-case hex digits, "_", and the file's stem
// cut to 20 characters. The hash must stay the same across runs and
// versions, because the names it makes live on disk.
//
// The hash is SipHash-1-3 with zero keys over the path's components (the
// runs between "/" separators; empty runs and a "." right after a separator
// are skipped), followed by an 8-byte little-endian tag: starting at 0, each
// run's length is added and the tag rotated right by 2 bits. Paths equal by
// components hash alike ("/a//b/./c/" and "/a/b/c").
//
// path_hash is pure; cache_folder_name reads the file system (canonical).
// Any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

std::uint64_t path_hash(const std::filesystem::path& path);

// SipHash-1-3 with both keys zero over `bytes`.
std::uint64_t siphash13(std::string_view bytes);

// path_hash as 16 lower-case hexadecimal digits.
std::string path_hash_hex(const std::filesystem::path& path);

// The stem for cache names: the final name up to its last ".", or the whole
// name when it has no "." or only a leading one; "unknown" when the path has
// no final name or the stem is not UTF-8. Cut to 20 Unicode scalar values.
std::string cache_stem(const std::filesystem::path& path);

// path_hash_hex of the canonical `path` (the path as given when it cannot be
// canonicalised), "_", cache_stem of `path` itself.
std::string cache_folder_name(const std::filesystem::path& path);

}  // namespace core
