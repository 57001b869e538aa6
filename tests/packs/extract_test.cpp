// Installing pack archives: layouts, hostile names, broken archives, limits
// and the staging swap that keeps an installed pack whole.

#include "packs/download/extract.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
using packs::download::extract_pack_archive;
using packs::download::ExtractOptions;
using test_support::ZipEntry;

// The archive lies beside the Packs folder, not in it, so what a test finds under Packs was put
// there by extraction or by the test itself.
class PackExtract : public ::testing::Test {
 protected:
  stdfs::path archive() const { return home_.path() / "pack.zip.tmp"; }
  stdfs::path packs() const { return home_.path() / "Packs"; }
  stdfs::path destination() const { return packs() / "Pack"; }

  // Writes the archive afresh at the same path on each call, so calling it twice acts as an update
  // of the installed pack.
  core::Result<void> install(const std::vector<ZipEntry>& entries, const ExtractOptions& options = {}) {
    test_support::write_zip(archive(), entries);
    return extract_pack_archive(archive(), destination(), "Pack", options);
  }

  // Every path below the home folder, relative to it.
  std::set<std::string> tree() const {
    // Folders are listed as well as files, so a result of just "Packs" proves that no pack folder
    // and no staging folder remain. Links are listed but not entered, which is the iterator's
    // default.
    std::set<std::string> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(home_.path())) {
      if (entry.path() == archive()) continue;
      out.insert(stdfs::relative(entry.path(), home_.path()).string());
    }
    return out;
  }

  // Turns success into "ok", so a failed comparison prints the actual error text instead of just
  // false.
  std::string message(const core::Result<void>& result) const {
    return result ? std::string("ok") : result.error().message();
  }

  test_support::TempHome home_;
};

const std::string kManifest = R"({"name":"Pack"})";

// A single top folder shared by all entries is dropped, so Lofi/manifest.json lands as
// manifest.json. When the manifest is already at the top nothing is dropped, and drums/ stays a
// subfolder.
TEST_F(PackExtract, LayoutsGiveThePackFolder) {
  struct Case {
    std::string what;
    std::vector<ZipEntry> entries;
    std::set<std::string> files;  // below the pack folder
  };
  // In the last case a/./b/../c.wav is reduced to a/c.wav before anything is created, so no folder
  // b appears in the expected set.
  const std::vector<Case> cases{
      {"a top folder with its own entry",
       {{.name = "Lofi/", .unix_mode = 040755}, {.name = "Lofi/manifest.json", .data = kManifest}, {.name = "Lofi/kick.wav"}},
       {"manifest.json", "kick.wav"}},
      {"a top folder without its own entry",
       {{.name = "Lofi/manifest.json", .data = kManifest}, {.name = "Lofi/sub/kick.wav"}},
       {"manifest.json", "sub", "sub/kick.wav"}},
      {"files at the top", {{.name = "manifest.json", .data = kManifest}, {.name = "drums/kick.wav"}},
       {"manifest.json", "drums", "drums/kick.wav"}},
      {"only the manifest", {{.name = "manifest.json", .data = kManifest}}, {"manifest.json"}},
      {"dot pieces", {{.name = "./manifest.json", .data = kManifest}, {.name = "a/./b/../c.wav"}},
       {"manifest.json", "a", "a/c.wav"}},
  };
  for (const Case& c : cases) {
    // Makes each case a first install, so its files cannot come from the layout before it.
    stdfs::remove_all(packs());
    ASSERT_EQ(message(install(c.entries)), "ok") << c.what;
    std::set<std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(destination())) {
      files.insert(stdfs::relative(entry.path(), destination()).string());
    }
    EXPECT_EQ(files, c.files) << c.what;
  }
}

// With two different top folders there is no shared one to drop, so the manifest stays at
// A/manifest.json and is not found at the top. The staged files must be gone afterwards, leaving
// Packs empty.
TEST_F(PackExtract, TwoTopFoldersMissTheManifest) {
  auto result = install({{.name = "A/manifest.json", .data = kManifest}, {.name = "B/kick.wav"}});
  EXPECT_EQ(message(result),
            "Pack Pack is missing manifest.json. The pack may need to be re-uploaded with: PACK_NAME='Pack' mise run "
            "packs:upload");
  EXPECT_EQ(tree(), std::set<std::string>{"Packs"});
}

// Such entries are skipped and the rest of the pack is still installed. a/../../climb.wav begins
// inside the pack but climbs one level above it, so checking only the start of a name would miss
// it. Mode 0120777 marks a symbolic link.
TEST_F(PackExtract, NamesOutsideThePackAndSpecialEntriesAreNeverWritten) {
  auto result = install({
      {.name = "manifest.json", .data = kManifest},
      {.name = "../up.wav", .data = "x"},
      {.name = "/abs.wav", .data = "x"},
      {.name = "a/../../climb.wav", .data = "x"},
      {.name = "link", .data = "/etc/passwd", .unix_mode = 0120777},
      {.name = "ok.wav", .data = "fine"},
  });
  ASSERT_EQ(message(result), "ok");
  // Lists the whole home folder, so a file that escaped into Packs or beside it would show up as
  // an extra element.
  EXPECT_EQ(tree(), (std::set<std::string>{"Packs", "Packs/Pack", "Packs/Pack/manifest.json",
                                           "Packs/Pack/ok.wav"}));
}

// 0106777 is a regular file with the set-user and set-group bits and full access for everyone. The
// checks take one bit from each group, and none may reach the disk.
TEST_F(PackExtract, ModesFromTheArchiveAreNotApplied) {
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest},
                             {.name = "run.sh", .data = "x", .unix_mode = 0106777}})),
            "ok");
  const auto perms = stdfs::status(destination() / "run.sh").permissions();
  EXPECT_EQ(perms & (stdfs::perms::set_uid | stdfs::perms::owner_exec | stdfs::perms::others_write), stdfs::perms::none);
}

// Without the UTF-8 flag a name is read as code page 437, where byte 0x82 is é. With the flag, the
// bytes c3 af are taken as they are and give ï.
TEST_F(PackExtract, Code437AndUtf8Names) {
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest},
                             {.name = "caf\x82.wav", .data = "437"},
                             {.name = "na\xc3\xafve.wav", .data = "utf8", .utf8_flag = true}})),
            "ok");
  EXPECT_EQ(test_support::read_file(destination() / "café.wav"), "437");
  EXPECT_EQ(test_support::read_file(destination() / "naïve.wav"), "utf8");
}

// The first content is longer than the second, so overwriting without truncating would leave a
// visible tail.
TEST_F(PackExtract, LaterDuplicatesOverwriteEarlierOnes) {
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest},
                             {.name = "kick.wav", .data = "first, longer"},
                             {.name = "kick.wav", .data = "second"}})),
            "ok");
  EXPECT_EQ(test_support::read_file(destination() / "kick.wav"), "second");
}

// Most of these archives fail at different stages, but each must leave neither a pack folder nor a
// staging folder. In the later cases the manifest comes first and is valid, so the failure happens
// after extraction could have begun.
TEST_F(PackExtract, BrokenArchivesFailWithTheirTexts) {
  struct Case {
    std::string what;
    std::string bytes;
    std::string message;
  };
  const std::string good = test_support::make_zip(std::vector<ZipEntry>{{.name = "manifest.json", .data = kManifest},
                                                                         {.name = "kick.wav", .data = std::string(4000, 'k')}});
  // The stored checksum is forced to 1, which does not match "abc", so the error can only be found
  // by reading the data.
  const std::string bad_crc = test_support::make_zip(
      std::vector<ZipEntry>{{.name = "manifest.json", .data = kManifest}, {.name = "kick.wav", .data = "abc", .crc = 1u}});
  const std::string encrypted = test_support::make_zip(std::vector<ZipEntry>{
      {.name = "manifest.json", .data = kManifest}, {.name = "secret.wav", .data = "abc", .encrypted_flag = true}});
  const std::string deflate64 = test_support::make_zip(
      std::vector<ZipEntry>{{.name = "manifest.json", .data = kManifest}, {.name = "d64.wav", .data = "abc", .method = 9}});
  // Error texts name the final path of the file, although it is written to the staging folder
  // first.
  const stdfs::path shown = destination();
  const std::vector<Case> cases{
      {"empty", "", "Failed to read ZIP archive"},
      {"truncated", good.substr(0, good.size() / 2), "Failed to read ZIP archive"},
      {"not a zip", std::string(2000, 'x'), "Failed to read ZIP archive"},
      {"wrong checksum", bad_crc, "Failed to extract file: \"" + (shown / "kick.wav").string() + "\""},
      {"encrypted", encrypted, "Failed to read ZIP entry 1"},
      {"deflate64", deflate64, "Failed to extract file: \"" + (shown / "d64.wav").string() + "\""},
  };
  for (const Case& c : cases) {
    test_support::write_file(archive(), c.bytes);
    EXPECT_EQ(message(extract_pack_archive(archive(), destination(), "Pack")), c.message) << c.what;
    EXPECT_FALSE(stdfs::exists(destination())) << c.what;
    EXPECT_FALSE(stdfs::exists(packs() / ".incoming")) << c.what;
  }
  EXPECT_EQ(message(extract_pack_archive(home_.path() / "absent.zip", destination(), "Pack")),
            "Failed to open temp ZIP file");
}

// The 24 MiB of zeros shrink to a small archive, so the size of the archive file says little about
// what it unpacks to. The count of bytes written has to stop it.
TEST_F(PackExtract, ABombIsStoppedByTheWrittenBytes) {
  const std::vector<test_support::PlainFile> bomb{{"manifest.json", kManifest},
                                                  {"zeros.wav", std::string(std::size_t{24} << 20, '\0')}};
  test_support::write_deflate_zip(archive(), bomb);
  EXPECT_EQ(message(extract_pack_archive(archive(), destination(), "Bomb")), "Pack Bomb is too large when unpacked");
  EXPECT_EQ(tree(), std::set<std::string>({"Packs"}));

  // The same archive passes with a 32 MiB allowance, which shows that the size limit refused it
  // and not some flaw in the file.
  ExtractOptions roomy;
  roomy.limits.size_allowance = std::uint64_t{32} << 20;
  EXPECT_EQ(message(extract_pack_archive(archive(), destination(), "Bomb", roomy)), "ok");
}

// The manifest counts too, so four entries exceed the limit of three. The text is the same as for
// too many bytes.
TEST_F(PackExtract, TooManyEntriesFail) {
  ExtractOptions options;
  options.limits.max_entries = 3;
  auto result = install({{.name = "manifest.json", .data = kManifest}, {.name = "1"}, {.name = "2"}, {.name = "3"}},
                        options);
  EXPECT_EQ(message(result), "Pack Pack is too large when unpacked");
}

// The new manifest is valid and comes before the broken kick.wav. Unpacking straight into the pack
// folder would already have replaced it, so finding the old one proves that the swap waits until
// every entry has succeeded.
TEST_F(PackExtract, AFailedUpdateLeavesTheInstalledPackAsItWas) {
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest}, {.name = "kick.wav", .data = "v1"}})), "ok");
  test_support::write_file(destination() / "mine.txt", "keep");
  auto failed = install({{.name = "manifest.json", .data = R"({"name":"Pack 2"})"},
                         {.name = "kick.wav", .data = "v2", .crc = 7u}});
  EXPECT_NE(message(failed), "ok");
  EXPECT_EQ(test_support::read_file(destination() / "manifest.json"), kManifest);
  EXPECT_EQ(test_support::read_file(destination() / "kick.wav"), "v1");
  EXPECT_EQ(test_support::read_file(destination() / "mine.txt"), "keep");
}

// The new folder takes the place of the old one and is not merged into it, so files missing from
// the new archive disappear.
TEST_F(PackExtract, AReinstallReplacesTheWholeFolder) {
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest}, {.name = "old.wav"}})), "ok");
  ASSERT_EQ(message(install({{.name = "manifest.json", .data = kManifest}, {.name = "new.wav"}})), "ok");
  EXPECT_FALSE(stdfs::exists(destination() / "old.wav"));
  EXPECT_TRUE(stdfs::exists(destination() / "new.wav"));
  EXPECT_FALSE(stdfs::exists(packs() / ".incoming"));
}

// Refuses the creation of one chosen file (CI runs as root).
class RefusingFiles final : public packs::download::PackFiles {
 public:
  explicit RefusingFiles(std::string name) : name_(std::move(name)) {}
  // Overrides just the creation of files; the other operations stay those of PackFiles, so the
  // rest of the extraction runs for real.
  std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> create_file_no_follow(
      const stdfs::path& file) const override {
    // Compares the last part of the path only, because the file is created under the staging
    // folder and the test need not know where that is.
    if (file.filename() == name_) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return PackFiles::create_file_no_follow(file);
  }

 private:
  std::string name_;
};

TEST_F(PackExtract, ARefusedFileFailsAndLeavesNothing) {
  const RefusingFiles files("kick.wav");
  ExtractOptions options;
  // options holds a plain pointer, so files has to outlive the install call.
  options.files = &files;
  auto result = install({{.name = "manifest.json", .data = kManifest}, {.name = "kick.wav", .data = "x"}}, options);
  // The text names the path under the destination, although the refused file was to be created in
  // staging.
  EXPECT_EQ(message(result), "Failed to create file: \"" + (destination() / "kick.wav").string() + "\"");
  EXPECT_EQ(tree(), std::set<std::string>({"Packs"}));
}

}  // namespace
