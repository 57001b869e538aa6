// SHA-256 digests as the download checks compare them.
#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

TEST(CoreSha256, KnownDigests) {
  EXPECT_EQ(core::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CoreSha256, PiecesGiveTheWholeDigestAndFilesAreReadInBlocks) {
  test_support::TempHome home;
  // Longer than one 8,192-byte block, not a multiple of it.
  std::string bytes;
  // 20,000 bytes are two full blocks and 3,616 bytes more, so the file read has to handle a short
  // last block.
  for (int i = 0; i < 20'000; ++i) bytes.push_back(static_cast<char>(i * 7));
  core::Sha256 pieces;
  // SHA-256 works on 64-byte blocks. Five bytes do not fill one, so the second update must carry
  // on from a partly filled block.
  pieces.update(std::string_view(bytes).substr(0, 5));
  pieces.update(std::string_view(bytes).substr(5));
  const std::string whole = core::sha256_hex(bytes);
  EXPECT_EQ(pieces.finish_hex(), whole);
  test_support::write_file(home.path() / "bundle", bytes);
  EXPECT_EQ(core::sha256_file_hex(home.path() / "bundle").value(), whole);
}

TEST(CoreSha256, AMissingFileNamesItself) {
  test_support::TempHome home;
  auto digest = core::sha256_file_hex(home.path() / "missing");
  ASSERT_FALSE(digest.has_value());
  // Only the start is compared, because the text after the colon is the reason for the failure.
  EXPECT_TRUE(digest.error().message().starts_with("Failed to open \"" + (home.path() / "missing").string() +
                                                   "\" for checksum: "))
      << digest.error().message();
}

}  // namespace
