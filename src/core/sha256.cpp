/*
 * Computes SHA-256 digests through an OpenSSL context that each Sha256 object owns. The
 * constructor starts the digest, update feeds it and finish_hex closes it, so nothing may be fed
 * afterwards. The two helpers run that sequence over a string or over a file read block by block.
 */
#include "core/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>

#include "core/panic.hpp"
#include "core/quoted.hpp"

namespace core {

// Kept out of the header so that its users need no OpenSSL include. Freeing a null md is harmless.
struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Only an allocation failure inside OpenSSL can stop these.
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    core::panic("SHA-256 digest could not be set up");
  }
}

// Defaulted here, where Context is complete, because unique_ptr needs that to delete it. A
// moved-from object holds no context and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 becomes "a7".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return fail(fmt::format("Failed to open {} for checksum: {}", quoted(path), std::strerror(errno)));
  }
  // Closes the file on every return below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  Sha256 digest;
  std::array<char, 8192> block;
  while (true) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n > 0) digest.update(std::string_view(block.data(), n));
    // A short read means the end or an error, and ferror tells which. A file of exactly 8,192
    // bytes takes a second read, which returns 0.
    if (n < block.size()) {
      if (std::ferror(file)) return fail(fmt::format("Read error during checksum: {}", std::strerror(errno)));
      break;
    }
  }
  return digest.finish_hex();
}

}  // namespace core
