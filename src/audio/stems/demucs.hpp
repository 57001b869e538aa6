#pragma once
// The stem-separation tool as the program sees it: where it is installed,
// the four stem files it writes for one sample, the errors of all stem work,
// and finding and validating an installed copy ("--help" must succeed).
//
// The tool lives only at cache_dir/demucs/bin/demucs/demucs; no search path
// and no folder beside the program is looked at. Detection blocks on the
// probe: call it from a worker thread, never from the main thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "audio/stems/types.hpp"
#include "core/error.hpp"
#include "platform/process.hpp"

namespace audio::stems::demucs {

enum class StemErrorKind {
  DemucsNotInstalled,
  DemucsFailed,
  Timeout,
  OutputNotFound,
  AudioReadFailed,
  InvalidOutput,
  CacheError,
  SourceNotFound,
};

struct StemError {
  StemErrorKind kind = StemErrorKind::DemucsNotInstalled;
  // The text after the kind's prefix (a path as displayed, a tool's
  // standard error, a decoder's message); empty for the kinds without one.
  std::string detail;

  // "Demucs not installed", "Demucs failed: {}", "Separation timed out",
  // "Output not found: {}", "Audio read failed: {}", "Invalid output: {}",
  // "Cache error: {}", "Source not found: {}".
  std::string text() const;
  core::Error to_error() const { return core::Error(text()); }
};

// The four stems of one sample: source folder/htdemucs/<stem name>/<stem>.wav.
struct StemPaths {
  std::filesystem::path vocals;
  std::filesystem::path drums;
  std::filesystem::path bass;
  std::filesystem::path other;

  static StemPaths in(const std::filesystem::path& source_dir, std::string_view stem_name);
  // Checked in the order vocals, drums, bass, other.
  bool all_exist() const;
  // The file of a basic stem (Vocals, Drums, Bass or Other).
  const std::filesystem::path& of(StemType basic) const;
};

struct DemucsInvocation {
  std::filesystem::path path;  // the executable
};

struct DemucsInfo {
  DemucsInvocation invocation;
  std::optional<std::string> version;  // detection leaves it empty
};

// How long the "--help" probe may run.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{std::chrono::seconds(60)};

// cache_dir/demucs, the installation folder.
std::filesystem::path install_dir(const std::filesystem::path& cache_dir);
// cache_dir/demucs/bin/demucs/demucs.
std::filesystem::path executable_path(const std::filesystem::path& cache_dir);

// True when something exists at the executable's place (a stat, following
// links, and nothing more): cheap enough for the main thread.
bool executable_exists(const std::optional<std::filesystem::path>& cache_dir);

enum class ProbeResult { Passed, NotStarted, Failed };

// Runs `executable --help` with no input, its output discarded.
ProbeResult probe(platform::ProcessRunner& runner, const std::filesystem::path& executable,
                  std::chrono::milliseconds time_limit = kProbeTimeLimit, std::stop_token cancel = {});

// Finds the installed tool and validates it with the probe. Nothing with no
// cache folder, no executable or one that cannot start (no log record); a
// failing probe logs "Bundled Demucs at {:?} exists but failed validation".
std::optional<DemucsInfo> detect_demucs(const std::optional<std::filesystem::path>& cache_dir,
                                        platform::ProcessRunner& runner,
                                        std::chrono::milliseconds probe_limit = kProbeTimeLimit,
                                        std::stop_token cancel = {});

}  // namespace audio::stems::demucs
