/*
 * Writes float samples as a 16-bit PCM WAV file through a fixed buffer. write_wav_channels checks
 * the channel count and the size before it creates the file, then puts a header with zero sizes,
 * then the converted samples, and finally has finalize write the real sizes over the zeros. The
 * first step that fails ends the writing and returns its error.
 */
#include "audio/capture/wav.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "audio/wav/header.hpp"
#include "core/quoted.hpp"

namespace audio::capture {
namespace {

constexpr std::size_t kBufferBytes = 8'192;
constexpr std::uint64_t kRiffSizeOffset = 4;
// Holds only while the data chunk directly follows a 16-byte fmt chunk: 12 bytes of RIFF header,
// 24 of fmt chunk and 4 of data tag. Another chunk in between would make finalize overwrite the
// wrong bytes.
constexpr std::uint64_t kDataSizeOffset = 40;
// The RIFF size leaves out the 8 bytes of its own tag and size field.
constexpr std::uint64_t kRiffSizeOverhead = wav::kHeaderSize - 8;

// Lowest byte first, whatever the host's byte order: 0x00012345 becomes 45 23 01 00.
std::array<char, 4> le32(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// The file being written, with the buffer in front of it.
class BufferedWav {
 public:
  BufferedWav(std::unique_ptr<fs::WritableFile> file, const std::filesystem::path& path)
      : file_(std::move(file)), path_(path) {}

  core::Result<void> put(std::string_view bytes) {
    for (char byte : bytes) {
      // The flush waits for the next byte, so a call that ends on a full buffer leaves it for the
      // following call.
      if (filled_ == buffer_.size()) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
      buffer_[filled_++] = byte;
    }
    return {};
  }

  // Converted into the buffer one after the other; only a full buffer is a
  // step that can fail.
  core::Result<void> put_samples(std::span<const float> samples) {
    for (const float sample : samples) {
      // Asks for room for both bytes, so a sample is not split across two writes.
      if (filled_ + 2 > buffer_.size()) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
      // Unsigned, so that the shift below brings in zeros: -1.0 becomes -32767, which is 0x8001
      // and is stored as 01 80.
      const auto bits = static_cast<std::uint16_t>(pcm16_sample(sample));
      buffer_[filled_++] = static_cast<char>(bits & 0xFF);
      buffer_[filled_++] = static_cast<char>(bits >> 8);
    }
    return {};
  }

  core::Result<void> flush() {
    if (filled_ == 0) return {};
    const std::error_code ec = file_->write_all(std::string_view(buffer_.data(), filled_));
    // Reset even when the write failed, so a later flush does not send the same bytes again.
    filled_ = 0;
    if (ec) return core::fail(core::Error::from_os(fmt::format("Failed to write {}", core::quoted(path_)), ec));
    return {};
  }

  // Flushes, fills in the two size fields, flushes again.
  core::Result<void> finalize(std::uint32_t data_bytes) {
    // In a short file the header may still be in the buffer, and it must reach the file before
    // write_at can replace its size fields.
    if (auto flushed = flush(); !flushed) return flushed;
    // The sum fits 32 bits because write_wav_channels has bounded the data size. With a 44-byte
    // header, 400 data bytes give 436.
    const auto riff = le32(static_cast<std::uint32_t>(kRiffSizeOverhead + data_bytes));
    const auto data = le32(data_bytes);
    std::error_code ec = file_->write_at(kRiffSizeOffset, std::string_view(riff.data(), riff.size()));
    if (!ec) ec = file_->write_at(kDataSizeOffset, std::string_view(data.data(), data.size()));
    if (ec) return core::fail(core::Error::from_os(fmt::format("Failed to finalize {}", core::quoted(path_)), ec));
    // Nothing was buffered since the first flush, so this returns success without writing.
    return flush();
  }

 private:
  std::unique_ptr<fs::WritableFile> file_;
  // A reference: the path must outlive this object, as the argument of write_wav_channels does.
  const std::filesystem::path& path_;
  std::array<char, kBufferBytes> buffer_{};
  std::size_t filled_ = 0;
};

}  // namespace

std::int16_t pcm16_sample(float sample) noexcept {
  // NaN would pass both comparisons below unchanged, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // Plain comparisons rather than std::fmin/fmax: NaN is already out, and
  // the library calls would cost as much as the rest of the write.
  const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  // The cast truncates toward zero, so 0.5 gives 16383. The range is symmetric, and -32768 does
  // not occur.
  return static_cast<std::int16_t>(clamped * 32'767.0f);
}

core::Result<void> write_wav_channels(const std::filesystem::path& path, std::span<const float> samples,
                                      std::uint16_t channels, std::uint32_t sample_rate, const fs::FileSystem& files) {
  if (channels == 0) return core::fail("A WAV file needs at least one channel");
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * 2;
  // Data plus overhead must fit the 32-bit RIFF size; subtracting on the limit's side keeps the
  // test itself from overflowing.
  if (data_bytes > std::numeric_limits<std::uint32_t>::max() - kRiffSizeOverhead) {
    return core::fail(fmt::format("{} samples are too many for a WAV file", samples.size()));
  }
  // The header as it stands until the file is finalized: both sizes 0.
  auto header = wav::encode_header({.channels = channels, .sample_rate = sample_rate, .bits_per_sample = 16}, 0);
  if (!header) return core::fail(std::move(header).error());

  auto file = files.create_file(path);
  if (!file) return core::fail(core::Error::from_os(fmt::format("Failed to create {}", core::quoted(path)), file.error()));
  BufferedWav out(std::move(*file), path);
  if (auto put = out.put(std::string_view(reinterpret_cast<const char*>(header->data()), header->size())); !put) {
    return put;
  }
  if (auto put = out.put_samples(samples); !put) return put;
  if (auto finalized = out.finalize(static_cast<std::uint32_t>(data_bytes)); !finalized) return finalized;
  // Tested last, so the file is already finished when this failure is returned: 5 samples in
  // stereo are all written, as 10 bytes.
  if (samples.size() % channels != 0) {
    return core::fail(fmt::format("{} ends with an unfinished frame: {} samples for {} channels", core::quoted(path),
                                  samples.size(), channels));
  }
  return {};
}

core::Result<void> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                             std::uint32_t sample_rate, const fs::FileSystem& files) {
  return write_wav_channels(path, samples, 2, sample_rate, files);
}

}  // namespace audio::capture
