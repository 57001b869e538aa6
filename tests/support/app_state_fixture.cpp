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

namespace test_support {
namespace {

struct NamedFixture {
  std::string_view name;
  std::function<void(app::AppState&)> apply;
};

const std::array<NamedFixture, 1>& named_fixtures() {
  static const std::array<NamedFixture, 1> fixtures{{
      {"empty", [](app::AppState&) {}},
  }};
  return fixtures;
}

std::filesystem::path fresh_folder() {
  static std::atomic<int> counter{0};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("velko-app-state-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

AppStateFixture::AppStateFixture(AppStateOptions options) {
  std::shared_ptr<const core::Clock> clock = std::move(options.clock);
  if (!clock) {
    fake_clock_ = std::make_shared<FakeClock>();
    clock = fake_clock_;
  }
  if (options.browser_folder) {
    browser_folder_ = *options.browser_folder;
  } else {
    browser_folder_ = fresh_folder();
    owns_folder_ = true;
  }
  auto navigator = fs::FsNavigator::open(browser_folder_);
  if (!navigator) throw std::runtime_error("fixture browser folder: " + navigator.error().full_message());
  const auto start = clock->now();
  state_ = std::make_unique<app::AppState>(app::AppUiState::initial(std::move(options.settings), start),
                                           app::AppServices(std::move(*navigator)), std::move(clock));
}

AppStateFixture::~AppStateFixture() {
  state_.reset();
  if (owns_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(browser_folder_, ignored);
  }
}

std::vector<std::string_view> fixture_names() {
  std::vector<std::string_view> names;
  for (const NamedFixture& fixture : named_fixtures()) names.push_back(fixture.name);
  return names;
}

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
