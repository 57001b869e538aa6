/*
 * Assembles an app::AppState from real services with substitutes at the edges: a player that fails
 * to open, a fake clock and an empty list of inputs, each replaceable through AppStateOptions. The
 * constructor settles clock, folder and playback first, because the state takes them over when it
 * is built, and adds the recording service last. Named fixtures are functions in a table that
 * change such a state afterwards; apply_fixture() finds them by name.
 */
#include "support/app_state_fixture.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "loops/state.hpp"
#include "playback/decoded_cache.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"
#include "source_selection/state.hpp"
#include "stars/store.hpp"
#include "support/null_input.hpp"
#include "support/perform_fx_values.hpp"

namespace test_support {
namespace {

// The names are views of string literals, so those returned by fixture_names() stay valid for the
// whole run.
struct NamedFixture {
  std::string_view name;
  std::function<void(app::AppState&)> apply;
};

// Three bindings in bank A of the active "default" profile, keys "b", "a"
// and "A" (shown as A, A, B), with Stutter waiting 22,050 frames, Dub Echo
// sounding at half level and Soft Duck ending at 0.005.
void show_perform_fixture(app::AppState& state) {
  using perform_fx::FxEngagement;
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  // Replaces the whole list of profiles, so any that came with the settings are gone;
  // active_profile_id below must match the id given here.
  config.profiles = {perform_fx::PerformFxProfile{
      .id = "default",
      .name = "Default",
      .bank_a = {fx_binding("b", "soft_duck", FxEngagement::AlwaysToggle),
                 fx_binding("a", "dub_echo", FxEngagement::Intelligent),
                 fx_binding("A", "stutter", FxEngagement::AlwaysHold)},
      .bank_b = {},
      .custom_presets = {}}};
  config.active_profile_id = "default";
  config.active_bank = perform_fx::FxBank::A;
  // The interface has a bank flag of its own, set here to agree with active_bank.
  state.ui.fx_bank_b = false;
  state.ui.fx_status = perform_fx::FxStatus{
      .active = {{"dub_echo", 0.5f, 0}, {"soft_duck", 0.005f, 2}},
      .pending = {{"stutter", 22050}},
  };
}

// "bounce": three stopped loops in a chain of scenes from the selected
// scene 2, every scene handing over to the next.
void bounce_fixture(app::AppState& state) {
  auto& slots = state.services.loops.slots();
  const std::array<std::uint64_t, 3> lengths{88'200, 44'100, 3'307'500};
  // Ten scenes, of which the loop below fills three: slot 0 goes to scene 2, slot 1 to scene 3 and
  // slot 2 to scene 4. The others keep an empty loop mask, which is what makes scene 5 the end of
  // the chain.
  std::vector<scenes::SavedScene> saved(10);
  for (std::size_t slot = 0; slot < lengths.size(); ++slot) {
    slots[slot].state = loops::LoopState::Stopped{loops::share_events({}), lengths[slot]};
    saved[slot + 2].loop_mask[slot] = true;
  }
  saved[2].repeats = 2;
  state.services.scenes.restore_from_saved(saved);
  state.ui.selected_scene = 2;
}

// Built on first use and kept. The order here is the order of fixture_names(). "empty" does
// nothing, so it shows the default picture only on a fresh state and does not clear one that
// another fixture has changed.
const std::array<NamedFixture, 3>& named_fixtures() {
  static const std::array<NamedFixture, 3> fixtures{{
      {"empty", [](app::AppState&) {}},
      {"perform", show_perform_fixture},
      {"bounce", bounce_fixture},
  }};
  return fixtures;
}

// The process id keeps test programs running at the same time apart, and the atomic counter keeps
// fixtures within one process apart. Throws if the folder cannot be created.
std::filesystem::path fresh_folder() {
  static std::atomic<int> counter{0};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("velko-app-state-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

std::unique_ptr<playback::PlaybackService> deviceless_playback() {
  playback::PlaybackDependencies deps;
  // A fixed answer instead of the machine's real processor count.
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = playback::shipping_decode_function();
  deps.make_player = [] {
    return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("no output device in tests"));
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = playback::default_cache_budget();
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

AppStateFixture::AppStateFixture(AppStateOptions options) {
  std::shared_ptr<const core::Clock> clock = std::move(options.clock);
  if (!clock) {
    // fake_clock_ and clock share one object, so the clock a test reaches through fake_clock() is
    // the one the state reads.
    fake_clock_ = std::make_shared<FakeClock>();
    clock = fake_clock_;
  }
  if (options.browser_folder) {
    browser_folder_ = *options.browser_folder;
  } else {
    browser_folder_ = fresh_folder();
    // Marks the folder for removal in the destructor; a folder given by the caller is left alone.
    owns_folder_ = true;
  }
  auto navigator = fs::FsNavigator::open(browser_folder_);
  if (!navigator) throw std::runtime_error("fixture browser folder: " + navigator.error().full_message());
  auto playback = options.make_playback ? options.make_playback() : deviceless_playback();
  // A stars file that is never there: the fixture starts without stars.
  auto stars = stars::store::StarStore::load_from(browser_folder_ / ".fixture-stars.json", std::nullopt);
  // The interface state's first instant comes from the same clock that the state keeps.
  const auto start = clock->now();
  state_ = std::make_unique<app::AppState>(app::AppUiState::initial(std::move(options.settings), start),
                                           app::AppServices(std::move(*navigator), std::move(playback), std::move(stars)),
                                           std::move(clock));
  state_->services.recording.emplace(source_selection::state::recordings_dir(),
                                     options.input_devices ? std::move(*options.input_devices)
                                                           : NullInputs::create({}).devices());
}

AppStateFixture::~AppStateFixture() {
  // The state goes first, while the folder its file browser was opened on still exists. Left to
  // member destruction, it would go only after the folder had been removed.
  state_.reset();
  if (owns_folder_) {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do; a folder that cannot be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(browser_folder_, ignored);
  }
}

std::vector<std::string_view> fixture_names() {
  std::vector<std::string_view> names;
  for (const NamedFixture& fixture : named_fixtures()) names.push_back(fixture.name);
  return names;
}

// Names must match exactly; an unknown one leaves the state untouched.
bool apply_fixture(std::string_view name, app::AppState& state) {
  for (const NamedFixture& fixture : named_fixtures()) {
    if (fixture.name == name) {
      fixture.apply(state);
      return true;
    }
  }
  return false;
}

}  // namespace test_support
