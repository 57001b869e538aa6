#pragma once
// Mixer: sums any number of sources into one stream of a fixed channel count
// and sample rate. The main thread adds sources through a Mixer handle; the
// render thread pulls the MixerSource. A source added joins at the mixer's
// next frame boundary (each source is converted to the mixer's format when
// it is added, on the main thread); a source that ends leaves the mix and
// goes to the Reaper.
//
// Hand-off: added sources travel on a single-producer queue with its
// capacity reserved, which the render side reads only when an atomic
// pending flag is set. The render side keeps its sources in a list reserved
// up front; when the list is full, further sources wait in the queue.
//
// Unlike other sources a MixerSource has no end: `next` returns nullopt
// while it has no source at all, and samples again once one has joined. The
// master bus relies on that answer; the render callback writes silence.
//
// Threads: Mixer (add) on the main thread only; MixerSource on the render
// thread only. Both sides may be destroyed in any order, off the render
// thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <readerwriterqueue/readerwriterqueue.h>

#include "audio/engine/reaper.hpp"
#include "audio/engine/source.hpp"

namespace audio::engine {

class MixerSource;

namespace detail {

struct MixerInbox {
  explicit MixerInbox(std::size_t capacity) : queue(capacity) {}
  moodycamel::ReaderWriterQueue<std::unique_ptr<Source>> queue;
  std::atomic<bool> pending{false};
};

}  // namespace detail

class Mixer {
 public:
  // Room reserved for this many sources at once, in the list and the queue.
  static constexpr std::size_t kDefaultCapacity = 64;

  // The main thread's handle and the render side of one mixer. REQUIRES:
  // `reaper` outlives the render side and every source added to it (the
  // reaper holds what it has taken until it is reaped or destroyed).
  static std::pair<Mixer, std::unique_ptr<MixerSource>> create(std::uint16_t channels,
                                                               std::uint32_t sample_rate, Reaper& reaper,
                                                               std::size_t capacity = kDefaultCapacity);

  // Main thread: converts `source` to the mixer's format and queues it; it
  // sounds from the render side's next frame boundary. May allocate.
  void add(std::unique_ptr<Source> source) const;

  std::uint16_t channels() const noexcept { return channels_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }

 private:
  Mixer(std::shared_ptr<detail::MixerInbox> inbox, std::uint16_t channels, std::uint32_t sample_rate,
        Reaper& reaper)
      : inbox_(std::move(inbox)), channels_(channels), sample_rate_(sample_rate), reaper_(&reaper) {}

  friend class Voice;
  Reaper& reaper() const noexcept { return *reaper_; }

  std::shared_ptr<detail::MixerInbox> inbox_;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
  Reaper* reaper_;
};

class MixerSource final : public Source {
 public:
  MixerSource(std::shared_ptr<detail::MixerInbox> inbox, std::uint16_t channels, std::uint32_t sample_rate,
              Reaper& reaper, std::size_t capacity);
  ~MixerSource() override;

  // The sum of one sample of every source; nullopt while there is none.
  std::optional<float> next() noexcept override;
  // The same sums a block at a time: each source fills its block, which is
  // added in. Sources added meanwhile join at the next block. Returns fewer
  // samples than asked only when no source had more.
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return sample_rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

  // Takes in the sources added since the last call, when any are pending.
  // `next` does this itself at each frame boundary.
  void start_pending() noexcept;
  bool has_sources() const noexcept { return !sources_.empty(); }
  std::size_t source_count() const noexcept { return sources_.size(); }

 private:
  // Sends an ended source to the reaper, or keeps it in retiring_ while the
  // reaper is full; false when neither has room (the source stays put).
  bool retire(std::unique_ptr<Source>& source) noexcept;
  void retry_retiring() noexcept;
  // One sample of every source, dropping those that end; none when no
  // source gave a sample.
  std::optional<float> sum_one_sample() noexcept;

  std::shared_ptr<detail::MixerInbox> inbox_;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
  Reaper* reaper_;                                 // not owned: retired sources must not keep it alive
  std::vector<std::unique_ptr<Source>> sources_;   // capacity reserved
  std::vector<std::unique_ptr<Source>> retiring_;  // capacity reserved
  std::vector<float> scratch_;                     // one source's block
  std::uint16_t position_ = 0;                     // channel position within the frame
};

}  // namespace audio::engine
