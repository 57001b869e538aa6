/*
 * Checks how a route turns into path text, when two routes count as equal, and how a Location
 * moves from one route to another. The first tests treat routes as plain values and run through
 * tables, with SCOPED_TRACE naming the failing row. The later ones drive a Location through
 * navigate, replace and back and read the outcome from its current route and history. Where
 * logging matters, a CaptureSink is created before the Location moves, so its records show which
 * calls were logged and which stayed silent.
 */
#include "app/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/capture.hpp"

namespace {

using app::ModalRoute;
using app::PadView;
using app::Route;
using app::SlotView;

TEST(app_router, EveryRouteHasItsPath) {
  struct Case {
    Route route;
    std::string_view path;
  };
  // A root view adds no suffix, while the other views add one after the index. The trim route
  // appends the file's path whole, so the absolute "/samples/kick.wav" gives a double slash after
  // "/trim".
  const std::vector<Case> cases = {
      {Route::Flatten{}, "/flatten"},
      {Route::Trim{"/samples/kick.wav"}, "/trim//samples/kick.wav"},
      {Route::Channel{3, false}, "/channel/3"},
      {Route::Channel{9, true}, "/channel/9/chop"},
      {Route::Pads{0, PadView::Root}, "/pads/0"},
      {Route::Pads{9, PadView::Chop}, "/pads/9/chop"},
      {Route::Pads{4, PadView::Browser}, "/pads/4/browser"},
      {Route::Pads{4, PadView::Details}, "/pads/4/details"},
      {Route::Loops{2, SlotView::Root}, "/loops/2"},
      {Route::Loops{2, SlotView::Editor}, "/loops/2/editor"},
      {Route::Loops{2, SlotView::Browser}, "/loops/2/browser"},
      {Route::Loops{2, SlotView::Details}, "/loops/2/details"},
      {Route::Scenes{7, SlotView::Root}, "/scenes/7"},
      {Route::Scenes{7, SlotView::Editor}, "/scenes/7/editor"},
      {Route::Scenes{7, SlotView::Browser}, "/scenes/7/browser"},
      {Route::Scenes{7, SlotView::Details}, "/scenes/7/details"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.route.path(), c.path);
    // Formatting a route with fmt must give the same text as path(), so the two cannot drift
    // apart.
    EXPECT_EQ(fmt::format("{}", c.route), c.path);
  }
}

TEST(app_router, ModalKindsAreOneByteInTheirOrder) {
  // The row number is the expected numeric value of the kind: Confirm is 0, Login is 1, and so on
  // to ProjectLoad at 21. A kind inserted or moved in the enum needs the same change here.
  const std::vector<std::pair<ModalRoute, std::string_view>> kinds = {
      {ModalRoute::Confirm, "/confirm"},
      {ModalRoute::Login, "/login"},
      {ModalRoute::Search, "/search"},
      {ModalRoute::Settings, "/settings"},
      {ModalRoute::Stars, "/stars"},
      {ModalRoute::Packs, "/packs"},
      {ModalRoute::SourceSelection, "/source-selection"},
      {ModalRoute::Quantize, "/quantize"},
      {ModalRoute::Help, "/help"},
      {ModalRoute::DemucsInstall, "/demucs-install"},
      {ModalRoute::AnalyzeAll, "/analyze-all"},
      {ModalRoute::Bounce, "/bounce"},
      {ModalRoute::Record, "/record"},
      {ModalRoute::SpliceBrowse, "/splice-browse"},
      {ModalRoute::Swap, "/swap"},
      {ModalRoute::CopyLoop, "/copy-loop"},
      {ModalRoute::CopyScene, "/copy-scene"},
      {ModalRoute::PackLicense, "/pack-license"},
      {ModalRoute::EditBindings, "/edit-bindings"},
      {ModalRoute::ProfilePicker, "/profile-picker"},
      {ModalRoute::ProjectSave, "/project-save"},
      {ModalRoute::ProjectLoad, "/project-load"},
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].second);
    EXPECT_EQ(static_cast<std::size_t>(kinds[i].first), i);
    EXPECT_EQ(Route::modal(kinds[i].first).path(), kinds[i].second);
  }
}

TEST(app_router, RoutesAreEqualFieldByFieldAndTrimPathsByComponents) {
  struct Case {
    std::string_view name;
    Route a;
    Route b;
    bool equal;
  };
  // Indexes and views are varied one at a time, so a comparison that ignores either fails a row.
  // Loops and Scenes with the same numbers must still differ by their variant.
  const std::vector<Case> cases = {
      {"same pad and view", Route::Pads{3, PadView::Chop}, Route::Pads{3, PadView::Chop}, true},
      {"another view", Route::Pads{3, PadView::Chop}, Route::Pads{3, PadView::Root}, false},
      {"another index", Route::Loops{1, SlotView::Root}, Route::Loops{2, SlotView::Root}, false},
      {"same numbers, another variant", Route::Loops{1, SlotView::Root}, Route::Scenes{1, SlotView::Root}, false},
      {"channel chop flag", Route::Channel{1, true}, Route::Channel{1, false}, false},
      {"modal kinds", Route::modal(ModalRoute::Help), Route::modal(ModalRoute::Search), false},
      {"doubled separators", Route::Trim{"/a//b/kick.wav"}, Route::Trim{"/a/b/kick.wav"}, true},
      {"trailing separator", Route::Trim{"/a/b/"}, Route::Trim{"/a/b"}, true},
      {"another file", Route::Trim{"/a/kick.wav"}, Route::Trim{"/a/snare.wav"}, false},
      {"flatten", Route::Flatten{}, Route::Flatten{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of == is compared with the flag, so one loop covers both the equal and the
    // unequal rows.
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(app_router, ATrimPathThatIsNotUtf8ShowsReplacementsAndComparesByComponents) {
  // The byte FF never occurs in valid UTF-8, so this file name cannot be shown as it is.
  const Route raw = Route::Trim{std::string("/s/bad\xFF.wav")};
  // EF BF BD is the UTF-8 form of U+FFFD: one bad byte becomes one replacement character.
  EXPECT_EQ(raw.path(), "/trim//s/bad\xEF\xBF\xBD.wav");
  EXPECT_EQ(raw, Route(Route::Trim{std::string("/s//bad\xFF.wav")}));
  // Two different undecodable bytes show alike but stay different routes.
  EXPECT_NE(raw, Route(Route::Trim{std::string("/s/bad\xFE.wav")}));
}

TEST(app_router, NavigateLogsAndKeepsTheWayBackOnlyForAnotherRoute) {
  logging::CaptureSink log;
  app::Location location;
  // A new Location starts on the root view of pad 0; the other history tests rely on this as their
  // last way back.
  EXPECT_EQ(location.current().path(), "/pads/0");
  // Navigating to the route already shown adds no history entry and logs nothing.
  location.navigate(Route::Pads{0, PadView::Root});
  EXPECT_TRUE(location.history().empty());
  EXPECT_TRUE(log.records().empty());

  location.navigate(Route::Pads{0, PadView::Chop});
  EXPECT_EQ(location.current().path(), "/pads/0/chop");
  ASSERT_EQ(location.history().size(), 1u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::Level::Info);
  EXPECT_EQ(records[0].target, "velko_sampler::app::router");
  EXPECT_EQ(records[0].message, "navigate: /pads/0 -> /pads/0/chop");
}

TEST(app_router, ReplaceKeepsTheHistoryAndLogsOnlyAChange) {
  logging::CaptureSink log;
  app::Location location;
  location.navigate(Route::modal(ModalRoute::Search));
  // Drops the record of the navigate above, so the next check sees only what replace logs.
  log.clear();
  location.replace(Route::modal(ModalRoute::Search));
  EXPECT_TRUE(log.records().empty());
  location.replace(Route::modal(ModalRoute::Stars));
  location.replace(Route::Trim{"/s/kick.wav"});
  // Two effective replacements have left the single entry that the navigate made.
  EXPECT_EQ(location.history().size(), 1u);
  EXPECT_TRUE(log.has(logging::Level::Info, "replace: /search -> /stars"));
  EXPECT_TRUE(log.has(logging::Level::Info, "replace: /stars -> /trim//s/kick.wav"));

  // One back returns to the route shown before the navigate.
  location.back();
  EXPECT_EQ(location.current().path(), "/pads/0");
  EXPECT_TRUE(log.has(logging::Level::Info, "back: /trim//s/kick.wav -> /pads/0"));
}

TEST(app_router, BackWithNoHistoryDoesNothing) {
  logging::CaptureSink log;
  app::Location location;
  // Moves off the starting route without making history, so a back() that fell back to "/pads/0"
  // would be noticed.
  location.replace(Route::Scenes{4, SlotView::Editor});
  log.clear();
  EXPECT_FALSE(location.can_go_back());
  location.back();
  EXPECT_EQ(location.current().path(), "/scenes/4/editor");
  EXPECT_TRUE(log.records().empty());
}

TEST(app_router, BackWalksTheHistoryMostRecentFirst) {
  app::Location location;
  location.navigate(Route::Loops{1, SlotView::Root});
  location.navigate(Route::Loops{1, SlotView::Editor});
  location.navigate(Route::modal(ModalRoute::Confirm));
  std::vector<std::string> seen;
  while (location.can_go_back()) {
    location.back();
    seen.push_back(location.current().path());
  }
  // The path is noted after each back(), so "/confirm", the route shown at the start of the walk,
  // is not in the list.
  EXPECT_EQ(seen, (std::vector<std::string>{"/loops/1/editor", "/loops/1", "/pads/0"}));
}

}  // namespace
