#include "search/collector.hpp"

#include <dirent.h>

#include <cerrno>
#include <string_view>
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

class SystemFolderReader final : public FolderReader {
 public:
  SystemFolderReader(stdfs::path folder, DIR* dir) : folder_(std::move(folder)), dir_(dir) {}
  ~SystemFolderReader() override { ::closedir(dir_); }
  SystemFolderReader(const SystemFolderReader&) = delete;
  SystemFolderReader& operator=(const SystemFolderReader&) = delete;

  std::optional<std::expected<stdfs::path, std::error_code>> next() override {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno == 0) return std::nullopt;
        return std::unexpected(std::error_code(errno, std::system_category()));
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      return folder_ / name;
    }
  }

 private:
  stdfs::path folder_;
  DIR* dir_;
};

// The folder's folders and regular audio files, in listing order. A folder
// that cannot be opened gives none; an entry that cannot be read is skipped.
std::vector<SearchEntry> read_folder(const stdfs::path& folder, const ListingGate& may_list,
                                     const FolderOpener& open) {
  std::vector<SearchEntry> entries;
  if (may_list && !may_list(folder)) return entries;
  const std::unique_ptr<FolderReader> reader = open(folder);
  if (!reader) return entries;
  int failed_in_a_row = 0;
  while (std::optional<std::expected<stdfs::path, std::error_code>> next = reader->next()) {
    if (!*next) {
      if (++failed_in_a_row == kMaxFailedReads) break;
      continue;
    }
    failed_in_a_row = 0;
    const stdfs::path& path = **next;
    std::error_code type_error;
    const stdfs::file_status status = stdfs::symlink_status(path, type_error);
    if (type_error) continue;
    if (stdfs::is_directory(status)) {
      entries.push_back({path, core::from_utf8_lossy(path.filename().native()), fs::EntryKind::Dir});
    } else if (stdfs::is_regular_file(status) && fs::is_audio_file(path)) {
      entries.push_back({path, core::from_utf8_lossy(path.filename().native()), fs::EntryKind::Audio});
    }
  }
  return entries;
}

}  // namespace

std::unique_ptr<FolderReader> open_folder(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  return std::make_unique<SystemFolderReader>(folder, dir);
}

void collect_all_recursive_inner(const stdfs::path& folder, std::vector<SearchEntry>& out,
                                 const ListingGate& may_list, const FolderOpener& open) {
  std::vector<OpenFolder> stack;
  stack.push_back({read_folder(folder, may_list, open), 0});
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
    if (is_folder) stack.push_back({read_folder(out.back().path, may_list, open), 0});
  }
}

}  // namespace search::collector
