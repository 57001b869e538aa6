/*
 * Installs the factory packs into the user's packs folder once: a marker file makes later calls
 * return at the start. copy_all creates the folder and hands the pack names in sorted order to
 * install_pack, which builds a full copy in a staging folder and moves it into place by renaming.
 * The first error ends the run and is printed rather than returned; packs installed before it
 * stay.
 */
#include "host/pack_copy.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "fs/replace.hpp"

namespace host {
namespace {

namespace stdfs = std::filesystem;

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool is_markdown(const std::string& name) { return name.ends_with(".md"); }

core::Error os_error(std::string what, std::error_code code) { return core::Error::from_os(std::move(what), code); }

// The names of the entries of `folder` that are packs, sorted.
core::Result<std::vector<std::string>> pack_names(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return core::fail(os_error(fmt::format("Could not list {}", folder.string()), ec));
  std::vector<std::string> names;
  // A failing increment turns the iterator into the end iterator, so the loop stops and the check
  // after it tells an error from a complete listing.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_hidden(name) && !is_markdown(name)) names.push_back(std::move(name));
  }
  if (ec) return core::fail(os_error(fmt::format("Could not list {}", folder.string()), ec));
  // Makes the order of copying and of the printed lines independent of the order in which the file
  // system lists the folder.
  std::ranges::sort(names);
  return names;
}

// Copies `from` to the new path `to`: folders recursively, regular files by
// content, links as links. Anything else is refused without being opened.
core::Result<void> copy_entry(const stdfs::path& from, const stdfs::path& to, const fs::FileSystem& files) {
  std::error_code ec;
  // Looks at the entry itself, not at what a link points to. A link to a folder is therefore
  // copied as a link, and the recursion cannot loop through it.
  const stdfs::file_status status = stdfs::symlink_status(from, ec);
  if (ec) return core::fail(os_error(fmt::format("Could not read {}", from.string()), ec));
  switch (status.type()) {
    case stdfs::file_type::symlink:
      stdfs::copy_symlink(from, to, ec);
      if (ec) return core::fail(os_error(fmt::format("Could not copy the link {}", from.string()), ec));
      return {};
    case stdfs::file_type::regular:
      if (auto error = files.copy_file(from, to)) {
        return core::fail(os_error(fmt::format("Could not copy {}", from.string()), error));
      }
      return {};
    case stdfs::file_type::directory: {
      stdfs::create_directory(to, ec);
      if (ec) return core::fail(os_error(fmt::format("Could not create {}", to.string()), ec));
      stdfs::directory_iterator it(from, ec);
      for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        const stdfs::path child = it->path();
        // The first failure ends the whole copy and leaves a partial tree at `to`; install_pack
        // removes it with the staging folder.
        if (auto copied = copy_entry(child, to / child.filename(), files); !copied) return copied;
      }
      if (ec) return core::fail(os_error(fmt::format("Could not list {}", from.string()), ec));
      return {};
    }
    default:
      return core::fail(fmt::format("Not a file, folder or link: {}", from.string()));
  }
}

// A new hidden folder inside `packs`, for one pack's copy.
core::Result<stdfs::path> make_staging_folder(const stdfs::path& packs) {
  // Lies in the packs folder itself so that the later renames stay within one file system. mkdtemp
  // replaces the six X characters in this string, which afterwards holds the real name.
  std::string pattern = (packs / ".copying-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return core::fail(core::Error::from_errno(fmt::format("Could not create a temporary folder in {}", packs.string()), errno));
  }
  return stdfs::path(pattern);
}

// Copies the pack into the staging folder, then puts it in the place of the
// old one: the old pack moves into the staging folder, the copy moves in, and
// the staging folder goes with the old pack inside. The old pack stays in its
// place on every failure.
core::Result<void> install_pack(const stdfs::path& source, const stdfs::path& target, const fs::FileSystem& files) {
  const stdfs::path packs = target.parent_path();
  auto staging = make_staging_folder(packs);
  if (!staging) return core::fail(staging.error());
  const auto discard_staging = [&] { (void)files.remove_all(*staging); };

  const stdfs::path copy = *staging / target.filename();
  if (auto copied = copy_entry(source, copy, files); !copied) {
    discard_staging();
    return copied;
  }

  std::error_code ec;
  // Examines the name itself, so a dangling link counts as an old pack. So does an entry whose
  // status cannot be read; the rename below then decides whether it can be moved.
  const bool had_old = stdfs::symlink_status(target, ec).type() != stdfs::file_type::not_found;
  // Cannot clash with the copy beside it, since pack_names passes over names that begin with a
  // dot.
  const stdfs::path old_aside = *staging / ".replaced";
  // The old pack has to move first, because a rename cannot replace a folder that is not empty.
  if (had_old) {
    if (auto error = files.rename(target, old_aside)) {
      discard_staging();
      return core::fail(os_error(fmt::format("Could not move the old {} aside", target.string()), error));
    }
  }
  if (auto error = files.rename(copy, target)) {
    if (had_old) (void)files.rename(old_aside, target);
    discard_staging();
    return core::fail(os_error(fmt::format("Could not move the copy into {}", target.string()), error));
  }
  // The copy has left the staging folder by now, so this deletes at most the old pack. A failure
  // to delete is ignored, as the new pack is already in place.
  discard_staging();
  return {};
}

core::Result<void> copy_all(const stdfs::path& factory_packs_dir, const stdfs::path& packs, const LinePrinter& print,
                            const fs::FileSystem& files) {
  if (auto error = files.create_directories(packs)) {
    return core::fail(os_error(fmt::format("Could not create {}", packs.string()), error));
  }
  std::error_code ec;
  if (!stdfs::is_directory(packs, ec)) return core::fail(fmt::format("Not a folder: {}", packs.string()));

  auto names = pack_names(factory_packs_dir);
  if (!names) return core::fail(names.error());
  for (const std::string& name : *names) {
    // A pack that is already there, for instance from a run that stopped half-way, is replaced by
    // a fresh copy.
    if (auto installed = install_pack(factory_packs_dir / name, packs / name, files); !installed) return installed;
    print(fmt::format("Copied factory pack: {}", name));
  }
  // Written last, after every pack is in place. If an earlier step fails or the program ends
  // before this, the marker is not there and the next call copies all packs again.
  return fs::replace_file_flushed(packs / kPacksMarkerName, "1", files, fs::TempAfterFailedRename::Remove);
}

}  // namespace

void copy_factory_packs_if_needed(const stdfs::path& data_dir, const stdfs::path& factory_packs_dir,
                                  const LinePrinter& print, const fs::FileSystem& files) {
  const stdfs::path packs = data_dir / kPacksFolderName;
  if (fs::metadata_readable(packs / kPacksMarkerName)) return;
  std::error_code ec;
  if (!stdfs::is_directory(factory_packs_dir, ec)) {
    print("Warning: Factory packs not found in app bundle");
    return;
  }
  if (auto copied = copy_all(factory_packs_dir, packs, print, files); !copied) {
    print(fmt::format("Error copying factory packs: {}", copied.error().full_message()));
    return;
  }
  print("Factory packs installed successfully");
}

}  // namespace host
