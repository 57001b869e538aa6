/*
 * Walks folder trees made in a temporary home and checks which folders and audio files are
 * collected, in what order, and what is left when something can't be read. The fixture's walk()
 * can hand the collector a gate, which refuses to list chosen folders, and an opener, which
 * supplies the reader of a folder. Failures are put in through these two, without touching
 * permissions on disk. Sibling order is left to the system, so the tests compare sorted paths,
 * counts or relative places.
 */
#include "search/collector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/path.hpp"
#include "search/sample_tree.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using search::collector::SearchEntry;

// The system's listing of one folder with failed reads put in: `fail_at`
// entries are read, then `failures` reads fail, then the rest follows.
class FailingReader final : public search::collector::FolderReader {
 public:
  // Takes ownership of the real reader, which must not be null because next() calls it unchecked.
  FailingReader(std::unique_ptr<FolderReader> real, int fail_at, int failures)
      : real_(std::move(real)), before_(fail_at), failures_(failures) {}

  std::optional<std::expected<stdfs::path, std::error_code>> next() override {
    // A failure is returned without touching the real reader, so no entry is lost by it. With five
    // files, fail_at 2 and one failure, the calls give two entries, an error and then the other
    // three. before_ stays at 0 until the failures are used up.
    if (before_ == 0 && failures_ > 0) {
      --failures_;
      return std::unexpected(std::error_code(EIO, std::system_category()));
    }
    --before_;
    return real_->next();
  }

 private:
  std::unique_ptr<FolderReader> real_;
  int before_;
  int failures_;
};

class SearchCollector : public ::testing::Test {
 protected:
  // An empty gate refuses nothing, and the default opener reads the real disk, so walk(folder)
  // alone is the ordinary case.
  std::vector<SearchEntry> walk(const stdfs::path& folder, const search::collector::ListingGate& gate = {},
                                const search::collector::FolderOpener& open = search::collector::open_folder) {
    std::vector<SearchEntry> out;
    search::collector::collect_all_recursive_inner(folder, out, gate, open);
    return out;
  }

  // The entries' paths below the temporary folder, "/"-joined, sorted (the
  // walk itself keeps the listing order of the operating system).
  std::vector<std::string> relative_sorted(const std::vector<SearchEntry>& entries) {
    std::vector<std::string> out;
    // The relative path is worked out from the text alone, so links are not resolved and the disk
    // is not read.
    for (const SearchEntry& entry : entries) out.push_back(entry.path.lexically_relative(root_).generic_string());
    std::ranges::sort(out);
    return out;
  }

  // Must be declared before root_, which is initialised from it. The root folder itself is not
  // created here; each test makes what it needs.
  test_support::TempHome home_;
  stdfs::path root_ = home_.path() / "root";
};

TEST_F(SearchCollector, FoldersAndAudioFilesWithoutLinksOrOtherFiles) {
  test_support::make_sample_tree(root_);
  // Empty files are enough, as the walk goes by name and not by content. Hidden names count like
  // others, but .wav alone is left out: under std::filesystem's rules a name that only starts with
  // a dot has no extension.
  test_support::write_file(root_ / ".hidden.wav", "");
  test_support::write_file(root_ / ".wav", "");
  test_support::write_file(root_ / ".x.wav", "");
  test_support::write_file(root_ / ".cache" / "a.aif", "");
  test_support::write_file(root_ / "Loud.AIFF", "");
  // The link points to a real audio file and has an audio name, so only its being a link can keep
  // it out.
  stdfs::create_symlink(root_ / "Drums" / "Kick.wav", root_ / "linked.wav");

  const std::vector<SearchEntry> entries = walk(root_);
  EXPECT_EQ(relative_sorted(entries),
            (std::vector<std::string>{".cache", ".cache/a.aif", ".hidden.wav", ".x.wav", "Drums", "Drums 2",
                                      "Drums/Kick.wav", "Drums/Kicks", "Drums/Kicks/Kick 01.wav", "Loops",
                                      "Loops/kick loop.wav", "Loud.AIFF"}));
  for (const SearchEntry& entry : entries) {
    SCOPED_TRACE(entry.path.string());
    EXPECT_EQ(entry.kind, stdfs::is_directory(entry.path) ? fs::EntryKind::Dir : fs::EntryKind::Audio);
    EXPECT_EQ(entry.name, entry.path.filename().string());
  }
}

TEST_F(SearchCollector, AFolderComesRightBeforeWhatIsInsideIt) {
  test_support::make_sample_tree(root_);
  test_support::write_file(root_ / "Drums" / "Kicks" / "Deep" / "sub.wav", "");
  const std::vector<SearchEntry> entries = walk(root_);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != fs::EntryKind::Dir) continue;
    SCOPED_TRACE(entries[i].path.string());
    // The closing slash keeps siblings with a common beginning apart: without it, "Drums 2" would
    // count as inside "Drums".
    const std::string prefix = core::PathKey(entries[i].path).normal_text() + "/";
    std::vector<std::size_t> inside;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (core::PathKey(entries[k].path).normal_text().starts_with(prefix)) inside.push_back(k);
    }
    // What lies inside must follow as one unbroken block: for a folder at index 2 with three
    // entries below it, at any depth, these are 3, 4 and 5. A walk that lists all siblings before
    // going down would fail.
    for (std::size_t n = 0; n < inside.size(); ++n) EXPECT_EQ(inside[n], i + 1 + n);
  }
}

TEST_F(SearchCollector, ALinkedRootIsWalkedButNoLinkInside) {
  test_support::make_sample_tree(root_);
  const stdfs::path linked_root = home_.path() / "linked_root";
  stdfs::create_directory_symlink(root_, linked_root);
  const std::vector<SearchEntry> entries = walk(linked_root);
  // Four folders (Drums, Drums 2, Drums/Kicks, Loops) and three audio files, the same as when the
  // root is reached directly.
  EXPECT_EQ(entries.size(), 7U);
  for (const SearchEntry& entry : entries) EXPECT_NE(entry.name, "link");
}

TEST_F(SearchCollector, ANonUtf8NameIsKeptInThePathAndShownWithReplacement) {
  stdfs::create_directories(root_);
  // The byte 0xff can't occur in UTF-8. The path must keep it, or the file could no longer be
  // opened; the name is for display only and can't be turned back into the path.
  const stdfs::path odd = root_ / std::string("bad\xff" "name.wav");
  test_support::write_file(odd, "");
  const std::vector<SearchEntry> entries = walk(root_);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].path, odd);
  EXPECT_EQ(entries[0].name, "bad\uFFFDname.wav");
}

TEST_F(SearchCollector, DepthIsBoundedOnlyByThePath) {
  stdfs::path deep = root_;
  for (int level = 0; level < 300; ++level) deep /= "d";
  stdfs::create_directories(deep);
  test_support::write_file(deep / "bottom.wav", "");
  const std::vector<SearchEntry> entries = walk(root_);
  // 300 nested folders and one file. Each folder has a single child, so the file must come last.
  ASSERT_EQ(entries.size(), 301U);
  EXPECT_EQ(entries.back().path, deep / "bottom.wav");
}

TEST_F(SearchCollector, AnUnlistableFolderIsACandidateWithNothingBelow) {
  test_support::make_sample_tree(root_);
  // Refusing Drums removes the three entries below it but not Drums itself, which its parent's
  // listing already gave: 7 less 3 leaves 4.
  const auto refuse_drums = [&](const stdfs::path& folder) { return folder != root_ / "Drums"; };
  EXPECT_EQ(relative_sorted(walk(root_, refuse_drums)),
            (std::vector<std::string>{"Drums", "Drums 2", "Loops", "Loops/kick loop.wav"}));
}

TEST_F(SearchCollector, AMissingOrUnlistableRootGivesNothing) {
  EXPECT_TRUE(walk(root_ / "gone").empty());
  test_support::make_sample_tree(root_);
  // The root is not an entry of its own walk, so refusing it leaves nothing, unlike a refused
  // subfolder. A plain file as root also gives nothing and no error.
  EXPECT_TRUE(walk(root_, [](const stdfs::path&) { return false; }).empty());
  EXPECT_TRUE(walk(root_ / "notes.txt").empty());
}

TEST_F(SearchCollector, AnEntryThatCannotBeReadIsSkippedAndTheFolderGoesOn) {
  stdfs::create_directories(root_);
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) test_support::write_file(root_ / name, "");
  struct Case {
    const char* name;
    int fail_at;
    int failures;
    std::size_t found;
  };
  // Five files are on disk. Failures in a row are passed over while they stay below
  // kMaxFailedReads, and all five are found. A run of 1000 makes the walk give up on the folder
  // and keep the two entries already read, so a reader that fails for good can't hold it in an
  // endless loop.
  const Case cases[] = {
      {"one read fails in the middle", 2, 1, 5},
      {"a few reads fail in a row", 2, search::collector::kMaxFailedReads - 1, 5},
      // A read that fails for good: what was read before stays.
      {"every later read fails", 2, 1000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The return type is spelled out because the two returns, nullptr and a pointer to
    // FailingReader, have different types and it could not be deduced.
    const auto open = [&](const stdfs::path& folder) -> std::unique_ptr<search::collector::FolderReader> {
      auto real = search::collector::open_folder(folder);
      // A folder that can't be opened is passed on as null, since FailingReader must not wrap a
      // null reader.
      if (!real) return nullptr;
      return std::make_unique<FailingReader>(std::move(real), c.fail_at, c.failures);
    };
    EXPECT_EQ(walk(root_, {}, open).size(), c.found);
  }
}

TEST_F(SearchCollector, AFailedReadInsideASubfolderLeavesItsSiblingsAndTheRestOfTheWalk) {
  test_support::make_sample_tree(root_);
  const stdfs::path drums = root_ / "Drums";
  const auto open = [&](const stdfs::path& folder) -> std::unique_ptr<search::collector::FolderReader> {
    auto real = search::collector::open_folder(folder);
    // Only Drums gets the failing reader; a null or any other folder's reader goes through as it
    // is.
    if (!real || folder != drums) return real;
    return std::make_unique<FailingReader>(std::move(real), 1, 1);
  };
  // One failed read is below the limit, so the result must equal that of an undisturbed walk,
  // including what lies below Drums.
  EXPECT_EQ(relative_sorted(walk(root_, {}, open)), relative_sorted(walk(root_)));
}

}  // namespace
