// Unpacking bundles in-process: plain files and folders only, nothing
// outside the destination, no set-ID bits, and bounds on size and count.
#include "audio/stems/extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/tar_writer.hpp"
#include "support/temp_home.hpp"

namespace {

using test_support::TarEntry;
namespace stdfs = std::filesystem;

// Each test describes an archive as a list of entries; unpack writes them as a gzipped tar to
// `archive` and runs the extractor on that file, so the tests judge the returned result and what
// lies under `destination`. SetUp creates that folder first. Both paths are built from `home`,
// which must therefore stay declared before them.
class stem_extract : public ::testing::Test {
 protected:
  core::Result<void> unpack(const std::vector<TarEntry>& entries, const audio::stems::ExtractLimits& limits = {}) {
    test_support::write_file(archive, test_support::tar_gz(entries));
    return audio::stems::extract_tar_gz(archive, destination, limits);
  }

  void SetUp() override { stdfs::create_directories(destination); }

  test_support::TempHome home;
  stdfs::path archive = home.path() / "bundle.tar.gz";
  stdfs::path destination = home.path() / "out" / "bin.new";
};

TEST_F(stem_extract, FilesAndFoldersComeOutWithoutSetIdBits) {
  auto done = unpack({{"demucs", TarEntry::Kind::Folder, "", 0755},
                      {"demucs/demucs", TarEntry::Kind::File, "#!/bin/sh\n", 04755},
                      {"./demucs/lib/data.bin", TarEntry::Kind::File, "abc", 0644}});
  ASSERT_TRUE(done.has_value()) << done.error().full_message();
  EXPECT_EQ(test_support::read_file(destination / "demucs" / "lib" / "data.bin"), "abc");
  struct stat info {};
  ASSERT_EQ(::stat((destination / "demucs" / "demucs").c_str(), &info), 0);
  // The entry asks for 04755. The mask 07000 covers set-user-ID, set-group-ID and sticky, so the
  // 04000 must be gone, while the owner's execute bit, 0100, has to survive.
  EXPECT_EQ(info.st_mode & 07000, 0u);
  EXPECT_NE(info.st_mode & 0100, 0u);
}

TEST_F(stem_extract, HostileEntriesAreRefused) {
  struct Case {
    const char* name;
    TarEntry entry;
  };
  const Case cases[] = {
      {"absolute", {"/tmp/evil", TarEntry::Kind::File, "x"}},
      {"dot-dot", {"demucs/../../evil", TarEntry::Kind::File, "x"}},
      {"symlink", {"demucs/link", TarEntry::Kind::Symlink, "/etc/passwd"}},
      {"hard link", {"demucs/hard", TarEntry::Kind::Hardlink, "/etc/passwd"}},
      {"fifo", {"demucs/pipe", TarEntry::Kind::Fifo, ""}},
  };
  for (const Case& c : cases) {
    auto done = unpack({{"demucs", TarEntry::Kind::Folder, "", 0755}, c.entry});
    EXPECT_FALSE(done.has_value()) << c.name;
  }
  EXPECT_FALSE(stdfs::exists(home.path() / "evil"));
  EXPECT_FALSE(stdfs::exists(destination.parent_path().parent_path() / "evil"));
  // exists follows links, so a link that had been created would show up here through its target.
  EXPECT_FALSE(stdfs::exists(destination / "demucs" / "link"));
}

TEST_F(stem_extract, BombsStopAtTheBounds) {
  // The file of 20,000 bytes is twice the size bound. A run of one letter can pack very small, so
  // the bound has to count unpacked bytes.
  const audio::stems::ExtractLimits limits{.max_bytes = 10'000, .max_entries = 5};
  auto big = unpack({{"demucs/big", TarEntry::Kind::File, std::string(20'000, 'z')}}, limits);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "the archive unpacks to more than the allowed size");
  std::vector<TarEntry> many;
  // Six files are one over the bound of five, and their six bytes of content stay far below
  // 10,000, so only the count can stop them.
  for (int i = 0; i < 6; ++i) many.push_back({"demucs/f" + std::to_string(i), TarEntry::Kind::File, "x"});
  auto crowded = unpack(many, limits);
  ASSERT_FALSE(crowded.has_value());
  EXPECT_EQ(crowded.error().message(), "the archive holds too many entries");
}

TEST_F(stem_extract, NotGzipIsAnError) {
  // Written directly because unpack would turn any entries into a real archive.
  test_support::write_file(archive, "plain text, not an archive");
  EXPECT_FALSE(audio::stems::extract_tar_gz(archive, destination).has_value());
}

}  // namespace
