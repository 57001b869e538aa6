/*
 * Cleans the packs folder, logs what is installed and makes sure the marker exists, in that order.
 * Each step handles its own failures by logging or ignoring them, so one failing does not keep the
 * next from running. Without a known packs folder the cleaning is skipped and the other two still
 * run.
 */
#include "packs/startup.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>
#include <vector>

#include "logging/log.hpp"
#include "packs/detect.hpp"
#include "packs/download/extract.hpp"

namespace packs {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler"};
constexpr std::string_view kTempSuffix = ".zip.tmp";

bool is_temp_archive(const stdfs::path& name) {
  const std::string& text = name.native();
  // Strictly longer than the suffix: "kick.zip.tmp" matches, a file named just ".zip.tmp" does
  // not.
  return text.size() > kTempSuffix.size() && text.ends_with(kTempSuffix);
}

void log_installed() {
  auto found = detect_packs();
  if (!found) {
    kLog.warn("Factory packs: failed to detect - {}", found.error().message());
    return;
  }
  if (found->empty()) {
    kLog.info("Factory packs: none installed");
    return;
  }
  std::vector<std::string> names;
  for (const Pack& pack : *found) names.push_back(pack.manifest.name);
  kLog.info("Factory packs: {} installed ({})", found->size(), fmt::join(names, ", "));
}

void ensure_marker() {
  const std::optional<stdfs::path> folder = packs_dir();
  std::error_code error;
  // An error while checking counts as a missing marker, so creation is tried then too.
  if (folder && stdfs::exists(*folder / kFactoryPacksMarker, error)) return;
  (void)create_factory_packs_marker();
}

}  // namespace

void remove_download_leftovers(const stdfs::path& folder, const download::PackFiles& files) {
  std::error_code error;
  stdfs::directory_iterator it(folder, error);
  // A packs folder that does not exist yet ends here, with nothing to remove.
  if (error) return;
  // Names are gathered first and removed after the loop, because whether a directory iterator sees
  // changes made during the walk is unspecified.
  std::vector<stdfs::path> leftovers;
  for (const stdfs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const stdfs::path name = it->path().filename();
    if (name == download::kIncomingFolder || is_temp_archive(name)) leftovers.push_back(folder / name);
  }
  // remove_all removes a link itself and never descends through one.
  for (const stdfs::path& leftover : leftovers) (void)files.remove_all(leftover);
}

void run_start_up_step() {
  // Cleaning comes first, so the detection below looks at the folder as it will stay.
  if (const std::optional<stdfs::path> folder = packs_dir()) remove_download_leftovers(*folder);
  log_installed();
  ensure_marker();
}

}  // namespace packs
