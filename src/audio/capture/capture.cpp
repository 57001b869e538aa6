/*
 * Carries captured samples from the render thread to the main thread through one shared state,
 * which the CaptureState, its handles and the receiver hold together. Blocks start in refill_pool,
 * are taken empty by take_block and come back full through send_block; drain collects them and
 * tops up the pool with new ones. Chunks given to send bypass that path through a list under a
 * mutex. Both sending calls refuse until exchange_active has set the flag, whereas take_block does
 * not look at it.
 */
#include "audio/capture/capture.hpp"

#include <limits>
#include <mutex>

#include <readerwriterqueue/readerwriterqueue.h>

#include "core/saturating.hpp"

namespace audio::capture {
namespace detail {

// Held by shared_ptr, so a handle that outlives the receiver still has valid queues and flags to
// use.
struct CaptureShared {
  CaptureShared(std::uint32_t rate, std::shared_ptr<const core::Clock> clock_, std::size_t pool_blocks)
      : sample_rate(rate),
        block_samples(chunk_frames(rate) * kChannels),
        pool_target(pool_blocks),
        clock(std::move(clock_)),
        pool(pool_blocks),
        rendered(pool_blocks) {}

  static constexpr std::size_t kChannels = 2;

  const std::uint32_t sample_rate;
  // Counts samples, not frames: at 48,000 Hz a block is 2,400 frames, so 4,800 samples.
  const std::size_t block_samples;
  const std::size_t pool_target;
  const std::shared_ptr<const core::Clock> clock;

  std::atomic<bool> active{false};
  // Cleared by the receiver's destructor; from then on sends are refused, as nobody would drain
  // them.
  std::atomic<bool> receiver_alive{true};
  std::atomic<std::uint64_t> lost_blocks{0};

  // Main thread → render thread: empty blocks with room for one chunk.
  moodycamel::ReaderWriterQueue<std::vector<float>> pool;
  // Render thread → main thread: full blocks. It never holds more than the
  // pool ever handed out between two drains, so the reserve suffices.
  moodycamel::ReaderWriterQueue<CapturedChunk> rendered;

  // Chunks sent from the main thread (the remainders of destroyed taps).
  std::mutex main_mutex;
  std::vector<CapturedChunk> from_main;  // guarded by main_mutex
};

}  // namespace detail

std::uint32_t CaptureHandle::sample_rate() const noexcept { return shared_->sample_rate; }

bool CaptureHandle::active() const noexcept { return shared_->active.load(std::memory_order_relaxed); }

void CaptureHandle::send(std::uint64_t start_frame, std::vector<float> samples) const {
  if (samples.empty() || !active() || !shared_->receiver_alive.load(std::memory_order_acquire)) return;
  std::lock_guard lock(shared_->main_mutex);
  shared_->from_main.push_back(CapturedChunk{channel_, start_frame, std::move(samples)});
}

std::optional<std::vector<float>> CaptureHandle::take_block() const noexcept {
  std::vector<float> block;
  if (!shared_->pool.try_dequeue(block)) return std::nullopt;
  return block;
}

bool CaptureHandle::send_block(std::uint64_t start_frame, std::vector<float>& block) const noexcept {
  if (block.empty() || !active() || !shared_->receiver_alive.load(std::memory_order_acquire)) return false;
  // try_enqueue does not allocate, and it moves from the chunk only when it succeeds. After a
  // failure the chunk still owns the samples, so the vector and its capacity can go back to the
  // caller.
  CapturedChunk chunk{channel_, start_frame, std::move(block)};
  if (shared_->rendered.try_enqueue(std::move(chunk))) return true;
  block = std::move(chunk.samples);
  return false;
}

void CaptureHandle::count_lost_block() const noexcept {
  std::uint64_t lost = shared_->lost_blocks.load(std::memory_order_relaxed);
  // A failed exchange reloads `lost`, so each retry tests the fresh value; at the maximum the
  // count stays put instead of wrapping to 0.
  while (lost != std::numeric_limits<std::uint64_t>::max() &&
         !shared_->lost_blocks.compare_exchange_weak(lost, lost + 1, std::memory_order_relaxed)) {
  }
}

std::uint64_t CaptureHandle::frames_since_start() const noexcept {
  const auto elapsed = shared_->clock->now() - start_;
  // A quarter of a second at 44,100 Hz gives frame 11,025.
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return core::saturating_cast<std::uint64_t>(seconds * shared_->sample_rate);
}

CaptureReceiver::~CaptureReceiver() {
  // A moved-from receiver has a null pointer here. create moves its receiver into the returned
  // pair, so without this test the emptied one would be dereferenced on destruction.
  if (shared_) shared_->receiver_alive.store(false, std::memory_order_release);
}

std::vector<CapturedChunk> CaptureReceiver::drain() {
  std::vector<CapturedChunk> chunks;
  CapturedChunk chunk;
  while (shared_->rendered.try_dequeue(chunk)) chunks.push_back(std::move(chunk));
  {
    // Taken only after the lock-free queue is emptied; the render thread's calls do not touch this
    // mutex.
    std::lock_guard lock(shared_->main_mutex);
    for (CapturedChunk& sent : shared_->from_main) chunks.push_back(std::move(sent));
    shared_->from_main.clear();
  }
  refill_pool();
  return chunks;
}

std::uint64_t CaptureReceiver::lost_blocks() const noexcept {
  return shared_->lost_blocks.load(std::memory_order_relaxed);
}

void CaptureReceiver::refill_pool() {
  // With a target of 64 and 60 blocks held, four are added. The render thread may take blocks
  // meanwhile, so the pool can end a little short until the next drain.
  for (std::size_t held = shared_->pool.size_approx(); held < shared_->pool_target; ++held) {
    std::vector<float> block;
    // Only the capacity is set: the tap appends to the empty block and treats reaching the
    // capacity as full, so it does not allocate.
    block.reserve(shared_->block_samples);
    // The pool's reserve is the target, so this does not grow it.
    if (!shared_->pool.try_enqueue(std::move(block))) break;
  }
}

std::pair<CaptureState, CaptureReceiver> CaptureState::create(std::uint32_t sample_rate,
                                                              std::shared_ptr<const core::Clock> clock,
                                                              std::size_t pool_blocks) {
  if (!clock) clock = std::make_shared<core::SystemClock>();
  auto shared = std::make_shared<detail::CaptureShared>(sample_rate, std::move(clock), pool_blocks);
  const auto start = shared->clock->now();
  CaptureState state(shared, start);
  CaptureReceiver receiver(std::move(shared));
  // Filled before any handle can exist, so the first take_block finds blocks ready.
  receiver.refill_pool();
  return {std::move(state), std::move(receiver)};
}

std::uint32_t CaptureState::sample_rate() const noexcept { return shared_->sample_rate; }

// Handles carry their own copy of start_, so those already given out stay on the old timeline.
void CaptureState::restart_now() { start_ = shared_->clock->now(); }

bool CaptureState::active() const noexcept { return shared_->active.load(std::memory_order_relaxed); }

// The taps load this flag relaxed: it tells them whether to capture and publishes no other data to
// them.
bool CaptureState::exchange_active(bool active) noexcept {
  return shared_->active.exchange(active, std::memory_order_acq_rel);
}

CaptureHandle CaptureState::handle(std::size_t pad) const { return CaptureHandle(shared_, pad, start_); }

}  // namespace audio::capture
