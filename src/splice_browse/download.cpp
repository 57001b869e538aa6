/*
 * Turns fetched catalogue audio into a WAV file on disk and works out where that file goes.
 * download_and_convert drives the path: it fetches the bytes into memory, derives a folder from
 * the address and hands both to convert_to_wav, which decodes, trims the quiet start, writes a
 * temporary file and renames it. Apart from the files, calls share only the atomic counter behind
 * the temporary names. format_hint stays outside this path, since the conversion decodes without a
 * hint.
 */
#include "splice_browse/download.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <system_error>
#include <unistd.h>

#include "audio/capture/wav.hpp"
#include "audio/decode/decode.hpp"
#include "core/path.hpp"
#include "core/quoted.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "net/http.hpp"
#include "platform/folders.hpp"

namespace splice_browse::download {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::splice_browse::download"};

bool is_reserved_in_names(char c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without the cast. With it, bytes from 0x80 up are kept.
    default: return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  }
}

bool ends_with_wav(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// At most `limit` bytes, never ending inside a character.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's lead byte: a two-byte character at 199 and 200 moves a limit of 200 to 199.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The process id separates running programs and the counter separates calls within one, giving for
// example ".4120.0.part".
std::string unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format(".{}.{}.part", ::getpid(), counter.fetch_add(1));
}

}  // namespace

std::optional<std::string> format_hint(const std::optional<std::string>& content_type, std::string_view url) {
  if (content_type) {
    const std::string& type = *content_type;
    if (type.find("mpeg") != std::string::npos || type.find("mp3") != std::string::npos) return "mp3";
    if (type.find("ogg") != std::string::npos) return "ogg";
    if (type.find("wav") != std::string::npos) return "wav";
    if (type.find("flac") != std::string::npos) return "flac";
  }
  // Reached also when a content type is present but names no known format, such as
  // "application/octet-stream".
  const std::size_t dot = url.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = url.substr(dot + 1);
  extension = extension.substr(0, extension.find('?'));
  for (std::string_view known : {"mp3", "ogg", "wav", "flac"}) {
    if (extension == known) return std::string(known);
  }
  return std::nullopt;
}

stdfs::path catalogue_folder() {
  if (std::optional<stdfs::path> cache = platform::cache_dir()) return *cache / "splice";
  return stdfs::path(".") / "Velko Zuzuzir" / "splice";
}

std::string url_folder_name(std::string_view url) { return core::sha256_hex(url).substr(0, 16); }

std::string wav_file_name(std::string_view sample_name) {
  std::string safe;
  safe.reserve(sample_name.size());
  for (char c : sample_name) safe += is_reserved_in_names(c) ? '_' : c;
  // C1 controls and broken bytes go too: the name is shown and logged.
  const std::string clean = core::from_utf8_lossy(safe);
  std::string text;
  for (std::size_t i = 0; i < clean.size();) {
    const core::Utf8Step step = core::decode_utf8_step(std::string_view(clean).substr(i));
    if (core::is_control_char(step.code_point)) text += '_';
    else text.append(clean, i, step.length);
    i += step.length;
  }
  // The cut comes before the extension check, so a long name that loses its ".wav" here gets it
  // back below. A full 200 bytes without a dot therefore ends up as 204.
  const std::string cut(cut_at_character(text, kMaxFileNameBytes));
  if (ends_with_wav(cut)) return cut;
  // Only the last extension goes: "kick.aif" becomes "kick.wav", and "loop 1.5" becomes "loop
  // 1.wav".
  const std::size_t dot = cut.rfind('.');
  return fmt::format("{}.wav", dot == std::string::npos ? cut : cut.substr(0, dot));
}

std::size_t leading_silence_frames(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate) {
  const std::size_t c = channels == 0 ? 1 : channels;
  if (samples.size() < c) return 0;
  const std::size_t frames = std::max<std::size_t>(samples.size() / c, 1);
  std::size_t first = 0;
  bool found = false;
  for (std::size_t frame = 0; frame < frames && !found; ++frame) {
    for (std::size_t ch = 0; ch < c; ++ch) {
      // NaN compares false: it counts as silent.
      if (std::fabs(samples[frame * c + ch]) >= kAudibleLevel) {
        first = frame;
        found = true;
        break;
      }
    }
  }
  // Wholly silent audio returns 0 and so is kept whole. The limit is an integer division: at 44100
  // Hz it is 44, so a first audible frame of 43 gives 0 and 44 gives 44.
  if (!found || first < sample_rate / 1000) return 0;
  return first;
}

core::Result<stdfs::path> convert_to_wav(std::vector<std::uint8_t> bytes, const stdfs::path& folder,
                                         std::string_view name) {
  std::error_code error;
  stdfs::create_directories(folder, error);
  if (error) return core::fail(core::Error::os(error));
  core::Result<audio::decode::DecodedBytes> decoded = audio::decode::decode_audio_from_bytes(std::move(bytes), std::nullopt);
  if (!decoded) return core::fail(decoded.error().context(fmt::format("Failed to decode audio: {}", decoded.error().message())));
  std::span<const float> samples = decoded->samples ? std::span<const float>(*decoded->samples) : std::span<const float>();
  const std::size_t trim = leading_silence_frames(samples, decoded->channels, decoded->sample_rate);
  if (trim > 0) {
    kLog.info("Trimming {} samples ({:.1f}ms) of leading silence", trim,
              static_cast<double>(trim) * 1000.0 / static_cast<double>(decoded->sample_rate));
    // The trim counts frames while the span counts interleaved values: 100 stereo frames skip 200
    // floats. The span only views the decoded buffer, so decoded must outlive the write.
    samples = samples.subspan(trim * decoded->channels);
  }
  const stdfs::path path = folder / stdfs::path(wav_file_name(name));
  stdfs::path temporary = path;
  // The temporary file sits beside its target, which keeps the rename within one folder; an
  // earlier file of the same name is replaced only once the new one is fully written.
  temporary += unique_suffix();
  if (core::Result<void> written = audio::capture::write_wav_channels(temporary, samples, decoded->channels,
                                                                      decoded->sample_rate);
      !written) {
    stdfs::remove(temporary, error);
    return core::fail(written.error());
  }
  stdfs::rename(temporary, path, error);
  if (error) {
    // A separate code keeps the cleanup from overwriting the rename's error, which is returned
    // next.
    std::error_code ignored;
    stdfs::remove(temporary, ignored);
    return core::fail(core::Error::os(error));
  }
  kLog.info("Splice download: saved as WAV to {}", core::quoted(path));
  return path;
}

core::Result<stdfs::path> download_and_convert(std::string_view url, std::string_view name,
                                               const FetchOptions& options) {
  kLog.debug("URL load starting: {}", net::redact_url(url));
  core::Result<FetchedFile> fetched = fetch_file(url, options);
  if (!fetched) return core::fail(fetched.error());
  // The size is logged before the bytes are moved out on the next line.
  kLog.debug("Splice download: fetched {} bytes", fetched->bytes.size());
  return convert_to_wav(std::move(fetched->bytes), catalogue_folder() / url_folder_name(url), name);
}

}  // namespace splice_browse::download
