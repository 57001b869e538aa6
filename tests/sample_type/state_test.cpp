/*
 * Exercises the store that keeps a sample type and playback settings for each file path. Entries
 * are made by ensure_entry, the setters, a decode record or the restore calls, and are read back
 * through the getters, find, entries and saved_overrides. A type chosen by the user is marked
 * overridden: a decode leaves it alone and it goes into the saved types. A guessed or detected
 * type is unmarked, may be replaced by a decode and is not saved. Each test has its own manager,
 * so no state passes between them.
 */
#include "sample_type/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "sample_type/classifier.hpp"
#include "support/alloc_counter.hpp"

namespace {

using sample_type::SampleTypeEntry;
using sample_type::SampleTypeManager;
using types::SampleType;
using types::WhenLoopEnds;

// Builds a marker set with one slot filled and the others unset. The slot indexes the markers
// directly and must be in range. Frame 0 is a real marker, not the same as an unset slot.
trim::ChopMarkers one_marker(std::size_t slot, std::uint64_t frame) {
  trim::ChopMarkers chops;
  chops.markers[slot] = frame;
  return chops;
}

// A read must not create an entry: get answers from the path and leaves the store empty.
// ensure_entry then stores that same guess with overridden false, so it can't pass for the user's
// choice.
TEST(SampleTypeManager, GetWithoutAnEntryGuessesAndStoresNothing) {
  SampleTypeManager manager;
  EXPECT_EQ(manager.get("/s/Kick.wav"), SampleType::Kick);
  EXPECT_TRUE(manager.entries().empty());

  manager.ensure_entry("/s/Kick.wav");
  ASSERT_NE(manager.find("/s/Kick.wav"), nullptr);
  EXPECT_EQ(manager.find("/s/Kick.wav")->sample_type, SampleType::Kick);
  EXPECT_FALSE(manager.find("/s/Kick.wav")->overridden);
}

TEST(SampleTypeManager, SetTypeWithoutAnEntryMakesNoGuess) {
  SampleTypeManager manager;
  manager.set_type("/s/Kick.wav", SampleType::Snare);
  // The path alone would give Kick. Comparing the whole entry, not just its type, also shows that
  // set_type left the remaining fields at their defaults.
  SampleTypeEntry expected;
  expected.sample_type = SampleType::Snare;
  expected.overridden = true;
  EXPECT_EQ(*manager.find("/s/Kick.wav"), expected);
}

TEST(SampleTypeManager, PathsCompareByComponents) {
  SampleTypeManager manager;
  manager.set_loop_mode("/s/kick.wav", true);
  EXPECT_EQ(manager.get_loop_mode("/s//kick.wav"), true);
  // std::filesystem::path's own comparison tells this path and the next one from the stored path,
  // because there the . and the empty part after a trailing slash count as components. The manager
  // must therefore compare keys in its own way.
  EXPECT_EQ(manager.get_loop_mode("/s/./kick.wav"), true);
  EXPECT_EQ(manager.get_loop_mode("/s/kick.wav/"), true);
  // A .. is not folded away, as doing so by text alone can name another file when a folder is a
  // link. Letter case also keeps keys apart.
  EXPECT_EQ(manager.get_loop_mode("/s/../s/kick.wav"), std::nullopt);
  EXPECT_EQ(manager.get_loop_mode("/S/kick.wav"), std::nullopt);
  // The two misses above must not have left entries behind, or the size would be 3.
  EXPECT_EQ(manager.entries().size(), 1u);
}

TEST(SampleTypeManager, GettersOfFilesWithoutValues) {
  SampleTypeManager manager;
  // Without an entry this getter falls back to Stop, while the optional getters return nullopt, so
  // a caller can tell "not set" from a stored value.
  EXPECT_EQ(manager.get_when_loop_ends_or_default("/a.wav"), WhenLoopEnds::Stop);
  EXPECT_EQ(manager.get_chop_gate("/a.wav"), std::nullopt);
  EXPECT_EQ(manager.get_trim_points("/a.wav"), std::nullopt);
  EXPECT_EQ(manager.get_chop_markers("/a.wav"), std::nullopt);

  manager.set_when_loop_ends("/a.wav", WhenLoopEnds::KeepPlaying);
  manager.set_chop_gate("/a.wav", false);
  EXPECT_EQ(manager.get_when_loop_ends_or_default("/a.wav"), WhenLoopEnds::KeepPlaying);
  // Comparing an optional with false holds only if a value is stored and it is false; nullopt
  // would fail here. The entry exists by now, yet its loop mode is still unset.
  EXPECT_EQ(manager.get_chop_gate("/a.wav"), false);
  EXPECT_EQ(manager.get_loop_mode("/a.wav"), std::nullopt);
}

TEST(SampleTypeManager, AFullDecodeRespectsTheUsersChoices) {
  SampleTypeManager manager;
  manager.set_type("/user.wav", SampleType::Hihat);
  manager.ensure_entry("/guessed_kick.wav");
  manager.set_loop_mode("/off.wav", false);

  // The type and the loop mode are protected separately: the user's Hihat stays, but the loop mode
  // was never set on this file, so the detected true is stored.
  manager.record_full_decode("/user.wav", SampleType::Kick, true);
  // A guessed type gives way to the detected one. A detected false stores no loop mode, so the
  // getter later returns nullopt and not false.
  manager.record_full_decode("/guessed_kick.wav", SampleType::Snare, false);
  manager.record_full_decode("/new hat.wav", SampleType::OneShot, true);
  // The loop mode already holds an explicit false, which a detected true must not replace.
  manager.record_full_decode("/off.wav", SampleType::Kick, true);

  EXPECT_EQ(manager.get("/user.wav"), SampleType::Hihat);
  EXPECT_EQ(manager.get_loop_mode("/user.wav"), true);
  EXPECT_EQ(manager.get("/guessed_kick.wav"), SampleType::Snare);
  EXPECT_EQ(manager.get_loop_mode("/guessed_kick.wav"), std::nullopt);
  EXPECT_EQ(manager.get("/new hat.wav"), SampleType::OneShot);  // the detected type, not the guess
  EXPECT_FALSE(manager.find("/new hat.wav")->overridden);
  EXPECT_EQ(manager.get_loop_mode("/off.wav"), false);
}

TEST(SampleTypeManager, RestoringTheSixMapsInOrder) {
  SampleTypeManager manager;
  // Stored names must match exactly: KICK is taken, lower-case kick is not, and the skipped file
  // gets no entry at all.
  manager.restore_overrides({{"/a/Snare.wav", "KICK"}, {"/a/b.wav", "kick"}, {"/a/c.wav", "ONE_SHOT"}});
  manager.restore_loop_overrides({{"/a/Snare.wav", true}});
  manager.restore_trim_overrides({{"/a/t.wav", trim::TrimPoints{}}});
  // Later calls add to the entry the first one made. /a/Snare.wav ends with its restored type, its
  // loop mode and this marker together.
  manager.restore_chop_overrides({{"/a/Snare.wav", one_marker(3, 10)}});
  manager.restore_when_loop_ends_overrides({{"/a/c.wav", WhenLoopEnds::KeepPlaying}});
  manager.restore_chop_gate_overrides({{"/k/Kick.wav", true}});

  const SampleTypeEntry* snare = manager.find("/a/Snare.wav");
  ASSERT_NE(snare, nullptr);
  EXPECT_EQ(snare->sample_type, SampleType::Kick);
  EXPECT_TRUE(snare->overridden);
  EXPECT_EQ(snare->loop_mode, true);
  EXPECT_EQ(snare->chop_markers, one_marker(3, 10));

  EXPECT_EQ(manager.find("/a/b.wav"), nullptr);  // an unknown stored name is skipped
  EXPECT_EQ(manager.get_when_loop_ends_or_default("/a/c.wav"), WhenLoopEnds::KeepPlaying);

  const SampleTypeEntry* kick = manager.find("/k/Kick.wav");
  ASSERT_NE(kick, nullptr);
  // No type was restored for this file, only a chop gate. Its entry therefore takes Kick from the
  // path, and overridden stays false so that the guess is not saved later as a choice.
  SampleTypeEntry expected;
  expected.sample_type = SampleType::Kick;
  expected.chop_gate = true;
  EXPECT_EQ(*kick, expected);
}

TEST(SampleTypeManager, SavedMapsHoldOnlyWhatWasSet) {
  SampleTypeManager manager;
  // This guessed type and the detected one below must appear in none of the six maps.
  manager.ensure_entry("/guessed Kick.wav");
  manager.record_full_decode("/detected.wav", SampleType::Snare, false);
  manager.set_type("/user.wav", SampleType::Hihat);
  manager.set_loop_mode("/loop.wav", false);
  // Trim points that are set but hold no ends are still saved. The marker set on the next line,
  // with no marker in it, is not; a single marker at frame 0 is enough to save one.
  manager.entry_for_change("/trim.wav").trim_points = trim::TrimPoints{};
  manager.entry_for_change("/no markers.wav").chop_markers = trim::ChopMarkers{};
  manager.entry_for_change("/markers.wav").chop_markers = one_marker(0, 0);
  manager.set_when_loop_ends("/ends.wav", WhenLoopEnds::Stop);
  manager.set_chop_gate("/gate.wav", true);

  const sample_type::SavedOverrides saved = manager.saved_overrides();
  EXPECT_EQ(saved.sample_types, (sample_type::PerFileMap<std::string>{{"/user.wav", "HIHAT"}}));
  // An explicit false is saved like true, since it means something other than unset. The same file
  // is missing from the saved types because its type was only guessed.
  EXPECT_EQ(saved.loop_modes, (sample_type::PerFileMap<bool>{{"/loop.wav", false}}));
  EXPECT_EQ(saved.trim_points, (sample_type::PerFileMap<trim::TrimPoints>{{"/trim.wav", trim::TrimPoints{}}}));
  EXPECT_EQ(saved.chop_markers, (sample_type::PerFileMap<trim::ChopMarkers>{{"/markers.wav", one_marker(0, 0)}}));
  EXPECT_EQ(saved.when_loop_ends, (sample_type::PerFileMap<WhenLoopEnds>{{"/ends.wav", WhenLoopEnds::Stop}}));
  EXPECT_EQ(saved.chop_gates, (sample_type::PerFileMap<bool>{{"/gate.wav", true}}));
}

TEST(SampleTypeManager, SavedAndRestoredValuesComeBackTheSame) {
  SampleTypeManager manager;
  manager.set_type("/s/one.wav", SampleType::Snare);
  manager.set_loop_mode("/s/one.wav", true);
  manager.entry_for_change("/s/two.wav").trim_points = trim::TrimPoints{100, std::nullopt};
  manager.set_chop_gate("/s/two.wav", false);

  sample_type::SavedOverrides saved = manager.saved_overrides();
  SampleTypeManager restored;
  restored.restore_overrides(saved.sample_types);
  restored.restore_loop_overrides(saved.loop_modes);
  restored.restore_trim_overrides(saved.trim_points);
  restored.restore_chop_overrides(saved.chop_markers);
  restored.restore_when_loop_ends_overrides(saved.when_loop_ends);
  restored.restore_chop_gate_overrides(saved.chop_gates);
  // The stores can be equal because each entry here has at least one saved value. An entry with
  // nothing but a guess would be in no map and would not come back. /s/two.wav has no saved type,
  // so restoring guesses it again from the path.
  EXPECT_EQ(restored.entries(), manager.entries());
}

// An entry made by ensure_entry is kept small until it is used; whatever is
// asked of it answers as if the whole entry with the guessed type existed.
TEST(SampleTypeManager, AnEnsuredEntryAnswersLikeAWholeOne) {
  const std::vector<std::filesystem::path> paths = {"/k/Kick 1.wav", "/Snares/b.wav", "/x/plain.wav"};
  SampleTypeManager ensured;
  SampleTypeManager whole;
  for (const auto& p : paths) {
    ensured.ensure_entry(p);
    // entry_for_change hands out an entry to write to, so this manager holds whole entries from
    // the start and serves as the reference for the other one.
    whole.entry_for_change(p);
  }
  EXPECT_EQ(ensured.entries(), whole.entries());
  EXPECT_EQ(ensured.saved_overrides(), whole.saved_overrides());
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ensured.get(p), sample_type::guess_type_from_path(p));
    EXPECT_EQ(ensured.get_loop_mode(p), std::nullopt);
    EXPECT_EQ(ensured.get_trim_points(p), std::nullopt);
    EXPECT_FALSE(ensured.ensure_entry_and_is_user_typed(p));
    ASSERT_NE(ensured.find(p), nullptr);
    EXPECT_EQ(*ensured.find(p), *whole.find(p));
  }

  // The user's type survives the entry growing whole, and so does a detected one.
  ensured.set_type("/x/plain.wav", SampleType::Snare);
  // The doubled slash names the same file, so this must find the user's type and not make a second
  // entry.
  EXPECT_TRUE(ensured.ensure_entry_and_is_user_typed("/x//plain.wav"));
  ensured.record_full_decode("/k/Kick 1.wav", SampleType::Hihat, false);
  // The type is set before these two fields on purpose. When they need the whole entry, the
  // current type must be carried over; guessing again would turn /k/Kick 1.wav back from Hihat to
  // Kick.
  ensured.set_chop_gate("/x/plain.wav", true);
  ensured.set_loop_mode("/k/Kick 1.wav", false);
  EXPECT_EQ(ensured.get("/x/plain.wav"), SampleType::Snare);
  EXPECT_TRUE(ensured.find("/x/plain.wav")->overridden);
  EXPECT_EQ(ensured.get("/k/Kick 1.wav"), SampleType::Hihat);
  EXPECT_FALSE(ensured.ensure_entry_and_is_user_typed("/k/Kick 1.wav"));
}

TEST(SampleTypeManager, TheUsersTypeIsToldHoweverItWasSet) {
  SampleTypeManager manager;
  manager.restore_overrides({{"/r.wav", "SNARE"}});
  manager.set_type("/s.wav", SampleType::Kick);
  // The loop mode makes an entry first, so the following set_type has to mark an existing entry as
  // the user's. The two files before it cover a restored type and a type set with no entry
  // present.
  manager.set_loop_mode("/w.wav", true);
  manager.set_type("/w.wav", SampleType::Hihat);
  manager.record_full_decode("/d.wav", SampleType::Kick, true);
  for (const char* typed : {"/r.wav", "/s.wav", "/w.wav"}) {
    EXPECT_TRUE(manager.ensure_entry_and_is_user_typed(typed)) << typed;
  }
  EXPECT_FALSE(manager.ensure_entry_and_is_user_typed("/d.wav"));
  EXPECT_EQ(manager.get("/d.wav"), SampleType::Kick) << "a new entry of a decode has the detected type";
  // Asking about an unknown file makes its entry with a guessed type, so the answer is false.
  EXPECT_FALSE(manager.ensure_entry_and_is_user_typed("/new.wav"));
  EXPECT_NE(manager.find("/new.wav"), nullptr) << "the question made the entry";
  EXPECT_EQ(manager.saved_overrides().sample_types,
            (sample_type::PerFileMap<std::string>{{"/r.wav", "SNARE"}, {"/s.wav", "KICK"}, {"/w.wav", "HIHAT"}}));
}

TEST(SampleTypeManager, QuestionsAboutKnownFilesAllocateNothing) {
  SampleTypeManager manager;
  std::vector<std::filesystem::path> paths;
  // The names are too long for a string's inline buffer, so copying a path or building a key from
  // it would allocate and be counted.
  for (int i = 0; i < 100; ++i) paths.emplace_back("/a/long enough folder name/Kick " + std::to_string(i) + ".wav");
  // Inserting allocates, so all entries are made before the counter starts.
  for (const auto& p : paths) manager.ensure_entry(p);
  // One file gets a stored field, so the loop below asks both an entry that was changed and 99
  // that were only ensured.
  manager.set_loop_mode(paths[0], true);

  test_support::AllocationCounter counter;
  int kicks = 0;
  int user_typed = 0;
  for (const auto& p : paths) {
    user_typed += manager.ensure_entry_and_is_user_typed(p);
    kicks += manager.get(p) == SampleType::Kick;
    kicks += manager.get_loop_mode(p).value_or(false);
  }
  EXPECT_EQ(counter.disarm(), 0u);
  // All 100 files are guessed as Kick, and the loop mode of the first adds one more.
  EXPECT_EQ(kicks, 101);
  EXPECT_EQ(user_typed, 0);
}

}  // namespace
