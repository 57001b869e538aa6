#include "audio/engine/mixer.hpp"

#include <algorithm>
#include <utility>

#include "audio/engine/convert.hpp"

namespace audio::engine {
namespace {

// A source's block is mixed in pieces of at most this many samples.
constexpr std::size_t kScratchSamples = 1024;

}  // namespace

std::pair<Mixer, std::unique_ptr<MixerSource>> Mixer::create(std::uint16_t channels,
                                                             std::uint32_t sample_rate, Reaper& reaper,
                                                             std::size_t capacity) {
  if (channels == 0) channels = 1;
  auto inbox = std::make_shared<detail::MixerInbox>(capacity);
  auto source = std::make_unique<MixerSource>(inbox, channels, sample_rate, reaper, capacity);
  return {Mixer(std::move(inbox), channels, sample_rate, reaper), std::move(source)};
}

void Mixer::add(std::unique_ptr<Source> source) const {
  if (!source) return;
  inbox_->queue.enqueue(convert_to(std::move(source), channels_, sample_rate_));
  inbox_->pending.store(true, std::memory_order_release);
}

MixerSource::MixerSource(std::shared_ptr<detail::MixerInbox> inbox, std::uint16_t channels,
                         std::uint32_t sample_rate, Reaper& reaper, std::size_t capacity)
    : inbox_(std::move(inbox)), channels_(channels), sample_rate_(sample_rate), reaper_(&reaper) {
  sources_.reserve(capacity);
  retiring_.reserve(capacity);
  scratch_.resize(kScratchSamples);
}

MixerSource::~MixerSource() = default;

void MixerSource::start_pending() noexcept {
  // A plain load first: the flag is looked at every frame and is rarely set.
  if (!inbox_->pending.load(std::memory_order_relaxed)) return;
  if (!inbox_->pending.exchange(false, std::memory_order_acquire)) return;
  while (sources_.size() < sources_.capacity()) {
    std::unique_ptr<Source> source;
    if (!inbox_->queue.try_dequeue(source)) return;
    sources_.push_back(std::move(source));
  }
  // Full: whatever still waits joins once a place is free.
  if (inbox_->queue.peek() != nullptr) inbox_->pending.store(true, std::memory_order_relaxed);
}

std::optional<float> MixerSource::next() noexcept {
  if (position_ == 0) {
    if (!retiring_.empty()) retry_retiring();
    start_pending();
  }
  for (;;) {
    if (sources_.empty()) {
      position_ = 0;
      return std::nullopt;
    }
    if (const std::optional<float> sum = sum_one_sample()) {
      if (++position_ == channels_) position_ = 0;
      return sum;
    }
    // Every source ended at this sample. Sources that waited for a place
    // may join now; if none does, the mix has nothing left.
    position_ = 0;
    if (!inbox_->pending.load(std::memory_order_relaxed)) return std::nullopt;
    start_pending();
  }
}

std::size_t MixerSource::fill(std::span<float> out) noexcept {
  if (position_ == 0) {
    if (!retiring_.empty()) retry_retiring();
    start_pending();
  }
  std::fill(out.begin(), out.end(), 0.0f);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < sources_.size();) {
    std::size_t done = 0;
    bool ended = false;
    while (done < out.size()) {
      const std::size_t chunk = std::min(scratch_.size(), out.size() - done);
      const std::size_t got = sources_[i]->fill(std::span<float>(scratch_.data(), chunk));
      float* const sum = out.data() + done;
      for (std::size_t k = 0; k < got; ++k) sum[k] += scratch_[k];
      done += got;
      if (got < chunk) {
        ended = true;
        break;
      }
    }
    longest = std::max(longest, done);
    if (!ended || !retire(sources_[i])) {
      ++i;
      continue;
    }
    if (i + 1 != sources_.size()) sources_[i] = std::move(sources_.back());
    sources_.pop_back();
  }
  position_ = static_cast<std::uint16_t>((position_ + longest) % channels_);
  return longest;
}

std::optional<float> MixerSource::sum_one_sample() noexcept {
  float sum = 0.0f;
  bool any = false;
  for (std::size_t i = 0; i < sources_.size();) {
    if (const std::optional<float> sample = sources_[i]->next()) {
      sum += *sample;
      any = true;
      ++i;
      continue;
    }
    if (!retire(sources_[i])) {
      // Nowhere to put it yet: it stays, ended, until the reaper has room.
      ++i;
      continue;
    }
    // Order among sources does not matter: move the last one into the gap.
    if (i + 1 != sources_.size()) sources_[i] = std::move(sources_.back());
    sources_.pop_back();
  }
  if (!any) return std::nullopt;
  return sum;
}

bool MixerSource::retire(std::unique_ptr<Source>& source) noexcept {
  if (reaper_->retire(source)) return true;
  if (retiring_.size() == retiring_.capacity()) return false;
  retiring_.push_back(std::move(source));
  return true;
}

void MixerSource::retry_retiring() noexcept {
  while (!retiring_.empty() && reaper_->retire(retiring_.back())) retiring_.pop_back();
}

}  // namespace audio::engine
