#pragma once
// The messages between the main thread and the master-bus effects on the
// audio side, and the channels that carry them:
// - FxCommand, main thread → bus: start an effect, end the effect of one
//   preset, or end every effect. Unbounded, so sending never blocks.
// - FxStatusRecord, bus → main thread: what runs and what waits, about ten
//   times a second. At most kFxStatusCapacity wait; a status offered to a
//   full channel is not sent. The interface tick turns the newest into an
//   FxStatus for drawing.
// - FxIncident, bus → main thread: an effect removed for non-finite output,
//   or a trigger dropped because the pending list was full; the interface
//   tick logs them. At most kFxIncidentCapacity wait; more are dropped.
// The output player creates the channels with its master bus and hands out
// clones of the main-thread ends; the bus keeps the audio-side ends, which
// never lock or allocate to take a command or offer a report.
//
// Everything that crosses to the render thread is fixed-size and trivially
// destructible: taking a command there, or dropping one, frees nothing. A
// preset id travels inline (PresetId, at most 63 bytes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "audio/engine/realtime_channel.hpp"

namespace perform_fx {

// A preset id held inline, compared byte for byte.
class PresetId {
 public:
  static constexpr std::size_t kMaxLength = 63;

  constexpr PresetId() = default;
  // From a literal of at most 63 bytes (checked when compiling).
  template <std::size_t N>
  consteval PresetId(const char (&text)[N]) {  // NOLINT(google-explicit-constructor): literals read as ids
    static_assert(N - 1 <= kMaxLength, "preset id longer than 63 bytes");
    for (std::size_t i = 0; i + 1 < N; ++i) bytes_[i] = text[i];
    length_ = static_cast<std::uint8_t>(N - 1);
  }
  // None when `id` is longer than 63 bytes.
  static std::optional<PresetId> from(std::string_view id) noexcept {
    if (id.size() > kMaxLength) return std::nullopt;
    PresetId out;
    std::memcpy(out.bytes_.data(), id.data(), id.size());
    out.length_ = static_cast<std::uint8_t>(id.size());
    return out;
  }

  constexpr std::string_view view() const noexcept { return {bytes_.data(), length_}; }
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const PresetId& a, const PresetId& b) noexcept { return a.view() == b.view(); }
  friend constexpr bool operator==(const PresetId& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::array<char, kMaxLength + 1> bytes_{};
  std::uint8_t length_ = 0;
};

// Starts the effect of a preset.
struct FxTrigger {
  // Frames from the moment the bus takes the command; none starts at once.
  std::optional<std::uint64_t> start_delay{};
  PresetId preset_id{};                // a built-in preset, or a "custom_" preset
  std::uint64_t division_samples = 0;  // the division's length, interleaved stereo samples
  std::uint64_t capture_samples = 0;   // the larger of one beat and one division, interleaved stereo samples
  std::uint32_t attack_ms = 0;
  std::uint32_t release_ms = 0;

  friend bool operator==(const FxTrigger&, const FxTrigger&) = default;
};

// Ends the running (or pending) effect of a preset.
struct FxRelease {
  PresetId preset_id{};

  friend bool operator==(const FxRelease&, const FxRelease&) = default;
};

// Ends every effect.
struct FxKillAll {
  friend bool operator==(const FxKillAll&, const FxKillAll&) = default;
};

using FxCommand = std::variant<FxTrigger, FxRelease, FxKillAll>;
static_assert(std::is_trivially_destructible_v<FxCommand> && std::is_trivially_copyable_v<FxCommand>);

// "Trigger preset=ID delay=N|none division_samples=D capture_samples=C
// attack_ms=A release_ms=R", "Release preset=ID" or "KillAll".
std::string describe(const FxCommand& command);

// ---- What the bus reports, as it crosses the channel ----

inline constexpr std::size_t kMaxRunningEffects = 2;
inline constexpr std::size_t kMaxPendingTriggers = 64;

struct ActiveFxRecord {
  PresetId preset_id{};
  float level = 0.0f;
  std::uint8_t release_state = 0;
};

struct PendingFxRecord {
  PresetId preset_id{};
  std::uint64_t frames_until_start = 0;
};

struct FxStatusRecord {
  std::uint64_t clock = 0;  // the bus clock (frames) when the status was made
  std::array<ActiveFxRecord, kMaxRunningEffects> active{};
  std::uint8_t active_count = 0;
  std::array<PendingFxRecord, kMaxPendingTriggers> pending{};
  std::uint8_t pending_count = 0;
};
static_assert(std::is_trivially_destructible_v<FxStatusRecord> && std::is_trivially_copyable_v<FxStatusRecord>);

struct FxIncident {
  enum class Kind : std::uint8_t { NonFiniteOutput, PendingListFull };
  Kind kind = Kind::NonFiniteOutput;
  PresetId preset_id{};
};
static_assert(std::is_trivially_destructible_v<FxIncident>);

// ---- The status as the main thread keeps and draws it ----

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

// The record as lists (main thread: allocates).
FxStatus to_status(const FxStatusRecord& record);

inline constexpr std::size_t kFxStatusCapacity = 4;
inline constexpr std::size_t kFxIncidentCapacity = 16;
// Commands queued before the channel has to grow (on the main thread).
inline constexpr std::size_t kFxCommandReserve = 64;

using FxCommandSender = audio::engine::RealtimeSender<FxCommand>;      // main thread
using FxCommandReceiver = audio::engine::RealtimeReceiver<FxCommand>;  // audio thread

// The bus's two report channels, audio side: both offered with try_send.
struct FxReportSender {
  audio::engine::RealtimeSender<FxStatusRecord> statuses;
  audio::engine::RealtimeSender<FxIncident> incidents;
};

// The main-thread ends of the report channels.
struct FxReportReceiver {
  audio::engine::RealtimeReceiver<FxStatusRecord> statuses;
  audio::engine::RealtimeReceiver<FxIncident> incidents;
};

using FxStatusSender = FxReportSender;      // audio thread
using FxStatusReceiver = FxReportReceiver;  // main thread

struct FxChannels {
  FxCommandSender command_sender;
  FxCommandReceiver command_receiver;
  FxStatusSender status_sender;
  FxStatusReceiver status_receiver;
};

// The command channel (unbounded), the status channel (kFxStatusCapacity)
// and the incident channel (kFxIncidentCapacity).
FxChannels make_fx_channels();

}  // namespace perform_fx
