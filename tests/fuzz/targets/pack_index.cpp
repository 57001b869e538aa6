// The storage server's pack index and a pack's manifest.json on any text:
// each is read or refused. Every pack the index offers gets an archive
// address of unreserved characters and escapes only, and a pack that passes
// the folder check names a folder and a temporary file that lie directly
// inside the packs folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "packs/download/download.hpp"
#include "packs/index.hpp"
#include "packs/manifest.hpp"

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// "/factory-packs/", then only unreserved characters and %XX, then ".zip".
bool is_plain_archive_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/factory-packs/";
  if (!path.starts_with(kPrefix) || !path.ends_with(".zip")) return false;
  const std::string_view middle = path.substr(kPrefix.size(), path.size() - kPrefix.size() - 4);
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (is_unreserved(middle[i])) continue;
    if (middle[i] != '%' || i + 2 >= middle.size() || !is_hex_digit(middle[i + 1]) || !is_hex_digit(middle[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

// One plain name directly inside `folder`.
bool lies_directly_inside(const std::filesystem::path& folder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  const std::filesystem::path joined = folder / name;
  return joined.parent_path() == folder && joined.filename() == name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)packs::parse_manifest(text);
  auto index = packs::parse_packs_index(text);
  if (!index) return 0;
  const std::filesystem::path packs_folder = "/home/user/.config/velko/Packs";
  for (const packs::PackInfo& pack : index->packs) {
    if (!is_plain_archive_path(packs::archive_path(pack))) std::abort();
    if (const auto mib = packs::size_in_mib(pack.size); mib && (!pack.size || *mib > *pack.size / 1'048'576)) {
      std::abort();
    }
    auto folder = packs::download::checked_folder_name(pack);
    if (!folder) continue;
    if (!lies_directly_inside(packs_folder, *folder)) std::abort();
    if (!lies_directly_inside(packs_folder, pack.id + ".zip.tmp")) std::abort();
  }
  return 0;
}
