/*
 * Finds a Demucs executable below the cache folder, checks that it runs, and maps separation
 * output to file paths and errors to text. `detect_demucs` goes from the cheap test to the costly
 * one: a folder must be given, the file must exist, and only then does `probe` start a process. A
 * negative outcome at any step gives an empty result instead of an error.
 */
#include "audio/stems/demucs.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/quoted.hpp"
#include "logging/log.hpp"

namespace audio::stems::demucs {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::stems::demucs"};

// The error-code overload does not throw on a failed query, so a path that cannot be examined
// counts as missing.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::string StemError::text() const {
  switch (kind) {
    case StemErrorKind::DemucsNotInstalled: return "Demucs not installed";
    case StemErrorKind::DemucsFailed: return fmt::format("Demucs failed: {}", detail);
    case StemErrorKind::Timeout: return "Separation timed out";
    case StemErrorKind::OutputNotFound: return fmt::format("Output not found: {}", detail);
    case StemErrorKind::AudioReadFailed: return fmt::format("Audio read failed: {}", detail);
    case StemErrorKind::InvalidOutput: return fmt::format("Invalid output: {}", detail);
    case StemErrorKind::CacheError: return fmt::format("Cache error: {}", detail);
    case StemErrorKind::SourceNotFound: return fmt::format("Source not found: {}", detail);
  }
  // Reached only if `kind` holds none of the values above.
  return detail;
}

// Only builds the paths and does not touch the disk: source_dir "out" and stem_name "kick" give
// "out/htdemucs/kick/vocals.wav" and its three siblings.
StemPaths StemPaths::in(const std::filesystem::path& source_dir, std::string_view stem_name) {
  const std::filesystem::path folder = source_dir / "htdemucs" / std::filesystem::path(std::string(stem_name));
  return StemPaths{folder / "vocals.wav", folder / "drums.wav", folder / "bass.wav", folder / "other.wav"};
}

bool StemPaths::all_exist() const { return path_exists(vocals) && path_exists(drums) && path_exists(bass) && path_exists(other); }

// The result refers into this object, so it must not outlive it. Any value besides the first
// three, StemType::All included, yields `other`; callers should pass a single stem.
const std::filesystem::path& StemPaths::of(StemType basic) const {
  switch (basic) {
    case StemType::Vocals: return vocals;
    case StemType::Drums: return drums;
    case StemType::Bass: return bass;
    default: return other;
  }
}

std::filesystem::path install_dir(const std::filesystem::path& cache_dir) { return cache_dir / "demucs"; }

std::filesystem::path executable_path(const std::filesystem::path& cache_dir) {
  return install_dir(cache_dir) / "bin" / "demucs" / "demucs";
}

// Tests presence only, without running the file; no cache folder means false.
bool executable_exists(const std::optional<std::filesystem::path>& cache_dir) {
  return cache_dir && path_exists(executable_path(*cache_dir));
}

// Runs the program with "--help" and separates a run that gave no result (NotStarted) from one
// that ran without succeeding (Failed), which lets `detect_demucs` warn about the second alone.
ProbeResult probe(platform::ProcessRunner& runner, const std::filesystem::path& executable,
                  std::chrono::milliseconds time_limit, std::stop_token cancel) {
  platform::Command command;
  command.program = executable;
  command.arguments = {"--help"};
  command.time_limit = time_limit;
  command.cancel = std::move(cancel);
  auto ran = runner.run(command);
  if (!ran) return ProbeResult::NotStarted;
  return ran->succeeded() ? ProbeResult::Passed : ProbeResult::Failed;
}

std::optional<DemucsInfo> detect_demucs(const std::optional<std::filesystem::path>& cache_dir,
                                        platform::ProcessRunner& runner, std::chrono::milliseconds probe_limit,
                                        std::stop_token cancel) {
  if (!cache_dir) return std::nullopt;
  std::filesystem::path executable = executable_path(*cache_dir);
  if (!path_exists(executable)) return std::nullopt;
  switch (probe(runner, executable, probe_limit, std::move(cancel))) {
    case ProbeResult::NotStarted: return std::nullopt;
    case ProbeResult::Failed:
      kLog.warn("Bundled Demucs at {} exists but failed validation", core::quoted(executable));
      return std::nullopt;
    case ProbeResult::Passed: break;
  }
  kLog.debug("Using bundled Demucs at: {}", core::quoted(executable));
  // The path is moved out here, so the log line that reads it has to come first.
  return DemucsInfo{DemucsInvocation{std::move(executable)}, std::nullopt};
}

}  // namespace audio::stems::demucs
