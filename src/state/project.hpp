#pragma once
// Project files: named copies of a session kept in the Projects folder of
// the documents folder, one JSON file per project ("<name>.velko"), holding
// a short header and the whole session state beside it in one object. This
// module saves them atomically with a backup, loads them with a fallback to
// the backup (never to defaults), lists and deletes them, turns a project
// name into a file name and proposes random names. The application's
// project operations and the project dialogs call it, on the main thread.
//
// Safety: every path handed in to be saved or deleted must lie directly in
// the Projects folder (compared component by component); anything else is
// refused with "Not a project file: {}". Deleting removes only regular
// files, never a symbolic link.
//
// Log records carry the target "velko_sampler::state::project".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "fs/file_system.hpp"
#include "state/lenient.hpp"
#include "state/persistence.hpp"

namespace state {

inline constexpr std::uint32_t kProjectFormatVersion = 1;
inline constexpr std::string_view kProjectExtension = "velko";

// The last project text this program wrote or read whole at a path, with
// its creation time. A save over that file compares the file's bytes with
// it: bytes that are unchanged read as a project already, so they become the
// backup without being parsed again and keep their creation time. Bytes
// changed by anyone else are read in full, as without it. Main thread only.
class KnownProjectText {
 public:
  bool holds(const std::filesystem::path& path, std::string_view text) const {
    return remembered_ && path == path_ && text == text_;
  }
  const std::string& created_at() const { return created_at_; }
  void remember(std::filesystem::path path, std::string text, std::string created_at);

 private:
  bool remembered_ = false;
  std::filesystem::path path_;
  std::string text_;
  std::string created_at_;
};

struct ProjectFile {
  std::uint32_t version = kProjectFormatVersion;  // always 1 when built or loaded
  std::string name;        // as the user gave it
  std::string created_at;  // UTC, YYYY-MM-DDTHH:MM:SSZ
  std::string saved_at;    // UTC, same form
  std::string app_version;
  SessionState session;

  friend bool operator==(const ProjectFile&, const ProjectFile&) = default;

  // A new project of `session`, created and saved now, by this version.
  static ProjectFile from_session(SessionState session, std::string name, const core::Clock& clock);

  // Sets saved_at to now and app_version to this version (created_at stays),
  // then writes the file through fs::atomic_json_write, whose backup step
  // keeps the old file only when it still reads as a project. Fails with
  // "Not a project file: {}" for a path outside the Projects folder, with
  // "Failed to serialize project" when the text cannot be made, otherwise
  // with the write's error; the old file and its backup then stay as they were.
  // With `known`, an old file that still holds its text is kept without
  // being read as a project again, and the text written is remembered.
  [[nodiscard]] core::Result<void> save(const std::filesystem::path& path, const core::Clock& clock,
                                        const fs::FileSystem& files = fs::os_file_system(),
                                        KnownProjectText* known = nullptr);

  // The file, else its backup (logging "Recovered project from backup: {}").
  // Fails with "No usable project file at {}" (the backup cannot be read
  // either; the cause says why) or "Backup {} is also corrupt". The version
  // read is not kept: the project comes back as version 1.
  // With `known`, a file read whole is remembered there.
  [[nodiscard]] static core::Result<ProjectFile> load(const std::filesystem::path& path,
                                                      const fs::FileSystem& files = fs::os_file_system(),
                                                      KnownProjectText* known = nullptr);

  // The creation time stored in the project at `path` (through load's
  // ladder), taken from `known` when the file still holds its text; none
  // when no project can be read there.
  [[nodiscard]] static std::optional<std::string> stored_created_at(const std::filesystem::path& path,
                                                                    const fs::FileSystem& files,
                                                                    KnownProjectText* known);
};

// Reads a project text: the five header keys are required, once each; every
// other key goes to the session reader (its missing keys default, unknown
// keys are skipped). Values replaced by the session reader go to `notes`.
[[nodiscard]] core::Result<ProjectFile> project_from_json(std::string_view text, ReadNotes& notes);
// The file's text: the header keys, then the session's 37 keys.
[[nodiscard]] core::Result<std::string> project_to_json(const ProjectFile& project);

// One row of the project list.
struct ProjectListEntry {
  std::filesystem::path path;
  std::string name;       // the name stored in the file
  std::string saved_at;   // as stored
  std::uint8_t pad_count = 0;  // drum_pads entries with a path (stops at 255)

  friend bool operator==(const ProjectListEntry&, const ProjectListEntry&) = default;
};

// The Projects folder (documents folder joined with "Projects"), created with
// its missing ancestors on every call. Fails with "Could not determine home
// directory" or "Failed to create projects directory: {}" over the OS error.
[[nodiscard]] core::Result<std::filesystem::path> projects_dir(const fs::FileSystem& files = fs::os_file_system());

// The name with white space (the Unicode White_Space property) removed from
// both ends. The save dialog accepts only names for which this is not empty.
std::string_view trim_unicode_whitespace(std::string_view text);

// The longest file name stem of a project, in bytes.
inline constexpr std::size_t kMaxFileStemBytes = 200;

// The file name of a project: each of / \ : * ? " < > |, and each control
// character (NUL included), becomes "_"; white space is trimmed from both
// ends; a stem longer than kMaxFileStemBytes is cut to it at a character
// boundary; ".velko" is appended. Bytes that are not UTF-8 become U+FFFD.
std::string project_file_name(std::string_view name);

// projects_dir() joined with project_file_name(name); creates the folder.
[[nodiscard]] core::Result<std::filesystem::path> project_path_for_name(
    std::string_view name, const fs::FileSystem& files = fs::os_file_system());

// True when `path` names an entry directly inside the Projects folder
// `projects` (compared component by component, "." and doubled separators
// aside; ".." is not resolved and so never matches).
bool lies_directly_in(const std::filesystem::path& path, const std::filesystem::path& projects);

// The clock's UTC time as YYYY-MM-DDTHH:MM:SSZ (a time before 1970 gives
// 1970-01-01T00:00:00Z).
std::string now_iso8601(const core::Clock& clock);

// The projects in the Projects folder, newest saved_at first (ties keep the
// listing order). Only names with the extension "velko" (case-sensitive) that
// read as projects are listed; others are passed over silently. Fails only
// when the folder cannot be provided.
[[nodiscard]] core::Result<std::vector<ProjectListEntry>> list_projects();
// The same for a given folder; a folder that cannot be listed gives an empty list.
std::vector<ProjectListEntry> list_projects_in(const std::filesystem::path& folder);

// Removes a project file and then its backup. Fails with "Not a project
// file: {}" unless `path` is a regular file (not a link) directly in the
// Projects folder, or with the removal's error; a backup that cannot be
// removed is only logged ("Failed to remove backup {}: {}").
[[nodiscard]] core::Result<void> delete_project(const std::filesystem::path& path,
                                                const fs::FileSystem& files = fs::os_file_system());

// The words of a word list: the rest of every line that begins with "- "
// (a carriage return before the line feed is dropped).
std::vector<std::string> parse_word_list(std::string_view text);

// The built-in word lists of random names: 254 adjectives, 364 nouns.
std::vector<std::string> name_adjectives();
std::vector<std::string> name_nouns();

// "{date} {adjective} {noun}": the local date as YYYY-MM-DD and one word of
// each list, chosen uniformly.
std::string random_project_name(core::Random& random, const core::Clock& clock);

}  // namespace state
