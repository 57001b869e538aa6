/*
 * Unpacks a pack's ZIP into a staging folder beside the destination and moves it into place by
 * renaming. The archive is read twice: list_entries collects the names so that top_folder can find
 * a shared outer folder, then write_entries writes the files without that folder. Only a staged
 * pack with a manifest.json reaches swap_into_place, so an installed pack stays untouched until
 * its replacement is complete. A byte budget shared by all entries limits the unpacked size, and
 * run removes the staging folder after a failure.
 */
#include "packs/download/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "core/quoted.hpp"
#include "core/unique_fd.hpp"
#include "logging/log.hpp"

namespace packs::download {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::packs::download"};
constexpr std::size_t kBufferBytes = 8192;

// libarchive turns entry names into the current locale's multibyte form
// before it hands them out as UTF-8; under the "C" locale every non-ASCII
// name would be lost. The conversion runs under a UTF-8 locale on this
// thread only, for as long as the extraction lasts.
class Utf8ThreadLocale {
 public:
  // Only the character type category is changed. If the system has no C.UTF-8 locale, newlocale
  // returns null, the thread keeps its locale and the destructor does nothing.
  Utf8ThreadLocale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (utf8_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8_);
  }
  ~Utf8ThreadLocale() {
    if (utf8_ == static_cast<locale_t>(nullptr)) return;
    // The old locale goes back first; freeing a locale that the thread still uses is undefined.
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Reads one archive from front to back: open must succeed before next, and read delivers the data
// of the entry that next returned last. That entry belongs to the handle and is overwritten by the
// following next, so callers must not keep the pointer. A second pass needs a new reader.
class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader() {
    // libarchive does not close a descriptor given to archive_read_open_fd. The handle is freed
    // here, while fd_ is still open; fd_ closes afterwards as a member.
    if (handle_ != nullptr) archive_read_free(handle_);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive by its central directory (a truncated or empty file
  // fails here). Names without the UTF-8 flag are code page 437.
  core::Result<void> open(const stdfs::path& path) {
    fd_ = core::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd_.get() < 0) return core::fail(core::Error::from_errno("Failed to open temp ZIP file", errno));
    handle_ = archive_read_new();
    if (handle_ == nullptr) return core::fail("Failed to read ZIP archive");
    archive_read_support_format_zip_seekable(handle_);
    if (archive_read_set_options(handle_, "zip:hdrcharset=CP437") != ARCHIVE_OK ||
        archive_read_open_fd(handle_, fd_.get(), kBufferBytes) != ARCHIVE_OK) {
      return core::fail(core::Error(error_text()).context("Failed to read ZIP archive"));
    }
    return {};
  }

  // The next entry, none at the end; an entry that cannot be read fails.
  core::Result<archive_entry*> next() {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    // A warning still comes with a usable entry, so only the other codes end the reading.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return core::fail(error_text());
    return entry;
  }

  // Bytes read, 0 at the entry's end, negative on failure (a wrong checksum
  // shows as a warning after the last block).
  la_ssize_t read(std::array<char, kBufferBytes>& buffer) {
    while (true) {
      const la_ssize_t got = archive_read_data(handle_, buffer.data(), buffer.size());
      // ARCHIVE_RETRY is negative; returned as it is, copy_data would take it for a failure
      // although the read may be repeated.
      if (got != ARCHIVE_RETRY) return got;
    }
  }

  std::string error_text() const {
    const char* text = handle_ != nullptr ? archive_error_string(handle_) : nullptr;
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unreadable archive");
  }

 private:
  core::UniqueFd fd_{-1};
  archive* handle_ = nullptr;
};

// An entry's name followed component by component: none when it holds a
// root or climbs above the archive's top; "." pieces drop out and ".."
// undoes the piece before it.
std::optional<std::vector<std::string>> enclosed_components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  // With "a/./b/../c" the list grows to a, b, loses b and ends as a, c. "a/../../b" fails at the
  // second "..", where the list is already empty. The bound is inclusive because `start` may equal
  // the size after a trailing slash; the empty last piece then drops out.
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view piece = name.substr(start, slash - start);
    if (piece == "..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
    } else if (!piece.empty() && piece != ".") {
      components.emplace_back(piece);
    }
    start = slash + 1;
  }
  return components;
}

// Without components the name was refused; an empty list means that it came down to the archive's
// top, as "./" does.
struct ListedEntry {
  std::optional<std::vector<std::string>> components;
  bool folder = false;
};

std::string entry_name(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  // Falls back to the unconverted name when there is no UTF-8 form. With neither, the empty string
  // is refused by enclosed_components and the entry is skipped.
  if (utf8 == nullptr) utf8 = archive_entry_pathname(entry);
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

bool is_folder_entry(archive_entry* entry, std::string_view name) {
  // Either sign is enough, as ZIP writers commonly mark a folder only by the slash at the end of
  // its name.
  return (!name.empty() && name.back() == '/') || archive_entry_filetype(entry) == AE_IFDIR;
}

// Entries in directory order up to the first that cannot be read (the
// extraction pass reports that one).
struct Listing {
  std::vector<ListedEntry> entries;
  bool complete = true;
};

core::Result<Listing> list_entries(const stdfs::path& archive_path, const ExtractLimits& limits,
                                   std::string_view name) {
  ZipReader reader;
  if (auto opened = reader.open(archive_path); !opened) return core::fail(std::move(opened).error());
  Listing listing;
  while (true) {
    auto entry = reader.next();
    if (!entry) {
      listing.complete = false;
      break;
    }
    if (*entry == nullptr) break;
    // Tested before the entry is stored: exactly max_entries entries pass and the next one fails.
    // Entries that are skipped later count too.
    if (listing.entries.size() >= limits.max_entries) {
      return core::fail(fmt::format("Pack {} is too large when unpacked", name));
    }
    const std::string entry_text = entry_name(*entry);
    listing.entries.push_back(ListedEntry{enclosed_components(entry_text), is_folder_entry(*entry, entry_text)});
  }
  return listing;
}

// The one folder that every entry lies below, when there is one and no
// file entry has that folder's name.
std::optional<std::string> top_folder(const Listing& listing) {
  std::optional<std::string> candidate;
  for (const ListedEntry& entry : listing.entries) {
    // Entries that will not be written have no say in the choice.
    if (!entry.components || entry.components->empty()) continue;
    const std::string& first = entry.components->front();
    if (!candidate) {
      candidate = first;
    } else if (first != *candidate) {
      // "Kit/manifest.json" and "Kit/a.wav" give "Kit"; a "readme.txt" beside them gives none, and
      // the names keep their full paths.
      return std::nullopt;
    }
  }
  // After an incomplete listing, an unseen entry could lie outside the candidate, so none is
  // chosen.
  if (!listing.complete || !candidate) return std::nullopt;
  for (const ListedEntry& entry : listing.entries) {
    // A file named like the folder would have an empty path once the folder is stripped, and would
    // be lost.
    if (entry.components && entry.components->size() == 1 && entry.components->front() == *candidate &&
        !entry.folder) {
      return std::nullopt;
    }
  }
  return candidate;
}

stdfs::path joined(const stdfs::path& base, std::span<const std::string> components) {
  stdfs::path path = base;
  // The pieces hold no slash, so none can be an absolute path, which `/=` would put in place of
  // the base.
  for (const std::string& piece : components) path /= piece;
  return path;
}

// Two 32-bit draws make 16 hex digits, so runs that stage the same pack at once are most unlikely
// to share a folder.
std::string random_suffix() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

// One installation, to be run once: written_ and staging_ are not reset. The object keeps
// references to its arguments and must not outlive them.
class Extraction {
 public:
  Extraction(const stdfs::path& archive, const stdfs::path& destination, std::string_view name,
             const ExtractOptions& options)
      : archive_(archive), destination_(destination), name_(name), options_(options), files_(*options.files) {}

  core::Result<void> run() {
    if (auto created = create_staging(); !created) return created;
    auto installed = unpack_and_install();
    // After success the staging folder has already been renamed to the destination, so there is
    // something to remove only on failure.
    if (!installed) (void)files_.remove_all(staging_);
    // Another run may still stage there; only an empty folder goes.
    (void)files_.remove_empty_dir(staging_.parent_path());
    return installed;
  }

 private:
  core::Result<void> create_staging() {
    // Staging below the destination's own parent lets the finished folder move in by a rename,
    // which cannot cross file systems.
    const stdfs::path incoming = destination_.parent_path() / kIncomingFolder;
    staging_ = incoming / fmt::format("{}-{}", options_.staging_prefix, random_suffix());
    if (const std::error_code error = files_.create_directories(staging_)) {
      return core::fail(core::Error::from_os(fmt::format("Failed to create pack directory: {}", core::quoted(destination_)), error));
    }
    return {};
  }

  core::Result<void> unpack_and_install() {
    std::error_code size_error;
    const std::uintmax_t archive_size = stdfs::file_size(archive_, size_error);
    // If the size cannot be read, the budget falls back to the fixed allowance alone.
    const std::uint64_t archive_bytes = size_error ? 0 : archive_size;
    // With a factor of 20 and an allowance of 500, an archive of 1,000 bytes may unpack to 20,500.
    byte_budget_ = archive_bytes * options_.limits.size_factor + options_.limits.size_allowance;

    auto listing = list_entries(archive_, options_.limits, name_);
    if (!listing) return core::fail(std::move(listing).error());
    top_ = top_folder(*listing);
    kLog.debug("ZIP prefix detection for {}: {}", name_, top_ ? fmt::format("Some({})", core::quoted(*top_)) : "None");
    if (auto written = write_entries(); !written) return written;
    // The check must precede the swap; otherwise an archive without a manifest would displace a
    // working pack.
    if (auto manifest = require_manifest(); !manifest) return manifest;
    return swap_into_place();
  }

  core::Result<void> write_entries() {
    ZipReader reader;
    if (auto opened = reader.open(archive_); !opened) return core::fail(std::move(opened).error());
    // Counts every entry, including those that write_entry skips, so the number in a message is
    // the position in the archive.
    for (std::size_t index = 0;; ++index) {
      auto entry = reader.next();
      if (!entry) return core::fail(core::Error(entry.error().message()).context(fmt::format("Failed to read ZIP entry {}", index)));
      if (*entry == nullptr) return {};
      if (archive_entry_is_data_encrypted(*entry)) return core::fail(fmt::format("Failed to read ZIP entry {}", index));
      if (auto written = write_entry(reader, *entry); !written) return written;
    }
  }

  core::Result<void> write_entry(ZipReader& reader, archive_entry* entry) {
    const std::string entry_text = entry_name(entry);
    const std::optional<std::vector<std::string>> components = enclosed_components(entry_text);
    // A refused name skips its entry and does not fail the pack.
    if (!components) return {};
    std::span<const std::string> relative(*components);
    // With top_ "Kit", "Kit/samples/a.wav" becomes "samples/a.wav", while the entry "Kit/" itself
    // becomes empty and is skipped below.
    if (top_ && !relative.empty() && relative.front() == *top_) relative = relative.subspan(1);
    if (relative.empty()) return {};
    // Messages name the final path, which a user can recognise; the data goes to the matching path
    // in staging.
    const stdfs::path shown = joined(destination_, relative);
    const stdfs::path out = joined(staging_, relative);
    if (is_folder_entry(entry, entry_text)) {
      if (const std::error_code error = files_.create_directories(out)) {
        return core::fail(core::Error::from_os(fmt::format("Failed to create directory: {}", core::quoted(shown)), error));
      }
      return {};
    }
    // Links, devices and the like are left out, so nothing but folders and regular files is
    // created from the archive.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      kLog.warn("Skipping special entry {} in pack {}", core::quoted(entry_text), name_);
      return {};
    }
    // An archive need not list its folders, or may list them after their files, so the parent is
    // made here.
    if (const std::error_code error = files_.create_directories(out.parent_path())) {
      return core::fail(
          core::Error::from_os(fmt::format("Failed to create parent directory: {}", core::quoted(shown.parent_path())), error));
    }
    auto file = files_.create_file_no_follow(out);
    if (!file) {
      return core::fail(core::Error::from_os(fmt::format("Failed to create file: {}", core::quoted(shown)), file.error()));
    }
    return copy_data(reader, **file, shown);
  }

  core::Result<void> copy_data(ZipReader& reader, fs::WritableFile& file, const stdfs::path& shown) {
    std::array<char, kBufferBytes> buffer{};
    while (true) {
      const la_ssize_t got = reader.read(buffer);
      if (got == 0) return {};
      // Warnings are negative as well, so a wrong checksum fails the pack even though its data has
      // been written to staging.
      if (got < 0) {
        return core::fail(core::Error(reader.error_text()).context(fmt::format("Failed to extract file: {}", core::quoted(shown))));
      }
      const auto bytes = static_cast<std::uint64_t>(got);
      // Comparing with the remainder avoids an overflowing sum, and the subtraction cannot wrap
      // because written_ never passes byte_budget_. With 20,500 allowed and 16,384 written, 4,116
      // remain, so a full 8,192-byte block fails before it is written.
      if (bytes > byte_budget_ - written_) return core::fail(fmt::format("Pack {} is too large when unpacked", name_));
      written_ += bytes;
      if (const std::error_code error = file.write_all(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        return core::fail(core::Error::from_os(fmt::format("Failed to extract file: {}", core::quoted(shown)), error));
      }
    }
  }

  core::Result<void> require_manifest() const {
    std::error_code error;
    // Looks only at the top of the staging folder, after the shared folder is stripped; a manifest
    // deeper down does not count. The content is not parsed here.
    if (stdfs::exists(stdfs::symlink_status(staging_ / "manifest.json", error))) return {};
    return core::fail(fmt::format(
        "Pack {} is missing manifest.json. The pack may need to be re-uploaded with: PACK_NAME='{}' mise run "
        "packs:upload",
        name_, name_));
  }

  // The old folder (or link) goes aside, the new one takes its place, the old
  // one is removed; when the new one cannot move in, the old one comes back.
  core::Result<void> swap_into_place() {
    const auto failed = [this](std::error_code error) {
      return core::fail(core::Error::from_os(fmt::format("Failed to create pack directory: {}", core::quoted(destination_)), error));
    };
    std::error_code error;
    // symlink_status looks at the link itself, so even a link with a missing target counts as
    // present and is moved aside, not followed.
    const bool replacing = stdfs::exists(stdfs::symlink_status(destination_, error));
    if (!replacing) {
      if (const std::error_code moved = files_.rename(staging_, destination_)) return failed(moved);
      return {};
    }
    const stdfs::path aside = staging_.parent_path() / fmt::format("{}-old-{}", options_.staging_prefix, random_suffix());
    // A failure here leaves the old pack where it was; run then removes the staged one.
    if (const std::error_code moved = files_.rename(destination_, aside)) return failed(moved);
    if (const std::error_code moved = files_.rename(staging_, destination_)) {
      (void)files_.rename(aside, destination_);
      return failed(moved);
    }
    (void)files_.remove_all(aside);
    // The new pack is in place, so trouble with removing the old one does not turn the result into
    // a failure.
    return {};
  }

  const stdfs::path& archive_;
  const stdfs::path& destination_;
  std::string_view name_;
  const ExtractOptions& options_;
  const PackFiles& files_;
  stdfs::path staging_;
  std::optional<std::string> top_;
  // Set from the archive's size before write_entries; written_ adds up across all files, not per
  // file.
  std::uint64_t byte_budget_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace

core::Result<void> extract_pack_archive(const stdfs::path& archive, const stdfs::path& destination,
                                        std::string_view name, const ExtractOptions& options) {
  // A named object, so the locale holds until the return; an unnamed temporary would put the old
  // one back before the extraction starts.
  const Utf8ThreadLocale utf8_names;
  return Extraction(archive, destination, name, options).run();
}

}  // namespace packs::download
