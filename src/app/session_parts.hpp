#pragma once
// The parts of the services that a session fixes outright, in both
// directions: the mixer's channel strips and the per-file sample settings.
// The start-up assembly and the session apply build them from a
// SessionState; the session snapshot writes them back. Pure; main thread.

#include <filesystem>
#include <functional>

#include "core/error.hpp"
#include "fs/navigator.hpp"
#include "mixer/state.hpp"
#include "sample_type/state.hpp"
#include "state/persistence.hpp"

namespace app::session_parts {

// Lists a folder for a new file navigator (fs::FsNavigator::open in the
// program; tests refuse folders through it).
using NavigatorOpener = std::function<core::Result<fs::FsNavigator>(const std::filesystem::path&)>;
core::Result<fs::FsNavigator> open_navigator(const std::filesystem::path& folder);

// The mixer state of a session's channel lists: element i to channel i,
// missing elements at the default session's values, elements after the
// tenth ignored; selected channel 0, no peaks. Nothing is clamped.
mixer::MixerState mixer_from_session(const state::SessionState& session);

// Writes the mixer's 21 channel lists into `session`, ten elements each,
// values as they stand.
void write_mixer(const mixer::MixerState& mixer, state::SessionState& session);

// A new sample-type manager with the session's six per-file maps restored,
// in the session's order (types, loop modes, trims, chops, when-loop-ends,
// chop gates).
sample_type::SampleTypeManager sample_types_from_session(const state::SessionState& session);

// Writes the manager's six per-file maps into `session`.
void write_sample_types(const sample_type::SampleTypeManager& sample_types, state::SessionState& session);

}  // namespace app::session_parts
