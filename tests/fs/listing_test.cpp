/*
 * Tests which paths count as audio files and how folders are listed, one level deep or
 * recursively. The folder tests build a tree of empty files under a temporary home, run the
 * listing on it and compare names, paths and kinds in order. The two listings differ in two ways
 * that callers can notice: list_dir ignores ASCII case when sorting and reports a folder it cannot
 * open, while the recursive one sorts by raw path and returns nothing for a missing folder.
 */
#include "fs/listing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using fs::EntryKind;
using fs::FsEntry;

std::vector<std::string> names(const std::vector<FsEntry>& entries) {
  std::vector<std::string> out;
  for (const FsEntry& entry : entries) out.push_back(entry.name);
  return out;
}

// The files are empty, so what the listings accept here rests on the name and not on audio
// content. Missing parent folders are created too, which the nested paths below depend on.
void touch(const stdfs::path& path) { test_support::write_file(path, ""); }

TEST(FsListingAudio, WhatCountsAsAnAudioFile) {
  struct Case {
    std::string_view path;
    bool audio;
  };
  // The extension is matched without regard to ASCII case and must be the last one, so "x.wav.txt"
  // fails. ".wav" is a name with no extension. A bad byte in the stem does no harm, but one in the
  // extension does.
  const Case kCases[] = {
      {"kick.wav", true},   {"/s/kick.WAV", true},   {"pad.Aif", true},      {"loop.AIFF", true},
      {"x.Wav", true},      {"/s/dir.wav/", true},   {"x.wave", false},      {"x.wav.txt", false},
      {".aiff", false},     {".wav", false},         {"wav", false},         {"name.", false},
      {"x.mp3", false},     {"/s/..", false},        {"/", false},           {"", false},
      {"a.w\xff" "v", false}, {"\xff.wav", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::is_audio_file(stdfs::path(std::string(c.path))), c.audio);
  }
}

class FsListingFolder : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  // Initialized from home_, so it must stay declared after it.
  stdfs::path dir_ = home_.path();
};

TEST_F(FsListingFolder, FoldersThenAudioFilesSortedWithoutLinksOrOtherFiles) {
  for (const char* name : {"B.wav", "a.wav", "notes.txt", ".hidden.aif"}) touch(dir_ / name);
  stdfs::create_directory(dir_ / "sub");
  stdfs::create_directory(dir_ / "Zed");
  // Both links point at existing targets, so their absence from the result shows that links are
  // skipped, not that they are broken.
  stdfs::create_symlink(dir_ / "a.wav", dir_ / "link.wav");
  stdfs::create_directory_symlink(dir_ / "sub", dir_ / "linked_dir");

  const auto entries = fs::list_dir(dir_);
  ASSERT_TRUE(entries) << entries.error().full_message();
  // "sub" comes before "Zed" because case is ignored; as raw bytes 'Z' (0x5a) would sort before
  // 's' (0x73).
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"sub", "Zed", ".hidden.aif", "a.wav", "B.wav"}));
  EXPECT_EQ((*entries)[0], (FsEntry{dir_ / "sub", "sub", EntryKind::Dir}));
  EXPECT_EQ((*entries)[4].kind, EntryKind::Audio);
}

TEST_F(FsListingFolder, NamesComparedAsBytesAfterAsciiLowering) {
  for (const char* name : {"kick.wav", "Kick.wav", "kick2.wav", "kick.wav.aif", "\xc3\xa9t\xc3\xa9.wav", "zz.wav",
                           "_x.wav", "[y].wav"}) {
    touch(dir_ / name);
  }
  const auto entries = fs::list_dir(dir_);
  ASSERT_TRUE(entries);
  // '[' (0x5b) and '_' (0x5f) sort before lowered letters; the non-ASCII byte 0xc3 sorts after 'z'.
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"[y].wav", "_x.wav", "Kick.wav", "kick.wav",
                                                       "kick.wav.aif", "kick2.wav", "zz.wav", "\xc3\xa9t\xc3\xa9.wav"}));
}

TEST_F(FsListingFolder, NamesThatAreNotUtf8AreShownLossily) {
  touch(dir_ / "bad\xff.wav");
  const auto entries = fs::list_dir(dir_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "bad\uFFFD.wav");
  // The path keeps the original byte, so the file can still be opened although its shown name has
  // a replacement character.
  EXPECT_EQ((*entries)[0].path, dir_ / "bad\xff.wav");
}

TEST_F(FsListingFolder, AFolderThatCannotBeListedNamesItAndKeepsTheOsError) {
  const auto entries = fs::list_dir(dir_ / "no" / "such");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message(), "read_dir(" + (dir_ / "no/such").string() + ")");
  EXPECT_TRUE(entries.error().has_os_errno(ENOENT));
  EXPECT_NE(entries.error().full_message().find("No such file or directory"), std::string::npos);

  touch(dir_ / "file.wav");
  EXPECT_TRUE(fs::list_dir(dir_ / "file.wav").error().has_os_errno(ENOTDIR));
}

// Paths sort as raw bytes here, without lowering: 'B' (0x42) puts "B.wav" before "a b/x.wav",
// where list_dir's rule would put it after.
TEST_F(FsListingFolder, RecursiveCollectionSortsByPathAndDoesNotFollowLinks) {
  touch(dir_ / "b/deep/z.wav");
  touch(dir_ / "b/a.aif");
  touch(dir_ / "B.wav");
  touch(dir_ / "a b/x.wav");
  touch(dir_ / "b/readme.md");
  stdfs::create_directory_symlink(dir_, dir_ / "b/loop");  // a link back to the root
  stdfs::create_symlink(dir_ / "B.wav", dir_ / "b/link.wav");

  std::vector<std::string> paths;
  for (const FsEntry& entry : fs::collect_audio_recursive(dir_)) {
    EXPECT_EQ(entry.kind, EntryKind::Audio);
    paths.push_back(stdfs::relative(entry.path, dir_).string());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"B.wav", "a b/x.wav", "b/a.aif", "b/deep/z.wav"}));
}

TEST_F(FsListingFolder, RecursiveCollectionOfAMissingFolderIsEmpty) {
  EXPECT_TRUE(fs::collect_audio_recursive(dir_ / "missing").empty());
  std::vector<FsEntry> out{FsEntry{"/kept.wav", "kept.wav", EntryKind::Audio}};
  // The inner function appends to the caller's vector, so a folder it cannot read must leave
  // earlier entries in place.
  fs::collect_audio_recursive_inner(dir_ / "missing", out);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
