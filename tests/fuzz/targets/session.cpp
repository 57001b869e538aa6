// The session reader (state.json) and its writer: any text is read or
// refused, and what is read writes back to a text that reads the same.
#include <cstdint>

#include "round_trip.hpp"
#include "state/persistence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  fuzz::check_round_trip(
      std::string_view(reinterpret_cast<const char*>(data), size),
      [](std::string_view text) { return state::session_state_from_json(text); },
      [](const state::SessionState& session) { return state::session_state_to_json(session); });
  return 0;
}
