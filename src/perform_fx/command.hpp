#pragma once
// The messages between the main thread and the master-bus effects on the
// audio side, and the two channels that carry them:
// - FxCommand, main thread → bus: start an effect, end the effect of one
//   preset, or end every effect. Unbounded, so sending never blocks.
// - FxStatus, bus → main thread: what runs and what waits, about ten times a
//   second. At most kFxStatusCapacity wait; a status offered to a full
//   channel is not sent.
// The output player creates both channels with its master bus and hands out
// clones of the main-thread ends (the command sender, the status receiver);
// the bus keeps the audio-side ends, which never lock or allocate to take a
// command or offer a status. Plain values, safe to move between threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/engine/realtime_channel.hpp"

namespace perform_fx {

// Starts the effect of a preset.
struct FxTrigger {
  // Frames from the moment the bus takes the command; none starts at once.
  std::optional<std::uint64_t> start_delay;
  std::string preset_id;               // a built-in preset, or a "custom_" preset
  std::uint64_t division_samples = 0;  // the division's length, interleaved stereo samples
  std::uint64_t capture_samples = 0;   // the larger of one beat and one division, interleaved stereo samples
  std::uint32_t attack_ms = 0;
  std::uint32_t release_ms = 0;

  friend bool operator==(const FxTrigger&, const FxTrigger&) = default;
};

// Ends the running (or pending) effect of a preset.
struct FxRelease {
  std::string preset_id;

  friend bool operator==(const FxRelease&, const FxRelease&) = default;
};

// Ends every effect.
struct FxKillAll {
  friend bool operator==(const FxKillAll&, const FxKillAll&) = default;
};

using FxCommand = std::variant<FxTrigger, FxRelease, FxKillAll>;

// One running effect as the bus reports it.
struct ActiveFxStatus {
  std::string preset_id;           // exactly as in the trigger
  float level = 0.0f;              // envelope gain at the end of the last block, 0 to 1
  std::uint8_t release_state = 0;  // 0 running, 1 released by FxRelease, 2 ended by FxKillAll

  friend bool operator==(const ActiveFxStatus&, const ActiveFxStatus&) = default;
};

// One trigger waiting for its quantized start.
struct PendingFxStatus {
  std::string preset_id;
  std::uint64_t frames_until_start = 0;  // 0 when already due

  friend bool operator==(const PendingFxStatus&, const PendingFxStatus&) = default;
};

struct FxStatus {
  std::vector<ActiveFxStatus> active;  // in the bus's order of running effects
  std::vector<PendingFxStatus> pending;

  friend bool operator==(const FxStatus&, const FxStatus&) = default;
};

inline constexpr std::size_t kFxStatusCapacity = 4;
// Commands queued before the channel has to grow (on the main thread).
inline constexpr std::size_t kFxCommandReserve = 64;

using FxCommandSender = audio::engine::RealtimeSender<FxCommand>;      // main thread
using FxCommandReceiver = audio::engine::RealtimeReceiver<FxCommand>;  // audio thread
using FxStatusSender = audio::engine::RealtimeSender<FxStatus>;        // audio thread: try_send
using FxStatusReceiver = audio::engine::RealtimeReceiver<FxStatus>;    // main thread

struct FxChannels {
  FxCommandSender command_sender;
  FxCommandReceiver command_receiver;
  FxStatusSender status_sender;
  FxStatusReceiver status_receiver;
};

// The command channel (unbounded) and the status channel (kFxStatusCapacity).
FxChannels make_fx_channels();

}  // namespace perform_fx
