// Drawing the pack browser: the empty, loading and failed boxes, the rows,
// the details, the download look and the hints.

#include "packs/ui/pack_browser_overlay.hpp"

#include <gtest/gtest.h>

#include "tui/buffer.hpp"
#include "ui/support/screen.hpp"

namespace {

using packs::PackInfo;
using packs::download::DownloadProgress;
using packs::state::PackBrowserState;
using packs::state::PackEntry;

// Keeps the finished buffer so that several searches can run on one drawing. At 120 by 40 the long
// error and hint lines fit without being cut.
struct Drawn {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 120, 40});
  bool has(std::string_view text) const { return ui_test::has_text(buffer, text); }
  std::string screen() const { return ui_test::screen_text(buffer); }
};

// The tick picks the spinner's picture, so each test fixes it: 0 shows ⠋ and 4 shows ⠹.
Drawn draw(const PackBrowserState& browser, std::uint64_t tick = 0) {
  Drawn drawn;
  packs::ui::draw_pack_browser_overlay(drawn.buffer, drawn.buffer.area(), browser, tick);
  return drawn;
}

// Fills in only the directory and the name. Tests add the manifest fields they look for, and
// nothing is created on disk.
packs::Pack installed_pack(const std::string& name) {
  packs::Pack pack;
  pack.dir = "/packs/" + name;
  pack.manifest.name = name;
  return pack;
}

TEST(PackBrowserOverlay, EmptyBoxesSayWhyTheyAreEmpty) {
  // A default state has neither an index nor an error, which is what counts as loading. No key
  // hint is shown then.
  PackBrowserState loading;
  const Drawn waiting = draw(loading, 4);
  EXPECT_TRUE(waiting.has(" Factory Packs "));
  EXPECT_TRUE(waiting.has("  ⠹ Loading available packs...")) << waiting.screen();
  EXPECT_FALSE(waiting.has("[ESC]"));

  PackBrowserState failed;
  // The index is still not loaded here, so the error must be asked for before the loading state.
  // Otherwise the spinner would run on after a failed fetch.
  failed.index_error = "Failed to fetch packs index: HTTP 500 Internal Server Error";
  const Drawn shown = draw(failed, 4);
  EXPECT_TRUE(shown.has("  Could not load available packs: Failed to fetch packs index: HTTP 500 Internal Server Error"));
  EXPECT_FALSE(shown.has("Loading"));
  EXPECT_FALSE(shown.has("⠹"));

  PackBrowserState none;
  // Loaded with no entries is a result of its own and must not look like loading or failure.
  none.index_loaded = true;
  EXPECT_TRUE(draw(none).has("No factory packs found"));
}

TEST(PackBrowserOverlay, RowsShowMarksNamesAndSizes) {
  PackBrowserState browser;
  browser.index_loaded = true;
  // An entry holds what the index offers, an installed pack, or both. Sizes are whole units of
  // 1'048'576 bytes with the fraction dropped: 52'428'800 is exactly 50 of them, while 1'048'575
  // is one byte short of the first.
  browser.entries = {
      {PackInfo{.id = "big", .version = "2", .name = "Big", .size = 52'428'800u}, std::nullopt},
      {PackInfo{.id = "small", .version = "1", .name = "Small", .size = 1'048'575u}, std::nullopt},
      {std::nullopt, installed_pack("Mine")},
  };
  // Ticked rows are kept by index, so 1 means "Small". The highlight is separate and stays on row
  // 0, which is why "Big" has the arrow but an empty box.
  browser.selected = {1};
  const Drawn drawn = draw(browser);
  const std::string screen = drawn.screen();
  EXPECT_TRUE(drawn.has("▸ [ ] Big")) << screen;
  EXPECT_TRUE(drawn.has("50MB"));
  EXPECT_TRUE(drawn.has("  [X] Small"));
  EXPECT_TRUE(drawn.has("0MB"));
  EXPECT_TRUE(drawn.has("  [✓] Mine"));
  // The details follow the highlighted row, while the download prompt below counts the ticked
  // ones.
  EXPECT_TRUE(drawn.has("Size: 50MB"));
  EXPECT_TRUE(drawn.has("Version: 2"));
  EXPECT_TRUE(drawn.has("Press [ENTER] to download 1 selected pack"));
  EXPECT_TRUE(drawn.has("[ENTER] download selected"));

  // The size ends at the list's right edge: the list panel is 40 % of the
  // box's inside, less its border and a margin.
  const auto size_at = ui_test::find_text(drawn.buffer, "50MB");
  const auto row_at = ui_test::find_text(drawn.buffer, "▸ [ ] Big");
  ASSERT_TRUE(size_at && row_at);
  // Sharing a row shows that the size belongs to this entry and not to the details panel.
  EXPECT_EQ(size_at->y, row_at->y);
}

TEST(PackBrowserOverlay, HintsFollowTheHighlightedPackAndTheOrigin) {
  PackBrowserState browser;
  browser.index_loaded = true;
  packs::Pack with_license = installed_pack("Mine");
  // The pack is installed, which brings up the [U] hint, and has licence text, which brings up
  // [L].
  with_license.manifest.license = "Free";
  browser.entries = {{std::nullopt, with_license}};
  EXPECT_TRUE(draw(browser).has("[↑/↓] navigate  [ENTER] select pack  [U] uninstall  [L] license  [ESC] close"));
  // Nothing but the origin changes between the two drawings. Opened from the settings, there is no
  // pack to choose, so the [ENTER] hint goes.
  browser.from_settings = true;
  EXPECT_TRUE(draw(browser).has("[↑/↓] navigate  [U] uninstall  [L] license  [ESC] close"));
}

TEST(PackBrowserOverlay, InstalledDetailsShowTheManifest) {
  PackBrowserState browser;
  packs::Pack pack = installed_pack("Lofi");
  // Only the escape character is removed. The "[31m" after it is ordinary text and stays visible,
  // but without the escape it can no longer colour the terminal.
  pack.manifest.description = "Dusty\x1b[31m drums";
  pack.manifest.author = "Velko";
  pack.manifest.url = "https://a.invalid";
  // The first address repeats the single one above and must be listed once.
  pack.manifest.urls = std::vector<std::string>{"https://a.invalid", "https://b.invalid"};
  pack.manifest.tags = {"lofi", "keys"};
  pack.manifest.license = "Royalty free. See LICENSE.md for full terms.";
  pack.license_file = "/packs/Lofi/LICENSE.md";
  browser.entries = {{std::nullopt, pack}};
  const Drawn drawn = draw(browser);
  EXPECT_TRUE(drawn.has("Dusty[31m drums")) << "control characters are dropped";
  EXPECT_TRUE(drawn.has("Author: Velko"));
  EXPECT_TRUE(drawn.has("Site: https://a.invalid"));
  // Six spaces match the width of "Site: ", so further addresses line up under the first.
  EXPECT_TRUE(drawn.has("      https://b.invalid"));
  // The first and the last place found are the same only if the address occurs once. The check for
  // the "Site:" line has already shown that it occurs at all.
  EXPECT_EQ(ui_test::screen_text(drawn.buffer).find("https://a.invalid"), ui_test::screen_text(drawn.buffer).rfind("https://a.invalid"));
  EXPECT_TRUE(drawn.has("Tags: lofi, keys"));
  EXPECT_TRUE(drawn.has("License: Royalty free."));
  // The stock closing sentence of the licence is replaced by a line naming the file and the key,
  // indented by the nine columns of "License: ".
  EXPECT_TRUE(drawn.has("         See LICENSE.md or press [L] for full terms."));
}

TEST(PackBrowserOverlay, TheDownloadLook) {
  PackBrowserState browser;
  browser.entries = {{PackInfo{.id = "b", .version = "1", .name = "Second"}, std::nullopt}};
  // 5'242'880 bytes in 2 seconds is 2.5 MB/s. The same amount is left, which gives the 2 seconds
  // shown. The 120MB in the heading comes from the pack's stated size and not from the byte total.
  browser.download_progress = DownloadProgress{.current_pack = "Second",
                                               .pack_size_mb = 120u,
                                               .pack_index = 2,
                                               .pack_count = 3,
                                               .bytes_downloaded = 5'242'880,
                                               .total_bytes = 10'485'760,
                                               .elapsed_secs = 2.0,
                                               .percent = 50.0f};
  const Drawn drawn = draw(browser, 0);
  EXPECT_TRUE(drawn.has(" Downloading Packs "));
  EXPECT_TRUE(drawn.has("⠋ Downloading pack 2 of 3 (120MB)"));
  // The entry carries the name of the current pack, and the spinner takes the place of its tick
  // box.
  EXPECT_TRUE(drawn.has("▸ [⠋] Second"));
  EXPECT_TRUE(drawn.has("50%  2.5 MB/s  5.0 MB left  ~2s"));
  EXPECT_TRUE(drawn.has("[ESC] cancel"));
}

TEST(PackBrowserOverlay, StatisticsShowOnlyWhatIsKnown) {
  struct Case {
    DownloadProgress progress;
    std::string text;
  };
  // Speed is left out after only 0.4 seconds and when no bytes have arrived; an unknown total
  // drops the amount left and the time. Speed is rounded, so 3000 bytes show as 3 KB, but the
  // amount left is cut: 6000 bytes show as 5 KB. At 100 B/s those 6000 bytes take 60 seconds,
  // written "1m" without seconds, and 6100 take "1m 1s". Half a second still shows as 1s.
  const std::vector<Case> cases{
      {{.bytes_downloaded = 100, .total_bytes = 1000, .elapsed_secs = 0.4, .percent = 10.0f}, "10%"},
      {{.bytes_downloaded = 0, .total_bytes = 1000, .elapsed_secs = 3.0, .percent = 0.0f}, "0%"},
      {{.bytes_downloaded = 3000, .total_bytes = 0, .elapsed_secs = 1.0, .percent = 0.0f}, "0%  3 KB/s"},
      {{.bytes_downloaded = 100, .total_bytes = 6100, .elapsed_secs = 1.0, .percent = 1.6f}, "2%  100 B/s  5 KB left  ~1m"},
      {{.bytes_downloaded = 100, .total_bytes = 6200, .elapsed_secs = 1.0, .percent = 1.6f}, "2%  100 B/s  5 KB left  ~1m 1s"},
      {{.bytes_downloaded = 100, .total_bytes = 150, .elapsed_secs = 1.0, .percent = 66.0f}, "66%  100 B/s  50 B left  ~1s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui_test::line_text(packs::ui::statistics_line(c.progress)), c.text);
  }
}

TEST(PackBrowserOverlay, LicenceSummaries) {
  // The stock sentence is cut only from the end, with or without its full stop and also when
  // repeated. If nothing else would remain, the stored text is shown whole. Text after the
  // sentence keeps it in place, and without the sentence a final full stop is dropped.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Royalty free. See LICENSE.md for full terms.", "Royalty free."},
      {"See LICENSE.md for full terms.", "See LICENSE.md for full terms."},
      {"Free for any use", "Free for any use"},
      {"Free for any use.", "Free for any use"},
      {"Free. See LICENSE.md for full terms, or ask", "Free. See LICENSE.md for full terms, or ask"},
      {"Free. See LICENSE.md for full termsSee LICENSE.md for full terms", "Free."},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(packs::ui::license_summary(stored), shown) << stored;
}

}  // namespace
