/*
 * Checks the error set by the caller before doing anything, so a failed write is neither recorded
 * nor counted.
 */
#include "tui/memory_backend.hpp"

namespace tui {

core::Result<Size> MemoryBackend::size() {
  if (size_error_) return core::fail(*size_error_);
  return size_;
}

core::Result<void> MemoryBackend::write_all(std::string_view bytes) {
  if (write_error_) return core::fail(*write_error_);
  ++write_count_;
  written_.append(bytes);
  last_write_.assign(bytes);
  return {};
}

}  // namespace tui
