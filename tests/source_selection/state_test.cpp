/*
 * Checks which sample folder each detector picks, using small folder trees staged under a
 * temporary directory. A SourceFolderEnv carries an optional home folder and a root that stands in
 * for "/", so absolute candidates can be staged without touching the machine's own folders. The
 * table test rebuilds both trees for each case; the later tests cover a missing home, the default
 * environment and the recordings path.
 */
#include "source_selection/state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using source_selection::state::SourceFolderEnv;
using test_support::write_file;

using Detect = std::optional<stdfs::path> (*)(const SourceFolderEnv&);

// home() and root() are siblings inside the temporary folder, so a match shows by its path which
// tree it came from. The framework builds a new fixture for each test, which gives each one its
// own TempHome.
class SourceSelectionState : public ::testing::Test {
 public:  // the staging lambdas of the table call these
  stdfs::path home() const { return temp_.path() / "home"; }
  stdfs::path root() const { return temp_.path() / "root"; }
  SourceFolderEnv env() const { return {home(), root()}; }

  void folder(const stdfs::path& path) const { stdfs::create_directories(path); }

  test_support::TempHome temp_;
};

TEST_F(SourceSelectionState, FirstExistingFolderWins) {
  struct Case {
    std::string_view name;
    Detect detect;
    std::function<void(SourceSelectionState&)> stage;
    // Kept relative because the temporary path is known only at run time; nullopt means that
    // nothing may be found.
    std::optional<std::string> expected;  // relative to the temporary folder
  };
  const Case kCases[] = {
      {"logic: nothing there", source_selection::state::detect_logic, [](auto&) {}, std::nullopt},
      {"logic: the application folder before the home folder",
       source_selection::state::detect_logic,
       [](auto& t) {
         // Both candidates exist here, so the case fixes their order: root is tried before home.
         t.folder(t.root() / "Library/Application Support/Logic");
         t.folder(t.home() / "Music/Audio Music Apps");
       },
       "root/Library/Application Support/Logic"},
      {"logic: Apple Loops", source_selection::state::detect_logic,
       [](auto& t) { t.folder(t.root() / "Library/Audio/Apple Loops/Apple"); }, "root/Library/Audio/Apple Loops/Apple"},
      {"logic: the home folder's Music", source_selection::state::detect_logic,
       [](auto& t) { t.folder(t.home() / "Music/Audio Music Apps"); }, "home/Music/Audio Music Apps"},
      {"splice: a file named Splice is passed over", source_selection::state::detect_splice,
       [](auto& t) {
         // Mere existence is not enough: the regular file must be skipped and the search must go
         // on to the next candidate.
         write_file(t.home() / "Splice", "not a folder");
         t.folder(t.home() / "Documents/Splice");
       },
       "home/Documents/Splice"},
      {"splice: the home folder's own", source_selection::state::detect_splice,
       [](auto& t) {
         t.folder(t.home() / "Splice");
         t.folder(t.home() / "Documents/Splice");
       },
       "home/Splice"},
      {"ableton: a link to a folder counts", source_selection::state::detect_ableton,
       [](auto& t) {
         t.folder(t.home() / "Documents/Live");
         t.folder(t.home() / "Music");
         // The result is the link's own path, not the folder it points to.
         stdfs::create_directory_symlink(t.home() / "Documents/Live", t.home() / "Music/Ableton");
       },
       "home/Music/Ableton"},
      {"ableton: a broken link does not", source_selection::state::detect_ableton,
       [](auto& t) {
         t.folder(t.home() / "Music");
         // The link itself exists but its target does not, so a check that did not follow links
         // would accept it wrongly.
         stdfs::create_directory_symlink(t.home() / "gone", t.home() / "Music/Ableton");
       },
       std::nullopt},
      {"native instruments: the application folder", source_selection::state::detect_native_instruments,
       [](auto& t) {
         t.folder(t.root() / "Library/Application Support/Native Instruments");
         t.folder(t.home() / "Library/Application Support/Native Instruments");
       },
       "root/Library/Application Support/Native Instruments"},
      {"native instruments: the home folder's", source_selection::state::detect_native_instruments,
       [](auto& t) { t.folder(t.home() / "Library/Application Support/Native Instruments"); },
       "home/Library/Application Support/Native Instruments"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Folders left from the previous case could satisfy this one, so both trees go first. Only
    // home is recreated; a case that needs root creates it through folder(), which also makes the
    // parents.
    stdfs::remove_all(home());
    stdfs::remove_all(root());
    folder(home());
    c.stage(*this);

    const auto found = c.detect(env());

    if (c.expected) {
      EXPECT_EQ(found, temp_.path() / *c.expected);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

// With no home, candidates below it are skipped, even though matching folders exist on disk. The
// two detectors that still find something do so through root.
TEST_F(SourceSelectionState, WithoutHomeOnlyAbsoluteCandidatesCount) {
  folder(root() / "Library/Application Support/Logic");
  folder(root() / "Library/Application Support/Native Instruments");
  folder(home() / "Splice");
  folder(home() / "Music/Ableton");
  const SourceFolderEnv no_home{std::nullopt, root()};

  EXPECT_EQ(source_selection::state::detect_logic(no_home), root() / "Library/Application Support/Logic");
  EXPECT_EQ(source_selection::state::detect_native_instruments(no_home),
            root() / "Library/Application Support/Native Instruments");
  EXPECT_EQ(source_selection::state::detect_splice(no_home), std::nullopt);
  EXPECT_EQ(source_selection::state::detect_ableton(no_home), std::nullopt);
}

// The default environment takes the temporary folder itself as home, not its "home" subfolder, so
// the expected path has no such part.
TEST_F(SourceSelectionState, DefaultEnvironmentUsesTheHomeFolder) {
  folder(temp_.path() / "Documents/Splice");

  EXPECT_EQ(source_selection::state::detect_splice(), temp_.path() / "Documents/Splice");
  EXPECT_EQ(SourceFolderEnv::current().root, stdfs::path("/"));
}

// The function only builds a path: it neither creates the folder nor requires it to exist.
TEST_F(SourceSelectionState, RecordingsFolderIsNotTested) {
  EXPECT_EQ(source_selection::state::recordings_dir(), temp_.path() / "Music/Velko Zuzuzir/recordings");
  EXPECT_FALSE(stdfs::exists(source_selection::state::recordings_dir()));

  // This second TempHome removes the home setting while the fixture's own is still alive; the path
  // then becomes relative instead of failing.
  test_support::TempHome no_home(test_support::TempHome::Home::Unset);
  EXPECT_EQ(source_selection::state::recordings_dir(), stdfs::path("Velko Zuzuzir/recordings"));
}

}  // namespace
