#pragma once
// An application state for the sample-source list's and the stars dialog's
// tests: the search tests' state (browser on the sample tree, the playback
// rig, the analytics recorder, a temporary home) plus the folder seam of the
// source detection pointed into that home, the real StarStore of the home's
// configuration folder, and the list opened the way the pads screen opens
// it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/handlers/modals/search_fixture.hpp"
#include "app/handlers/modals/source_selection.hpp"
#include "app/modals/source_selection.hpp"
#include "platform/folders.hpp"
#include "stars/store.hpp"

namespace source_selection_test {

namespace stdfs = std::filesystem;

class SourceListTest : public search_test::SearchAppTest {
 public:
  SourceListTest() { stdfs::create_directories(env_.root); }

  // The list for `channel` over the pads screen, as Enter on an empty pad
  // opens it.
  void open_list(std::uint8_t channel) {
    state().services.mixer.selected_channel = channel;
    state().location.replace(app::Route::Pads{channel, app::PadView::Root});
    app::modals::source_selection::open_source_selection_modal(state(), state().services.stars.stars().size(), channel,
                                                               env_);
    state().location.navigate(app::Route::modal(app::ModalRoute::SourceSelection));
  }

  app::handlers::KeyDisposition list_key(const term::KeyEvent& key) {
    return app::handlers::modals::source_selection(key, state(), env_);
  }

  // Writes the stars file of the configuration folder and loads it into
  // the state, as start-up does.
  void write_stars(const std::vector<stdfs::path>& paths) {
    const stdfs::path file = *platform::config_dir() / stars::store::kStarsFileName;
    stdfs::create_directories(file.parent_path());
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ",\"" : "\"") + paths[i].string() + "\"";
    std::ofstream(file) << text << "]";
    state().services.stars = stars::store::StarStore::load();
  }

  std::vector<std::string> event_lines() {
    std::vector<std::string> out;
    for (const auto& event : analytics_.take_tracks()) {
      nlohmann::json props = nlohmann::json::object();
      for (const auto& [key, value] : event.properties()) {
        if (key != "user_id") props[key] = value;
      }
      out.push_back(std::string(event.name()) + " " + props.dump());
    }
    return out;
  }

  stdfs::path home() const { return home_.path(); }
  const stdfs::path& samples() const { return root_; }
  stdfs::path recordings() const { return *platform::music_dir() / "recordings"; }

  app::modals::source_selection::SourceFolderEnv env_{home_.path(), home_.path() / "root"};
};

}  // namespace source_selection_test
