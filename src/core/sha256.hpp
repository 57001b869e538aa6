#pragma once
// SHA-256 digests of downloads, written as 64 lower-case hexadecimal digits.
// Backed by OpenSSL's EVP interface. Any thread; an Sha256 object is used by
// one thread at a time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace core {

// An incremental digest: feed the bytes in any number of pieces, then take
// the hexadecimal digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

// The digest of a file's content, read in blocks of 8,192 bytes. Fails with
// "Failed to open {:?} for checksum: {}" or "Read error during checksum: {}".
[[nodiscard]] Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace core
