// The service assembly with counting factories, a fake player, a temporary
// HOME with a real library.db, and log capture.
#include "app/assembly.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/playback_rig.hpp"
#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "library/db.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "playback/stem_side.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using logging::Level;

// Counts what the assembly opens and starts; each factory uses the real
// thing unless the test replaces it.
struct CountingDeps {
  // The counters go up before the real or replaced function is called, so a refused opening counts
  // too.
  int navigators = 0;
  int libraries = 0;
  int settings = 0;
  int playbacks = 0;
  int stars = 0;
  // Keeps what the playback factory was handed: null if the library did not open or the factory
  // was never called.
  std::shared_ptr<const library::LibraryHandle> handle_given;
  app_test::PlaybackRig rig;
  // Refusing by default keeps the library out of tests that are not about it; those that need one
  // put library::db::open here.
  std::function<core::Result<library::sqlite::Connection>()> open_library = [] {
    return core::Result<library::sqlite::Connection>(core::fail("library refused by the test"));
  };
  std::function<core::Result<fs::FsNavigator>(const stdfs::path&)> open_navigator = fs::FsNavigator::open;
  // Holds this object's address, so a copy would still use the first object's rig. The rig is read
  // at the call, which lets a test change with_player after construction.
  std::function<std::unique_ptr<playback::PlaybackService>()> make_playback = [this] { return rig.make(); };

  // The functions handed out refer back to this object, so it must live until the assembly has
  // returned. They look up open_library and the others when called, so a replacement made after
  // deps() still takes effect.
  app::init::AssemblyDependencies deps() {
    app::init::AssemblyDependencies d;
    d.open_navigator = [this](const stdfs::path& folder) {
      ++navigators;
      return open_navigator(folder);
    };
    d.open_library = [this] {
      ++libraries;
      return open_library();
    };
    d.load_settings = [this] {
      ++settings;
      return settings::SettingsConfig{};
    };
    // The device name and host choice from the settings are ignored; only the library handle is
    // recorded.
    d.make_playback = [this](std::shared_ptr<const library::LibraryHandle> handle, std::optional<std::string>,
                             settings::AudioHostChoice) {
      ++playbacks;
      handle_given = std::move(handle);
      return make_playback();
    };
    d.load_stars = [this] {
      ++stars;
      // The real loader is used, reading from the temporary HOME.
      return stars::store::StarStore::load();
    };
    return d;
  }
};

class AssemblyTest : public ::testing::Test {
 protected:
  // Declared before folder_, whose initializer uses its path; members are built in the order they
  // are declared.
  test_support::TempHome home_;
  stdfs::path folder_ = home_.path() / "samples";
  void SetUp() override { stdfs::create_directories(folder_); }
};

// The navigator comes first, and its error ends the assembly before a library, settings, playback
// or stars are touched.
TEST_F(AssemblyTest, AFolderThatCannotBeListedOpensAndStartsNothing) {
  CountingDeps counting;
  counting.open_navigator = [](const stdfs::path&) {
    return core::Result<fs::FsNavigator>(core::fail(core::Error::from_errno("read_dir(/refused)", EACCES)));
  };

  auto services = app::init::create_services_from_saved(state::SessionState{}, folder_, counting.deps());

  ASSERT_FALSE(services);
  EXPECT_TRUE(services.error().has_os_errno(EACCES)) << "the navigator's error comes back unchanged";
  EXPECT_EQ(counting.navigators, 1);
  EXPECT_EQ(counting.libraries, 0);
  EXPECT_EQ(counting.settings, 0);
  EXPECT_EQ(counting.playbacks, 0);
  EXPECT_EQ(counting.stars, 0);
}

TEST_F(AssemblyTest, PadsMixerAndPerFileSettingsComeFromTheSession) {
  // Four bytes are enough: a pad is judged missing by whether its file exists, and nothing is
  // decoded here. gone.wav is never created.
  test_support::write_file(folder_ / "kick.wav", "RIFF");
  state::SessionState session;
  session.drum_pads = {{folder_ / "kick.wav", "kick.wav"}, {folder_ / "gone.wav", "gone.wav"}};
  session.channel_gains = {0.5f, 0.25f, 2.0f};  // three: the rest keep 1.0
  session.channel_pans = std::vector<float>(12, -0.5f);  // twelve: the last two ignored
  // Entry 0 has no source, and entry 1 makes channel 3 duck channel 1. The lists for ducking,
  // mutes and names are shorter than the ten channels on purpose.
  session.channel_duck_sources = {std::nullopt, std::uint8_t{3}};
  session.channel_mutes = {true};
  session.channel_names = {std::nullopt, std::string("Bass")};
  session.sample_type_overrides = {{folder_ / "kick.wav", "SNARE"}};
  session.loop_mode_overrides = {{folder_ / "loop.wav", true}};
  // A loop source and a loop length are saved so that the checks at the end can tell loops left
  // alone from loops that had nothing to restore.
  session.session_loop_source = 2;
  session.loops[2].duration_samples = 44100;

  CountingDeps counting;
  app::init::AssemblyDependencies deps = counting.deps();
  // The test keeps its own pointer to the clock so that it can compare addresses later.
  const auto clock = std::make_shared<test_support::FakeClock>();
  deps.clock = clock;
  auto services = app::init::create_services_from_saved(session, folder_, deps);
  ASSERT_TRUE(services) << services.error().full_message();

  EXPECT_EQ(services->navigator.current_dir(), folder_);
  EXPECT_FALSE(services->drum_pads.pad(0).missing);
  EXPECT_TRUE(services->drum_pads.pad(1).missing);
  const mixer::MixerState& mixer = services->mixer;
  EXPECT_EQ(mixer.channels[0].gain, 0.5f);
  EXPECT_EQ(mixer.channels[2].gain, 2.0f);
  // The session gives gains for channels 0 to 2, so 3 to 9 must show the default.
  for (std::size_t ch = 3; ch < 10; ++ch) EXPECT_EQ(mixer.channels[ch].gain, 1.0f) << ch;
  for (const mixer::ChannelMix& channel : mixer.channels) EXPECT_EQ(channel.pan, -0.5f);
  EXPECT_EQ(mixer.channels[1].duck_source, std::optional<std::size_t>(3));
  // The session sets neither value, so these are the mixer's own defaults.
  EXPECT_EQ(mixer.channels[5].duck_amount, 1.5f);
  EXPECT_EQ(mixer.channels[5].lpf, 20000.0f);
  EXPECT_TRUE(mixer.mutes[0]);
  // Only channel 0 has a saved mute; a channel past the end of the list is not muted.
  EXPECT_FALSE(mixer.mutes[1]);
  EXPECT_EQ(mixer.names[1], "Bass");
  EXPECT_EQ(mixer.selected_channel, 0u);
  EXPECT_EQ(services->sample_types.get(folder_ / "kick.wav"), types::SampleType::Snare);
  // loop.wav does not exist on disk, yet its saved loop mode is kept: overrides are restored
  // without looking for the file.
  EXPECT_EQ(services->sample_types.get_loop_mode(folder_ / "loop.wav"), true);
  // Loops and scenes wait for the loop-scheduler: the assembly leaves them
  // empty, unconnected, on the clock it is given.
  EXPECT_FALSE(services->loops.master_slot());
  EXPECT_TRUE(services->loops.slots()[2].state.is<loops::LoopState::Empty>());
  EXPECT_FALSE(services->loops.bridge().is_connected());
  // Compares addresses, so an equal but separate clock would fail.
  EXPECT_EQ(&services->loops.clock(), clock.get());
  EXPECT_FALSE(services->loop_trigger_rx);
  EXPECT_EQ(counting.settings, 1);
  EXPECT_EQ(counting.stars, 1);
}

TEST_F(AssemblyTest, WithoutTheLibraryTheProgramRunsWithoutOne) {
  logging::CaptureSink log;
  CountingDeps counting;
  auto services = app::init::create_services_from_saved(state::SessionState{}, folder_, counting.deps());
  ASSERT_TRUE(services);
  EXPECT_FALSE(services->library);
  EXPECT_FALSE(counting.handle_given) << "the playback service gets no library handle";
  // The refusal's own text ends the warning, which ties the message to the error that open_library
  // returned.
  EXPECT_TRUE(log.has(Level::Warn, "Failed to initialize audio library, ML caching disabled: library refused by the test"));
  EXPECT_FALSE(log.has_containing(Level::Info, "Audio metadata library initialized"));
}

TEST_F(AssemblyTest, AnUnopenableLibraryFileIsAWarningAndTheRestIsBuilt) {
  // A folder where library.db should be: SQLite cannot open it.
  stdfs::create_directories(*platform::config_dir() / "library.db");
  logging::CaptureSink log;
  CountingDeps counting;
  // The real opening function runs here, on the config folder of the temporary HOME, where the
  // folder made above is in its way.
  counting.open_library = [] { return library::db::open(); };

  auto services = app::init::create_services_from_saved(state::SessionState{}, folder_, counting.deps());

  ASSERT_TRUE(services);
  EXPECT_FALSE(services->library);
  EXPECT_TRUE(log.has_containing(Level::Warn, "Failed to initialize audio library, ML caching disabled: "));
  // Playback and stars are still created once each after the library has failed.
  EXPECT_EQ(counting.playbacks, 1);
  EXPECT_EQ(counting.stars, 1);
}

TEST_F(AssemblyTest, TheLibraryStartsAndItsThreadIsToldToStopWhenTheServicesGo) {
  // The log and the counting object stand outside the block below, so they outlive the services
  // and can be read after those are gone.
  logging::CaptureSink log;
  CountingDeps counting;
  counting.open_library = [] { return library::db::open(); };
  {
    auto services = app::init::create_services_from_saved(state::SessionState{}, folder_, counting.deps());
    ASSERT_TRUE(services);
    EXPECT_TRUE(services->library);
    EXPECT_TRUE(counting.handle_given) << "the playback service gets a handle on the library";
    EXPECT_TRUE(stdfs::exists(*platform::config_dir() / "library.db"));
    EXPECT_TRUE(log.has(Level::Info, "Audio metadata library initialized"));
    // Without this check, a library that stopped straight after its start would also satisfy the
    // one after the block.
    EXPECT_FALSE(log.has(Level::Info, "Library service shutting down"));
  }
  // There is no wait, so the message must be logged by the time the services are destroyed. The
  // test still holds handle_given here, which shows that a remaining handle does not keep the
  // library running.
  EXPECT_TRUE(log.has(Level::Info, "Library service shutting down"));
}

// Three cases: the rig's fake player, a real OutputPlayer on a null backend, and no player. Just
// the second has effect channels.
TEST_F(AssemblyTest, OnlyTheRealOutputPlayerGivesPerformanceEffectChannels) {
  CountingDeps with_fake;
  auto faked = app::init::create_services_from_saved(state::SessionState{}, folder_, with_fake.deps());
  ASSERT_TRUE(faked);
  EXPECT_FALSE(faked->fx_command_tx);
  EXPECT_FALSE(faked->fx_status_rx);
  EXPECT_EQ(app::init::manager_sample_rate(*faked->playback), 48000u);  // the fake player's rate

  CountingDeps with_device;
  auto system = audio::engine::NullAudioSystem::create();
  // The system is captured by value here and again in make_player, so the shared pointer stays
  // valid for as long as the functions do.
  with_device.make_playback = [system] {
    playback::PlaybackDependencies deps;
    deps.online_processors = [] { return std::optional<long>(2); };
    // The test needs a player but no sound, so decoding always fails and the stem side is the
    // unavailable one.
    deps.decode = [](const stdfs::path&, std::size_t, const library::LibraryHandle*, playback::DecodeMode,
                    std::stop_token) {
      return core::Result<audio::decode::DecodedAudio>(core::fail("not decoded in this test"));
    };
    deps.make_player = [system]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
      auto made = audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
      // The error is wrapped anew because the two results hold different pointer types; on success
      // the pointer is converted to the base class for the same reason.
      if (!made) return std::unexpected(made.error());
      return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
    };
    deps.make_stems = playback::unavailable_stem_side;
    return std::make_unique<playback::PlaybackService>(std::move(deps));
  };
  auto real = app::init::create_services_from_saved(state::SessionState{}, folder_, with_device.deps());
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->fx_command_tx);
  EXPECT_TRUE(real->fx_status_rx);

  CountingDeps without_player;
  without_player.rig.with_player = false;
  auto silent = app::init::create_services_from_saved(state::SessionState{}, folder_, without_player.deps());
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->fx_command_tx);
  // With no player to ask, the rate falls back to 44100 rather than the fake player's 48000.
  EXPECT_EQ(app::init::manager_sample_rate(*silent->playback), 44100u);
}

TEST_F(AssemblyTest, StarsComeFromBookmarksWhenStarsJsonIsMissing) {
  const stdfs::path config = *platform::config_dir();
  // Must be written before the services are created, because the stars are loaded during the
  // assembly. The two paths name no real files, and both are still kept.
  test_support::write_file(config / "bookmarks.json", R"(["/a.wav","/b.wav"])");
  CountingDeps counting;
  auto services = app::init::create_services_from_saved(state::SessionState{}, folder_, counting.deps());
  ASSERT_TRUE(services);
  EXPECT_EQ(services->stars.stars(), (std::vector<stdfs::path>{"/a.wav", "/b.wav"}));
  // The store is tied to stars.json even though its content came from bookmarks.json.
  EXPECT_EQ(services->stars.file_path(), config / "stars.json");
}

TEST(check_missing_samples, OneNameOrTheCountForTwoSeconds) {
  struct Case {
    std::size_t missing;
    std::optional<std::string> expected;
  };
  const Case cases[] = {{0, std::nullopt}, {1, "Missing sample: gone0.wav"}, {3, "3 samples missing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // A fresh rig and state for each case keep one case's notification and clock from reaching the
    // next.
    app_test::PlaybackRig rig;
    test_support::AppStateFixture fixture(rig.fixture_options());
    app::AppState& state = fixture.state();
    // Pads past c.missing stay empty, and an empty pad is not reported as missing: with three
    // filled of ten the text says 3.
    std::array<state::SavedPad, 10> saved{};
    for (std::size_t i = 0; i < c.missing; ++i) {
      saved[i] = {fixture.browser_folder() / ("gone" + std::to_string(i) + ".wav"), "gone" + std::to_string(i) + ".wav"};
    }
    // The pads are replaced directly, and their files were never created, so the filled ones are
    // all missing.
    state.services.drum_pads = drum_pads::DrumPads::from_saved(saved);

    app::init::check_missing_samples(state.ui, state.services, state.now());
    ASSERT_EQ(state.ui.notification.has_value(), c.expected.has_value());
    if (!c.expected) continue;
    EXPECT_EQ(state.ui.notification->text, *c.expected);

    // The notice must last through 1999 ms and be gone at 2000 ms, which fixes both the length and
    // the exact edge. The clock alone does not remove it; on_tick does, so a tick follows each
    // advance.
    fixture.fake_clock()->advance(1999ms);
    state.on_tick();
    EXPECT_TRUE(state.ui.notification);
    fixture.fake_clock()->advance(1ms);
    state.on_tick();
    EXPECT_FALSE(state.ui.notification);
  }
}

}  // namespace
