// The packs folder scan, the manifest reader and the marker.

#include "packs/detect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "packs/startup.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::TempHome;
using test_support::write_file;

// Dereferences the optional from packs_dir(), so it may be called only while a TempHome with a
// home folder is alive; the test that unsets home avoids it.
stdfs::path packs_folder() { return *packs::packs_dir(); }

// The folder and the name inside the manifest are given separately, so a test can tell which of
// the two detection uses. No caller creates the folder first, so this relies on write_file making
// missing parents.
void add_pack(const std::string& folder, const std::string& manifest) {
  write_file(packs_folder() / folder / "manifest.json", manifest);
}

// Keeps the order of the scan, so comparing the result checks sorting as well as content.
std::vector<std::string> names(const std::vector<packs::Pack>& found) {
  std::vector<std::string> out;
  for (const auto& pack : found) out.push_back(pack.manifest.name);
  return out;
}

// Having no home is an empty list for a reader but an error for a caller that needs the folder to
// exist. detect_packs therefore succeeds with nothing, while ensure_packs_dir fails.
TEST(PacksDetect, WithoutHomeTheListIsEmptyAndNothingIsCreated) {
  TempHome home(TempHome::Home::Unset);
  EXPECT_FALSE(packs::packs_dir().has_value());
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
  auto ensured = packs::ensure_packs_dir();
  ASSERT_FALSE(ensured.has_value());
  EXPECT_EQ(ensured.error().message(), "Could not determine packs directory");
}

// Gamma comes first because 2 is the lowest order. The other four tie at 4294967295, the largest
// 32-bit value, whether it is written out, null or absent, so their names decide by byte: A
// (0x41), M, N, then b (0x62).
TEST(PacksDetect, OrdersBySortOrderThenNameAsBytes) {
  TempHome home;
  add_pack("b", R"({"name":"beta"})");
  add_pack("a", R"({"name":"Alpha"})");
  add_pack("g", R"({"name":"Gamma","sort_order":2})");
  add_pack("n", R"({"name":"Nulled","sort_order":null})");
  add_pack("m", R"({"name":"Max","sort_order":4294967295})");
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  // Upper-case sorts before lower-case; the largest order ties with none.
  EXPECT_EQ(names(*found), (std::vector<std::string>{"Gamma", "Alpha", "Max", "Nulled", "beta"}));
}

// One unreadable pack must not fail the scan or hide its neighbours. Each entry here breaks a
// different rule, and only Good may remain; its null tags read as an empty list.
TEST(PacksDetect, BrokenManifestsAndNonPacksAreLeftOut) {
  TempHome home;
  add_pack("good", R"({"name":"Good","tags":null})");
  add_pack("nameless", R"({"version":"1"})");
  add_pack("negative", R"({"name":"N","sort_order":-1})");
  add_pack("fraction", R"({"name":"F","sort_order":1.5})");
  add_pack("trailing", R"({"name":"T"} x)");
  // The description alone is kMaxManifestBytes long, so the JSON around it takes the file over the
  // limit. The text is otherwise valid, which leaves size as the only reason to drop it.
  add_pack("huge", std::string(R"({"name":"H","description":")") + std::string(packs::kMaxManifestBytes, 'x') + "\"}");
  write_file(packs_folder() / "folder-only" / "readme.txt", "x");
  // A folder named manifest.json exists but cannot be read as a file, so a bare existence check
  // would not be enough.
  stdfs::create_directories(packs_folder() / "dir-manifest" / "manifest.json");
  write_file(packs_folder() / packs::kFactoryPacksMarker, "1");
  write_file(packs_folder() / "lofi.zip.tmp", "partial");
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  // Stops the test on a mismatch, because front() on an empty list would be undefined behaviour.
  ASSERT_EQ(names(*found), std::vector<std::string>{"Good"});
  EXPECT_TRUE(found->front().manifest.tags.empty());
}

TEST(PacksDetect, ReadsEveryManifestField) {
  TempHome home;
  // The extra key belongs to no field and must be ignored, so newer manifests with more keys still
  // load.
  add_pack("full", R"({"name":"Full","version":"1.2","description":"D","author":"A","tags":["x","y"],)"
                   R"("license":"L","url":"https://u.invalid","sort_order":7,"urls":["https://v.invalid"],"extra":1})");
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  const packs::PackManifest& m = found->front().manifest;
  EXPECT_EQ(m.version, "1.2");
  EXPECT_EQ(m.description, "D");
  EXPECT_EQ(m.author, "A");
  EXPECT_EQ(m.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.license, "L");
  EXPECT_EQ(m.url, "https://u.invalid");
  EXPECT_EQ(m.sort_order, 7u);
  EXPECT_EQ(m.urls, std::vector<std::string>{"https://v.invalid"});
  EXPECT_EQ(found->front().dir, packs_folder() / "full");
}

// The path reported keeps the spelling found on disk, license.MD, rather than a fixed one. Neither
// manifest has a sort_order, so the names put Folder at index 0 and Lower at index 1.
TEST(PacksDetect, LicenseFileMatchesAnyAsciiCaseAndMustBeAFile) {
  TempHome home;
  add_pack("lower", R"({"name":"Lower"})");
  write_file(packs_folder() / "lower" / "license.MD", "terms");
  add_pack("folder", R"({"name":"Folder"})");
  stdfs::create_directories(packs_folder() / "folder" / "LICENSE.md");
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->at(0).manifest.name, "Folder");
  EXPECT_FALSE(found->at(0).license_file.has_value());
  EXPECT_EQ(found->at(1).license_file, packs_folder() / "lower" / "license.MD");
}

// The manifest is reachable only through the link, so a scan that tested the entry itself for
// being a folder, without following it, would miss this pack.
TEST(PacksDetect, LinkedPackFoldersAreFollowed) {
  TempHome home;
  write_file(home.path() / "elsewhere" / "manifest.json", R"({"name":"Linked"})");
  stdfs::create_directories(packs_folder());
  stdfs::create_directory_symlink(home.path() / "elsewhere", packs_folder() / "linked");
  auto found = packs::detect_packs();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(names(*found), std::vector<std::string>{"Linked"});
}

// Nothing creates the packs folder beforehand, so making the marker must create it too. The
// comparison is exact: a trailing newline would fail it.
TEST(PacksDetect, MarkerHoldsTheSingleByteOne) {
  TempHome home;
  ASSERT_TRUE(packs::create_factory_packs_marker().has_value());
  EXPECT_EQ(test_support::read_file(packs_folder() / packs::kFactoryPacksMarker), "1");
}

// Covers the three kinds of leftover: a partial archive, a staging tree, and a link that carries a
// temporary name. The link itself must go while the folder it points to keeps its files.
TEST(PacksStartUp, CreatesAMissingMarkerAndRemovesLeftoversWithoutFollowingLinks) {
  TempHome home;
  add_pack("kept", R"({"name":"Kept"})");
  write_file(packs_folder() / "lofi.zip.tmp", "partial");
  write_file(packs_folder() / ".incoming" / "lofi-1234" / "kick.wav", "half");
  write_file(home.path() / "outside" / "precious.wav", "mine");
  stdfs::create_directory_symlink(home.path() / "outside", packs_folder() / "drums.zip.tmp");
  packs::run_start_up_step();
  EXPECT_EQ(test_support::read_file(packs_folder() / packs::kFactoryPacksMarker), "1");
  // symlink_status looks at the entry itself. Plain exists() follows links, so it would also
  // report false for a link that is still there but points nowhere.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(packs_folder() / "lofi.zip.tmp")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(packs_folder() / ".incoming")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(packs_folder() / "drums.zip.tmp")));
  EXPECT_EQ(test_support::read_file(home.path() / "outside" / "precious.wav"), "mine");
  EXPECT_TRUE(stdfs::exists(packs_folder() / "kept" / "manifest.json"));
}

// The content differs from the usual "1", so a start-up step that rewrote the marker would be
// noticed.
TEST(PacksStartUp, KeepsAnExistingMarker) {
  TempHome home;
  write_file(packs_folder() / packs::kFactoryPacksMarker, "from before");
  packs::run_start_up_step();
  EXPECT_EQ(test_support::read_file(packs_folder() / packs::kFactoryPacksMarker), "from before");
}

}  // namespace
