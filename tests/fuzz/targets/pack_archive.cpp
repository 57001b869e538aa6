// A downloaded pack archive installed from any bytes: it installs or fails
// with a message, and whatever its entries are named, nothing lands outside
// the pack's folder, no link is made, and no staging folder stays behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "packs/download/extract.hpp"

namespace {

namespace stdfs = std::filesystem;

// A scratch folder of this process (fork mode runs several) in TMPDIR,
// removed at exit; scripts/fuzz points TMPDIR at memory.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (stdfs::temp_directory_path() / "velko-fuzz-pack-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  static const Scratch scratch;
  const stdfs::path archive = scratch.root() / "pack.zip.tmp";
  const stdfs::path packs = scratch.root() / "Packs";
  const stdfs::path destination = packs / "Pack";
  std::error_code error;
  stdfs::remove_all(packs, error);
  stdfs::create_directories(packs, error);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  // A bound well above any entry here, well below the default's 16 MiB.
  packs::download::ExtractOptions options;
  options.limits.size_allowance = std::uint64_t{1} << 20;
  options.limits.max_entries = 1000;
  const auto installed = packs::download::extract_pack_archive(archive, destination, "Pack", options);
  if (!installed && installed.error().message().empty()) std::abort();

  // The scratch folder holds the archive and the packs folder; the packs
  // folder holds the pack on success and nothing on failure.
  for (const auto& entry : stdfs::directory_iterator(scratch.root())) {
    if (entry.path() != archive && entry.path() != packs) std::abort();
  }
  for (const auto& entry : stdfs::directory_iterator(packs)) {
    if (!installed || entry.path() != destination) std::abort();
  }
  if (installed) {
    if (!stdfs::exists(destination / "manifest.json")) std::abort();
    for (const auto& entry : stdfs::recursive_directory_iterator(destination)) {
      if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) std::abort();
    }
  }
  return 0;
}
