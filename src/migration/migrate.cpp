#include "migration/migrate.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "fs/atomic.hpp"
#include "fs/text_file.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "migration/copy.hpp"
#include "state/persistence.hpp"
#include "migration/pairs.hpp"
#include "platform/folders.hpp"

namespace migration {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::migration"};

struct Listing {
  std::vector<stdfs::path> entries;
  std::error_code open_error;
};

// The folder's entries, collected before any of them moves. An entry that
// cannot be read ends the listing without failing it.
Listing list_folder(const stdfs::path& dir) {
  Listing listing;
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) {
    listing.open_error = ec;
    return listing;
  }
  for (const stdfs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    listing.entries.push_back(it->path());
  }
  return listing;
}

enum class EntryOutcome { Migrated, Skipped, Failed };

core::Result<void> copy_entry(const stdfs::path& source, const stdfs::path& destination, bool is_folder,
                              const fs::FileSystem& files) {
  if (is_folder) return copy_dir_recursive(source, destination, files);
  if (const std::error_code ec = files.copy_file(source, destination)) return core::fail(core::Error::os(ec));
  return {};
}

// Copies an entry that could not be renamed, then removes its source.
EntryOutcome copy_then_remove(const stdfs::path& source, const stdfs::path& destination,
                              const fs::FileSystem& files) {
  std::error_code kind_ec;
  const bool is_folder = stdfs::is_directory(source, kind_ec);

  const core::Result<void> copied = copy_entry(source, destination, is_folder, files);
  if (!copied) {
    kLog.warn("Migration: failed to migrate {}: {}", core::quoted(source), copied.error().full_message());
    // Everything at the destination came from this copy: it did not exist before.
    (void)files.remove_all(destination);
    return EntryOutcome::Failed;
  }

  const std::error_code removal = is_folder ? files.remove_all(source) : files.remove_file(source);
  if (removal) {
    // The removal may have taken part of the source already, so the complete
    // copy is the one place where every file is sure to be: keep it, and keep
    // what is left of the source too.
    kLog.warn("Migration: failed to migrate {}: {}", core::quoted(source),
              fmt::format("copied to {}, but the original could not be removed; both are kept: {}",
                          core::quoted(destination), core::os_error_text(removal)));
    return EntryOutcome::Failed;
  }

  kLog.info("Migration: copied {} → {}", core::quoted(source), core::quoted(destination));
  return EntryOutcome::Migrated;
}

EntryOutcome migrate_entry(const stdfs::path& source, const stdfs::path& new_dir,
                           const fs::FileSystem& files) {
  const stdfs::path destination = new_dir / source.filename();
  // Whatever already is in the current folder wins.
  if (fs::metadata_readable(destination)) return EntryOutcome::Skipped;

  if (!files.rename(source, destination)) {
    kLog.info("Migration: moved {} → {}", core::quoted(source), core::quoted(destination));
    return EntryOutcome::Migrated;
  }
  return copy_then_remove(source, destination, files);
}

void remove_if_empty(const stdfs::path& dir, const fs::FileSystem& files) {
  std::error_code ec;
  const stdfs::directory_iterator it(dir, ec);
  if (ec || it == stdfs::directory_iterator{}) (void)files.remove_empty_dir(dir);
}

void migrate_pair(const FolderPair& pair, const fs::FileSystem& files) {
  if (!fs::metadata_readable(pair.old_dir)) {
    kLog.debug("Migration: no old {} dir at {}, skipping", pair.label, core::quoted(pair.old_dir));
    return;
  }
  if (const std::error_code ec = files.create_directories(pair.new_dir)) {
    kLog.warn("Migration: failed to create new {} dir {}: {}", pair.label, core::quoted(pair.new_dir),
              core::os_error_text(ec));
    return;
  }
  const Listing listing = list_folder(pair.old_dir);
  if (listing.open_error) {
    kLog.warn("Migration: failed to read old {} dir {}: {}", pair.label, core::quoted(pair.old_dir),
              core::os_error_text(listing.open_error));
    return;
  }

  std::int32_t migrated = 0;
  std::int32_t skipped = 0;
  for (const stdfs::path& entry : listing.entries) {
    switch (migrate_entry(entry, pair.new_dir, files)) {
      case EntryOutcome::Migrated: ++migrated; break;
      case EntryOutcome::Skipped: ++skipped; break;
      case EntryOutcome::Failed: break;
    }
  }

  remove_if_empty(pair.old_dir, files);

  if (migrated > 0 || skipped > 0) {
    kLog.info("Migration: {} — {} migrated, {} skipped (already existed)", pair.label, migrated, skipped);
  }
}

// How `text` appears between the quotes of a JSON string, so that a path
// holding a quote or a backslash is found and replaced in its escaped form.
// None for text that is not UTF-8: it cannot occur in a JSON document.
std::optional<std::string> json_string_body(const std::string& text) {
  if (!core::is_valid_utf8(text)) return std::nullopt;
  std::string body;
  json::append_escaped(body, text);
  return body;
}

// Replaces every occurrence of `from` by `to`; true when there was one.
bool replace_all(std::string& text, std::string_view from, std::string_view to) {
  bool replaced = false;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    replaced = true;
  }
  return replaced;
}

void rewrite_state_paths(const std::vector<FolderPair>& pairs, const fs::FileSystem& files) {
  const auto state_path = platform::config_file("state.json");
  if (!state_path) return;

  auto text = fs::read_text_file(*state_path, files);
  if (!text) {
    if (!text.error().has_os_errno(ENOENT)) {
      kLog.warn("Migration: failed to read state.json for path rewriting: {}", text.error().full_message());
    }
    return;
  }
  if (!rewrite_legacy_paths(*text, pairs)) return;

  if (!nlohmann::json::accept(*text)) {
    kLog.warn("Migration: rewritten state.json is invalid JSON, skipping save");
    return;
  }
  if (auto written = fs::atomic_json_write(*state_path, *text, state::accepts_session, files); !written) {
    kLog.warn("Migration: failed to save rewritten state.json: {}", written.error().message());
  }
}

}  // namespace

bool rewrite_legacy_paths(std::string& text, const std::vector<FolderPair>& pairs) {
  bool changed = false;
  for (const FolderPair& pair : pairs) {
    // The separator keeps a sibling folder whose name merely begins with the
    // legacy name out of the rewrite.
    const std::string old_prefix = pair.old_dir.generic_string() + "/";
    const std::string new_prefix = pair.new_dir.generic_string() + "/";
    const auto old_body = json_string_body(old_prefix);
    const auto new_body = json_string_body(new_prefix);
    if (!old_body || !new_body) continue;
    if (replace_all(text, *old_body, *new_body)) {
      kLog.info("Migration: rewrote state.json paths: {} → {}", old_prefix, new_prefix);
      changed = true;
    }
  }
  return changed;
}

void migrate_legacy_dirs(const stdfs::path& home, const fs::FileSystem& files) {
  const std::vector<FolderPair> pairs = migration_pairs(home);
  for (const FolderPair& pair : pairs) migrate_pair(pair, files);
  rewrite_state_paths(pairs, files);
}

}  // namespace migration
