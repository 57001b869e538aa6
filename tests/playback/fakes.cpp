/*
 * Provides a decoder for playback tests that returns made-up audio and can be held, stopped and
 * counted. DecodeScript hands the workers a function and keeps a Shared state in common with it:
 * the test sets hold, the workers record their calls, and a condition variable wakes whichever
 * side waits. The mutex in Shared guards that state on both sides.
 */
#include "playback/fakes.hpp"

#include <fmt/format.h>

#include "core/quoted.hpp"

namespace playback_test {

audio::decode::DecodedAudio synthetic_audio(const std::filesystem::path& path, std::size_t frames) {
  audio::decode::DecodedAudio audio;
  audio.path = path;
  // Two samples per frame, for stereo. The values climb from 0 to 99 / 200 = 0.495 and start again
  // every 100 samples.
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 100) / 200.0f;
  audio.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  audio.sample_rate = 44100;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(frames, 44100);
  audio.peaks = std::make_shared<const std::vector<float>>(8, 0.5f);
  return audio;
}

struct DecodeScript::Shared {
  // Fulfilled when the last copy (held by the workers) goes.
  struct Sentinel {
    std::promise<void> gone;
    ~Sentinel() { gone.set_value(); }
  };

  mutable std::mutex mutex;
  // The _any variant is needed because only it can wait with a stop token.
  std::condition_variable_any changed;
  bool hold = false;
  int started = 0;
  int stopped = 0;
  std::map<core::PathKey, std::vector<playback::DecodeMode>> calls;
};

DecodeScript::DecodeScript() : shared(std::make_shared<Shared>()) {}
// Releases decodes that are still held, so that a worker does not stay blocked after the test has
// dropped the script.
DecodeScript::~DecodeScript() { set_hold(false); }

playback::DecodeFunction DecodeScript::function() {
  // The returned function and its copies share this sentinel, so workers_gone becomes ready when
  // the last copy is destroyed.
  auto sentinel = std::make_shared<Shared::Sentinel>();
  workers_gone = sentinel->gone.get_future();
  // Captures the shared state and not the DecodeScript itself, so a worker may outlive the script.
  return [shared = shared, sentinel](const std::filesystem::path& path, std::size_t, const library::LibraryHandle*,
                                     playback::DecodeMode mode,
                                     std::stop_token stop) -> core::Result<audio::decode::DecodedAudio> {
    {
      std::unique_lock lock(shared->mutex);
      shared->calls[core::PathKey(path)].push_back(mode);
      ++shared->started;
      shared->changed.notify_all();
      // A held decode ends early when its worker is told to stop, as the
      // real decoder does between packets.
      if (!shared->changed.wait(lock, stop, [&] { return !shared->hold; })) {
        ++shared->stopped;
        shared->changed.notify_all();
        return core::fail("decode stopped");
      }
    }
    // Any path that contains "bad", folders included, fails like a file that is missing.
    if (path.native().find("bad") != std::string::npos) {
      return core::fail(core::Error("No such file or directory (os error 2)")
                            .context(fmt::format("open({})", path.native())));
    }
    return synthetic_audio(path);
  };
}

void DecodeScript::set_hold(bool hold) {
  std::lock_guard lock(shared->mutex);
  shared->hold = hold;
  shared->changed.notify_all();
}

bool DecodeScript::wait_started(int count) {
  std::unique_lock lock(shared->mutex);
  // started counts from the beginning and never goes down: after one finished decode, waiting for
  // the next takes a count of 2. The result is false after 10 s.
  return shared->changed.wait_for(lock, std::chrono::seconds(10), [&] { return shared->started >= count; });
}

int DecodeScript::stopped() const {
  std::lock_guard lock(shared->mutex);
  return shared->stopped;
}

int DecodeScript::calls(const std::filesystem::path& path) const {
  std::lock_guard lock(shared->mutex);
  // Looked up by PathKey, so another spelling of the same path finds the same calls.
  const auto found = shared->calls.find(core::PathKey(path));
  return found == shared->calls.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<playback::DecodeMode> DecodeScript::modes(const std::filesystem::path& path) const {
  std::lock_guard lock(shared->mutex);
  const auto found = shared->calls.find(core::PathKey(path));
  return found == shared->calls.end() ? std::vector<playback::DecodeMode>{} : found->second;
}

}  // namespace playback_test
