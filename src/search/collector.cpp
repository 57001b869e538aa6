#include "search/collector.hpp"

#include <system_error>
#include <utility>

#include "core/utf8.hpp"

namespace search::collector {
namespace {

namespace stdfs = std::filesystem;

// One folder of the walk: what its listing gave, read in full before the
// walk goes deeper, so no folder stays open while its subfolders are walked.
struct OpenFolder {
  std::vector<SearchEntry> entries;
  std::size_t next = 0;
};

// The folder's folders and regular audio files, in listing order. A folder
// that cannot be opened gives none; an error part way ends the listing with
// what was read.
std::vector<SearchEntry> read_folder(const stdfs::path& folder, const ListingGate& may_list) {
  std::vector<SearchEntry> entries;
  if (may_list && !may_list(folder)) return entries;
  std::error_code error;
  stdfs::directory_iterator it(folder, error);
  if (error) return entries;
  for (const stdfs::directory_iterator end; it != end;) {
    std::error_code type_error;
    const stdfs::file_status status = it->symlink_status(type_error);
    if (!type_error) {
      const stdfs::path& path = it->path();
      if (stdfs::is_directory(status)) {
        entries.push_back({path, core::from_utf8_lossy(path.filename().native()), fs::EntryKind::Dir});
      } else if (stdfs::is_regular_file(status) && fs::is_audio_file(path)) {
        entries.push_back({path, core::from_utf8_lossy(path.filename().native()), fs::EntryKind::Audio});
      }
    }
    it.increment(error);
    if (error) break;
  }
  return entries;
}

}  // namespace

void collect_all_recursive_inner(const stdfs::path& folder, std::vector<SearchEntry>& out,
                                 const ListingGate& may_list) {
  std::vector<OpenFolder> stack;
  stack.push_back({read_folder(folder, may_list), 0});
  while (!stack.empty()) {
    OpenFolder& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    SearchEntry& entry = top.entries[top.next++];
    const bool is_folder = entry.kind == fs::EntryKind::Dir;
    out.push_back(std::move(entry));
    // `top` may move when the stack grows; nothing of it is used after this.
    if (is_folder) stack.push_back({read_folder(out.back().path, may_list), 0});
  }
}

}  // namespace search::collector
