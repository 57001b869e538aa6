// Installing the factory packs that come with the host into the data folder.

#include "host/pack_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The entries of a folder, sorted, hidden ones included.
std::vector<std::string> entries(const stdfs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order and does not go into subfolders. Sorting makes the
  // result comparable with a literal list, in which ".factory_packs_installed" comes before "Kit
  // A" because '.' sorts before 'K'.
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Each test gets a fixture of its own, with the bundle and the data folder under the same
// temporary home. The paths are only computed here; a test writes the files it wants to be
// present.
class host_pack_copy : public ::testing::Test {
 protected:
  stdfs::path bundle() const { return home_.path() / "host" / "factory_packs"; }
  stdfs::path data() const { return home_.path() / "Documents" / "Velko Zuzuzir"; }
  stdfs::path packs() const { return data() / "Packs"; }
  stdfs::path marker() const { return packs() / ".factory_packs_installed"; }

  // Runs one installation and returns its log lines in order, so an empty result means that it
  // said nothing. A test can pass its own file system to make a single operation fail.
  std::vector<std::string> copy(const fs::FileSystem& files = fs::os_file_system()) {
    std::vector<std::string> lines;
    host::copy_factory_packs_if_needed(
        data(), bundle(), [&](std::string_view line) { lines.emplace_back(line); }, files);
    return lines;
  }

  test_support::TempHome home_;
};

// Only visible folders at the top of the bundle count as packs: README.md and .hidden must not
// turn up in the data folder. The log follows the names, so Kit A comes first although Kit B was
// written first.
TEST_F(host_pack_copy, a_fresh_account_gets_every_pack_once) {
  write_file(bundle() / "Kit B" / "b.wav", "bee");
  write_file(bundle() / "Kit A" / "sub" / "a.wav", "ay");
  write_file(bundle() / "README.md", "readme");
  write_file(bundle() / ".hidden" / "x", "x");
  write_file(home_.path() / "outside.txt", "outside");
  // The target is relative to the link's own folder. From the bundle's Kit B three steps up reach
  // the temporary home, where outside.txt lies; from the installed Kit B they reach Documents,
  // which has no such file. The copied link therefore dangles, and the checks below must look at
  // the link and not follow it.
  stdfs::create_symlink("../../../outside.txt", bundle() / "Kit B" / "link");

  EXPECT_EQ(copy(), (std::vector<std::string>{"Copied factory pack: Kit A", "Copied factory pack: Kit B",
                                               "Factory packs installed successfully"}));
  EXPECT_EQ(entries(packs()), (std::vector<std::string>{".factory_packs_installed", "Kit A", "Kit B"}));
  EXPECT_EQ(read_file(marker()), "1");
  EXPECT_EQ(read_file(packs() / "Kit A" / "sub" / "a.wav"), "ay");
  EXPECT_EQ(read_file(packs() / "Kit B" / "b.wav"), "bee");
  // The link is copied as a link, with its target text unchanged.
  ASSERT_TRUE(stdfs::is_symlink(packs() / "Kit B" / "link"));
  EXPECT_EQ(stdfs::read_symlink(packs() / "Kit B" / "link"), "../../../outside.txt");

  // The marker stops every later copy, even of a changed pack.
  write_file(bundle() / "Kit A" / "sub" / "a.wav", "newer");
  write_file(bundle() / "Kit C" / "c.wav", "c");
  // With the marker present the run is silent too: no pack line and no success line.
  EXPECT_EQ(copy(), std::vector<std::string>{});
  EXPECT_EQ(read_file(packs() / "Kit A" / "sub" / "a.wav"), "ay");
  EXPECT_FALSE(stdfs::exists(packs() / "Kit C"));
}

TEST_F(host_pack_copy, without_the_marker_a_pack_is_replaced_and_only_its_folder_removed) {
  write_file(bundle() / "Kit A" / "a.wav", "new");
  write_file(packs() / "Kit A" / "old.wav", "old");
  write_file(home_.path() / "kept" / "precious.wav", "precious");
  // Removing the old pack has to delete this link itself; a removal that followed it would empty
  // the folder "kept".
  stdfs::create_directory_symlink(home_.path() / "kept", packs() / "Kit A" / "linked");

  EXPECT_EQ(copy(), (std::vector<std::string>{"Copied factory pack: Kit A", "Factory packs installed successfully"}));
  // The pack is replaced as a whole and not merged, so old.wav must be gone.
  EXPECT_EQ(entries(packs() / "Kit A"), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(entries(packs()), (std::vector<std::string>{".factory_packs_installed", "Kit A"}));
  // The old pack's link went, never what it pointed to.
  EXPECT_EQ(read_file(home_.path() / "kept" / "precious.wav"), "precious");
}

// Packs are handled one after the other by name. Kit A is finished before Kit B fails, and it
// keeps its new content; the failure ends the run, so Kit C is not reached.
TEST_F(host_pack_copy, a_pack_that_cannot_be_copied_keeps_its_old_content) {
  write_file(bundle() / "Kit A" / "a.wav", "new a");
  write_file(bundle() / "Kit B" / "b.wav", "new b");
  // A named pipe is neither file, folder nor link. Opening one for reading normally blocks until a
  // writer appears, so the copy has to look at the type first. ASSERT, since without the pipe the
  // rest would test nothing.
  ASSERT_EQ(::mkfifo((bundle() / "Kit B" / "pipe").c_str(), 0600), 0);
  write_file(bundle() / "Kit C" / "c.wav", "c");
  write_file(packs() / "Kit A" / "a.wav", "old a");
  write_file(packs() / "Kit B" / "b.wav", "old b");

  const std::vector<std::string> lines = copy();
  // ASSERT, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "Copied factory pack: Kit A");
  EXPECT_EQ(lines[1], "Error copying factory packs: Not a file, folder or link: " +
                          (bundle() / "Kit B" / "pipe").string());
  EXPECT_EQ(read_file(packs() / "Kit A" / "a.wav"), "new a");
  // Kit B must not show a mix of old and new: b.wav could be copied, the pipe could not, so the
  // old folder has to stay in place until the new copy is complete.
  EXPECT_EQ(entries(packs() / "Kit B"), std::vector<std::string>{"b.wav"});
  EXPECT_EQ(read_file(packs() / "Kit B" / "b.wav"), "old b");
  // No later pack, no temporary folder, no marker.
  EXPECT_EQ(entries(packs()), (std::vector<std::string>{"Kit A", "Kit B"}));

  // The next start tries again.
  stdfs::remove(bundle() / "Kit B" / "pipe");
  // Only the last line is compared, as a run without a marker goes through the other packs again
  // as well.
  EXPECT_EQ(copy().back(), "Factory packs installed successfully");
  EXPECT_EQ(read_file(packs() / "Kit B" / "b.wav"), "new b");
}

// Refuses the rename that moves a finished copy into its place.
class RefusedMoveIn : public fs::FileSystem {
 public:
  std::error_code rename(const stdfs::path& from, const stdfs::path& to) const override {
    // The move into place is known by equal last names, such as a finished "Kit A" going to
    // Packs/"Kit A". A rename between different names still runs for real, so the old pack can be
    // set aside and brought back.
    if (from.filename() == to.filename()) return std::make_error_code(std::errc::permission_denied);
    // The qualified call reaches the base version; an unqualified one would come back to this
    // override without end.
    return fs::FileSystem::rename(from, to);
  }
};

TEST_F(host_pack_copy, a_failed_swap_puts_the_old_pack_back) {
  write_file(bundle() / "Kit A" / "a.wav", "new");
  write_file(packs() / "Kit A" / "a.wav", "old");
  const RefusedMoveIn files;

  const std::vector<std::string> lines = copy(files);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("Error copying factory packs: Could not move the copy into ")) << lines[0];
  EXPECT_EQ(read_file(packs() / "Kit A" / "a.wav"), "old");
  // Neither a marker nor a leftover working folder may remain, so a later start finds the old pack
  // and tries again.
  EXPECT_EQ(entries(packs()), std::vector<std::string>{"Kit A"});
}

TEST_F(host_pack_copy, missing_packs_or_an_unusable_packs_folder_write_no_marker) {
  EXPECT_EQ(copy(), std::vector<std::string>{"Warning: Factory packs not found in app bundle"});
  // Without a bundle the run stops before it creates anything, the packs folder included.
  EXPECT_FALSE(stdfs::exists(packs()));

  write_file(bundle() / "Kit A" / "a.wav", "a");
  // A plain file at this path keeps the folder from being created there. The last check makes sure
  // that the file was not cleared away to make room.
  write_file(packs(), "a file where the folder belongs");
  const std::vector<std::string> lines = copy();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("Error copying factory packs: ")) << lines[0];
  EXPECT_TRUE(stdfs::is_regular_file(packs()));
}

}  // namespace
