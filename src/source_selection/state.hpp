#pragma once
// Where the sample folders of other music software and the program's own
// recordings are on this machine, for the source-selection dialog. Its
// controller calls these when the dialog opens (to mark each source available
// or not) and when the user picks one (to get the folder); nothing is cached.
//
// Each detect_* function returns the first of its candidate folders that
// exists as a folder (symbolic links followed; any error counts as absent),
// or none. Candidates below the home folder are skipped when there is no home
// folder. Main thread; reads the file system only.

#include <filesystem>
#include <optional>

namespace source_selection::state {

// The places the candidates are built from: the home folder and the root
// that the absolute candidates ("/Library/...") sit below. Tests point both
// into a temporary folder.
struct SourceFolderEnv {
  std::optional<std::filesystem::path> home;
  std::filesystem::path root = "/";

  // The platform's home folder and "/".
  static SourceFolderEnv current();
};

// /Library/Application Support/Logic, /Library/Audio/Apple Loops/Apple,
// ~/Music/Audio Music Apps.
std::optional<std::filesystem::path> detect_logic(const SourceFolderEnv& env = SourceFolderEnv::current());
// ~/Splice, ~/Documents/Splice.
std::optional<std::filesystem::path> detect_splice(const SourceFolderEnv& env = SourceFolderEnv::current());
// ~/Music/Ableton.
std::optional<std::filesystem::path> detect_ableton(const SourceFolderEnv& env = SourceFolderEnv::current());
// /Library/Application Support/Native Instruments,
// ~/Library/Application Support/Native Instruments.
std::optional<std::filesystem::path> detect_native_instruments(
    const SourceFolderEnv& env = SourceFolderEnv::current());

// The folder for recorded takes, "recordings" in the program's Music folder
// (~/Music/Velko Zuzuzir/recordings); without a home folder the relative
// path "Velko Zuzuzir/recordings". Returned whether or not it exists; not
// created here.
std::filesystem::path recordings_dir();

}  // namespace source_selection::state
