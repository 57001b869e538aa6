/*
 * Keeps the dialogs' cursor and selection in range, and walks UTF-8 text by one stepping rule, so
 * that code point counts and byte offsets agree.
 */
#include "app/project_modals.hpp"

#include <algorithm>
#include <utility>

#include "core/path.hpp"
#include "core/utf8.hpp"

namespace app {

// The cursor is counted from the member `name`, which is initialised first because the struct
// declares it first; `name_` is already moved from.
ProjectSaveModalState::ProjectSaveModalState(std::string name_, bool save_as_)
    : name(std::move(name_)), cursor(code_point_count(name)), save_as(save_as_) {}

bool ProjectLoadModalState::remove_project(const std::filesystem::path& path) {
  std::erase_if(projects, [&path](const state::ProjectListEntry& entry) { return core::same_path(entry.path, path); });
  confirm_delete = false;
  // On an empty list size() - 1 would wrap, so `selected` then stays as it was.
  if (!projects.empty()) selected = std::min(selected, projects.size() - 1);
  return projects.empty();
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    // At least one byte per step, so the loop ends even on a zero length.
    i += std::max<std::size_t>(1, core::decode_utf8_step(text.substr(i)).length);
  }
  return count;
}

std::size_t byte_offset_of(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t n = 0; n < index && offset < text.size(); ++n) {
    offset += std::max<std::size_t>(1, core::decode_utf8_step(text.substr(offset)).length);
  }
  return std::min(offset, text.size());
}

}  // namespace app
