/*
 * Walks the packs folder and turns each direct subfolder with a readable, valid manifest into a
 * Pack, then sorts the list. detect_packs resolves the folder and hands it to detect_packs_in,
 * which loads the manifest, looks for a license and sorts once at the end. A bad pack costs only
 * itself, while a folder that cannot be opened fails the scan. Writing is separate:
 * create_factory_packs_marker goes through ensure_packs_dir first, so the marker has a folder to
 * land in.
 */
#include "packs/detect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"

namespace packs {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::packs"};
constexpr std::string_view kManifestName = "manifest.json";
constexpr std::string_view kLicenseName = "LICENSE.md";
// Stands in for a missing sort_order, so a pack that states 4294967295 itself ties with the packs
// that state none, and the name decides.
constexpr std::uint32_t kNoOrder = std::numeric_limits<std::uint32_t>::max();

// Only A to Z fold; the bytes of multi-byte UTF-8 characters must match exactly. The size check
// comes first because std::equal reads b for the whole length of a.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The error_code overload turns a missing path or a failed lookup into false instead of an
// exception. Links are followed, so a link to a regular file counts.
bool is_plain_file(const stdfs::path& path) {
  std::error_code error;
  return stdfs::is_regular_file(path, error);
}

// The first entry, in listing order, named LICENSE.md in any ASCII case
// that is a regular file.
std::optional<stdfs::path> find_license(const stdfs::path& pack_dir) {
  std::error_code error;
  stdfs::directory_iterator it(pack_dir, error);
  if (error) return std::nullopt;
  for (const stdfs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = core::from_utf8_lossy(it->path().filename().native());
    if (equals_ignoring_ascii_case(name, kLicenseName) && is_plain_file(it->path())) return it->path();
  }
  return std::nullopt;
}

core::Result<PackManifest> load_manifest(const stdfs::path& manifest_path) {
  auto text = read_manifest_text(manifest_path);
  if (!text) return core::fail(std::move(text).error().context(fmt::format("Failed to read manifest at {}", core::quoted(manifest_path))));
  auto manifest = parse_manifest(*text);
  if (!manifest) {
    return core::fail(std::move(manifest).error().context(fmt::format("Failed to parse manifest at {}", core::quoted(manifest_path))));
  }
  return manifest;
}

}  // namespace

core::Result<stdfs::path> ensure_packs_dir() {
  const std::optional<stdfs::path> folder = packs_dir();
  if (!folder) return core::fail("Could not determine packs directory");
  std::error_code error;
  stdfs::create_directories(*folder, error);
  if (error) return core::fail(core::Error::from_os("Failed to create packs directory", error));
  return *folder;
}

core::Result<void> create_factory_packs_marker() {
  auto folder = ensure_packs_dir();
  if (!folder) return core::fail(std::move(folder).error());
  std::ofstream out(*folder / kFactoryPacksMarker, std::ios::binary | std::ios::trunc);
  out << '1';
  // Buffered output may be written only on close, so the stream state is tested after it; that one
  // test covers open, write and close.
  out.close();
  if (!out) return core::fail("Failed to create factory packs marker");
  return {};
}

core::Result<std::vector<Pack>> detect_packs() {
  const std::optional<stdfs::path> folder = packs_dir();
  if (!folder) return std::vector<Pack>{};
  return detect_packs_in(*folder);
}

std::vector<Pack> detect_packs_or_none() {
  auto found = detect_packs();
  return found ? std::move(*found) : std::vector<Pack>{};
}

core::Result<std::vector<Pack>> detect_packs_in(const stdfs::path& folder) {
  std::error_code error;
  if (!stdfs::is_directory(folder, error)) return std::vector<Pack>{};
  stdfs::directory_iterator it(folder, error);
  if (error) return core::fail(core::Error::from_os("Failed to read packs directory", error));
  std::vector<Pack> found;
  for (const stdfs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;  // an entry that cannot be read ends the listing
    const stdfs::path path = folder / it->path().filename();
    std::error_code kind_error;
    // Links are followed here too, so a link to a pack folder counts as a pack. A folder without a
    // manifest is passed over without a warning.
    if (!stdfs::is_directory(path, kind_error) || !is_plain_file(path / kManifestName)) continue;
    auto manifest = load_manifest(path / kManifestName);
    if (!manifest) {
      kLog.warn("Failed to load pack at {}: {}", core::quoted(path), manifest.error().message());
      continue;
    }
    found.push_back(Pack{path, std::move(*manifest), find_license(path)});
  }
  sort_detected_packs(found);
  return found;
}

void sort_detected_packs(std::vector<Pack>& packs) {
  std::ranges::stable_sort(packs, [](const Pack& a, const Pack& b) {
    const std::uint32_t order_a = a.manifest.sort_order.value_or(kNoOrder);
    const std::uint32_t order_b = b.manifest.sort_order.value_or(kNoOrder);
    // Orders 2, none, 1 come out as 1, 2, none; names are compared only between equal orders.
    if (order_a != order_b) return order_a < order_b;
    return a.manifest.name < b.manifest.name;  // std::string compares bytes as unsigned
  });
}

}  // namespace packs
