#pragma once
// The states of the two project dialogs: the save dialog's one-line name
// editor ("/project-save") and the open dialog's list of saved projects
// ("/project-load"), each present in the interface state while its dialog is
// open. Their keys are in app/handlers/modals/project_{save,load}; drawing in
// ui/project_modals. Plain values; main thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/project.hpp"

namespace app {

struct ProjectSaveModalState {
  std::string name;        // as typed, UTF-8
  std::size_t cursor = 0;  // in code points, 0 to the name's code point count
  bool save_as = false;    // chooses the title only

  // The name with the cursor after its last character.
  ProjectSaveModalState(std::string name, bool save_as);

  friend bool operator==(const ProjectSaveModalState&, const ProjectSaveModalState&) = default;
};

struct ProjectLoadModalState {
  std::vector<state::ProjectListEntry> projects;  // in the opener's order
  std::size_t selected = 0;
  bool confirm_delete = false;  // the delete question for the selected entry shows

  // Removes every entry whose path names `path` (compared component by
  // component), keeping the others' order, ends the delete question and
  // keeps the selection on the list. True when the list is empty afterwards.
  bool remove_project(const std::filesystem::path& path);

  friend bool operator==(const ProjectLoadModalState&, const ProjectLoadModalState&) = default;
};

// The number of code points of a UTF-8 text (an invalid byte counts as one).
std::size_t code_point_count(std::string_view text);
// The byte offset of code point `index` (the text's size past its end).
std::size_t byte_offset_of(std::string_view text, std::size_t index);

}  // namespace app
