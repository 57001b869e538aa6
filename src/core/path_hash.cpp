/*
 * Turns a path into a 64-bit hash and a cache folder name. path_hash splits the native text at
 * "/", streams the kept runs into one hasher and closes with a tag built from their lengths.
 * cache_folder_name puts the hex form of that hash before a readable stem. A hasher takes its
 * writes first and is finished once, since finishing alters its state.
 */
#include "core/path_hash.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace core {
namespace {

// Streaming SipHash-1-3: one compression round per 8-byte block, three
// finalisation rounds.
class SipHasher13 {
 public:
  // Bytes fill tail_ from the lowest upwards, and tail_len_ is below 8 between calls, so the shift
  // is at most 56. How the input is split across writes does not affect the hash.
  void write(std::string_view bytes) {
    for (const char c : bytes) {
      tail_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * tail_len_);
      ++tail_len_;
      ++length_;
      if (tail_len_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_len_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    // At most 7 bytes wait in tail_, which leaves the top byte free for the length modulo 256.
    const std::uint64_t last = tail_ | (std::uint64_t{length_ & 0xff} << 56);
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  // The initial state for keys k0 = k1 = 0.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

constexpr std::size_t kStemLimit = 20;

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

std::uint64_t path_hash(const std::filesystem::path& path) {
  const std::string& text = path.native();
  SipHasher13 hasher;
  std::uint64_t tag = 0;
  std::size_t run_start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view run(text.data() + run_start, i - run_start);
    const bool after_separator = run_start > 0;
    // A "." that opens the path is kept, so "./a" is hashed as two runs and "a" as one.
    const bool skipped = run.empty() || (after_separator && run == ".");
    if (!skipped) {
      hasher.write(run);
      // Separators are not hashed, so the tag carries the boundaries: "ab/c" ends with
      // 0x6000000000000000 and "a/bc" with 0x9000000000000000, though both feed the bytes "abc".
      tag = std::rotr(tag + run.size(), 2);
    }
    run_start = i + 1;
  }
  std::array<char, 8> tag_bytes{};
  for (std::size_t b = 0; b < tag_bytes.size(); ++b) {
    tag_bytes[b] = static_cast<char>((tag >> (8 * b)) & 0xff);
  }
  hasher.write(std::string_view(tag_bytes.data(), tag_bytes.size()));
  return hasher.finish();
}

std::string path_hash_hex(const std::filesystem::path& path) {
  return fmt::format("{:016x}", path_hash(path));
}

std::string cache_stem(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::size_t end = text.size();
  // A trailing separator still leaves the last component as the name.
  while (end > 0 && text[end - 1] == '/') --end;
  const std::size_t begin = text.rfind('/', end == 0 ? 0 : end - 1);
  const std::size_t name_start = (begin == std::string::npos || end == 0) ? 0 : begin + 1;
  const std::string name = text.substr(name_start, end - name_start);
  if (end == 0 || name.empty() || name == "." || name == "..") return "unknown";

  const std::size_t dot = name.rfind('.');
  // "kick.tar.gz" gives "kick.tar", and ".env" stays whole.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (!is_valid_utf8(stem)) return "unknown";

  // Cut after kStemLimit scalar values: count the bytes that start one.
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stem[i]);
    if ((byte & 0xC0) == 0x80) continue;
    // Reached at the first byte of the 21st scalar, so no sequence is split: 25 two-byte letters
    // are cut at byte 40.
    if (scalars == kStemLimit) return stem.substr(0, i);
    ++scalars;
  }
  return stem;
}

std::string cache_folder_name(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path key = std::filesystem::canonical(path, error);
  if (error) key = path;
  // The stem ignores link resolution: a symbolic link and its target share the hash but can differ
  // after the "_".
  return path_hash_hex(key) + "_" + cache_stem(path);
}

}  // namespace core
