#pragma once
// A backend that keeps everything in memory: it records the bytes of every
// frame, reports a size the caller sets, and fails on request. Tests and
// headless tools draw through it. Not thread-safe; one owner.

#include <optional>
#include <string>

#include "tui/backend.hpp"

namespace tui {

class MemoryBackend final : public Backend {
 public:
  explicit MemoryBackend(Size size = {80, 24}) : size_(size) {}

  core::Result<Size> size() override;
  core::Result<void> write_all(std::string_view bytes) override;

  void set_size(Size size) { size_ = size; }
  // Every byte written so far.
  const std::string& written() const { return written_; }
  // The bytes of the last write_all call.
  const std::string& last_write() const { return last_write_; }
  std::size_t write_count() const { return write_count_; }
  void clear_written() { written_.clear(); }

  // The next size() / write_all() calls fail with `error` until cleared.
  void fail_size(std::optional<core::Error> error) { size_error_ = std::move(error); }
  void fail_writes(std::optional<core::Error> error) { write_error_ = std::move(error); }

 private:
  Size size_;
  std::string written_;
  std::string last_write_;
  std::size_t write_count_ = 0;
  std::optional<core::Error> size_error_;
  std::optional<core::Error> write_error_;
};

}  // namespace tui
