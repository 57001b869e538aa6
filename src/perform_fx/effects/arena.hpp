#pragma once
// The float memory of one effect slot of the master bus, handed out to an
// effect's buffers as it is built. The bus owns the storage (sized and
// zeroed on the main thread); building an effect on the render thread only
// carves spans out of it, so starting, replacing and ending effects neither
// allocates nor frees.

#include <cstddef>
#include <span>

namespace perform_fx::effects {

class Arena {
 public:
  explicit Arena(std::span<float> storage) noexcept : storage_(storage) {}

  // The next `count` floats, fewer when the storage runs short (every kind's
  // need is within the slot size the bus gives). Contents as left by the
  // previous effect: the kind clears or fills what it reads.
  std::span<float> take(std::size_t count) noexcept {
    const std::size_t n = count < storage_.size() - used_ ? count : storage_.size() - used_;
    std::span<float> out = storage_.subspan(used_, n);
    used_ += n;
    return out;
  }

  std::size_t remaining() const noexcept { return storage_.size() - used_; }

 private:
  std::span<float> storage_;
  std::size_t used_ = 0;
};

}  // namespace perform_fx::effects
