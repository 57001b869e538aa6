#pragma once
// Where the decoder's bytes come from: a file that we opened ourselves with
// open(2), or a buffer in memory. FFmpeg reads either one only through the
// AVIOContext that audio::decode builds over it, so no path or address ever
// reaches FFmpeg. A source is used by one decoding thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.hpp"

namespace audio::decode {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: the count read, 0 at the end, or a
  // negative errno value.
  virtual long read(std::uint8_t* buffer, std::size_t size) = 0;
  // Moves to `offset` counted as lseek's `whence` says: the new position, or
  // a negative errno value.
  virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
  // The total size in bytes, or a negative errno value.
  virtual std::int64_t size() = 0;
};

// An open file, closed on destruction.
class FileSource final : public ByteSource {
 public:
  // Opens a regular file (links followed). Fails with "open(<path>)" and the
  // operating system's error as cause, or with "Not a regular file: <name>"
  // for a named pipe, a device, a socket or a folder, without reading it.
  [[nodiscard]] static core::Result<FileSource> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  FileSource(const FileSource&) = delete;
  ~FileSource() override;

  long read(std::uint8_t* buffer, std::size_t size) override;
  std::int64_t seek(std::int64_t offset, int whence) override;
  std::int64_t size() override;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_;
};

// Bytes in memory, owned by the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  long read(std::uint8_t* buffer, std::size_t size) override;
  std::int64_t seek(std::int64_t offset, int whence) override;
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace audio::decode
