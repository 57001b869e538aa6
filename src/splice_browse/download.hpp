#pragma once
// Bringing catalogue audio onto the machine: fetching a file from an address
// of a search reply (preview and download jobs both), the format hint of a
// preview, and the download job's conversion into a 16-bit WAV file in the
// catalogue cache folder.
//
// Any thread; nothing here touches shared state but the files it writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace splice_browse::download {

inline constexpr std::chrono::milliseconds kFetchTimeout{std::chrono::seconds(30)};
// Whole files are held in memory; a larger body is refused.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxFileNameBytes = 200;
inline constexpr float kAudibleLevel = 0.001f;

struct FetchOptions {
  std::chrono::milliseconds timeout{kFetchTimeout};
  std::size_t max_bytes = kMaxFileBytes;
  std::stop_token stop;
};

struct FetchedFile {
  std::vector<std::uint8_t> bytes;
  // The response's content type, kept only when every character is a tab
  // or visible ASCII.
  std::optional<std::string> content_type;
};

// GET of a whole file. Fails with "HTTP request failed: {}" (an address that
// is not https, or http to this machine, is "unsupported address" before any
// connection), "HTTP error: {}" (status with reason phrase) or "Failed to
// read response body: {}".
[[nodiscard]] core::Result<FetchedFile> fetch_file(std::string_view url, const FetchOptions& options = {});

// The decoder's hint from a content type, else from the address's last
// extension (cut at "?"): "mp3", "ogg", "wav", "flac" or none.
std::optional<std::string> format_hint(const std::optional<std::string>& content_type, std::string_view url);

// The catalogue cache folder: the cache folder's "splice", or
// "./Velko Zuzuzir/splice" without a home folder.
std::filesystem::path catalogue_folder();

// The folder of one address: 16 hexadecimal digits of a hash of it. Every
// address gets its own folder, so two samples whose names give one file
// name never share a file.
std::string url_folder_name(std::string_view url);

// The file name of a sample: the characters " * / : < > ? \ | and control
// characters become "_", the text is cut to 200 bytes, and ".wav" replaces
// the extension unless it already ends in ".wav" (any case).
std::string wav_file_name(std::string_view sample_name);

// The first frame with a sample of magnitude 0.001 or more, when that is at
// least one millisecond in; else 0 (NaN counts as silent).
std::size_t leading_silence_frames(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate);

// Fetches, decodes, trims and writes the sample; returns the file's path
// (catalogue_folder()/url_folder_name(url)/wav_file_name(name)). The file is
// written under a temporary name and renamed into place, so a failure leaves
// nothing behind and two downloads never mix their bytes.
[[nodiscard]] core::Result<std::filesystem::path> download_and_convert(std::string_view url, std::string_view name,
                                                                     const FetchOptions& options = {});

// The conversion alone, from fetched bytes into `folder`.
[[nodiscard]] core::Result<std::filesystem::path> convert_to_wav(std::vector<std::uint8_t> bytes,
                                                               const std::filesystem::path& folder,
                                                               std::string_view name);

}  // namespace splice_browse::download
