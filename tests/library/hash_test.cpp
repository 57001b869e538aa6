/*
 * Checks the content hash, the whole-second modification time and the cache that joins a path to
 * its hash. Tests write small files in a temporary home, set their modification times explicitly
 * and compare results before and after an edit. In the cache tests the time is set after each
 * write, because writing moves it; that lets a test change content, size or nanoseconds one at a
 * time.
 */
#include "library/hash.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "library/sql_helpers.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using library::hash::compute_content_hash;
using library::hash::get_modified_time;
using library::hash::HashCache;
using library::hash::kHashedPrefixBytes;
using library_test::set_mtime;
using test_support::write_file;

// Records a failure without stopping the test and then returns "<error>", a text that no
// hexadecimal hash can equal. The streamed error() is evaluated only when the expectation fails,
// so it is not called on a success.
std::string hash_of(const stdfs::path& file) {
  auto hash = compute_content_hash(file);
  EXPECT_TRUE(hash.has_value()) << hash.error().full_message();
  return hash.value_or("<error>");
}

// Bytes that differ at every position, so a changed prefix always shows.
std::string pattern(std::size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  // With salt 0 the bytes start 7, 138 and repeat every 256 positions. A nonzero salt changes
  // every byte but not the length: 7 becomes 52 with salt 0x33.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) ^ salt);
  return bytes;
}

class LibraryHash : public ::testing::Test {
 protected:
  stdfs::path file(std::string_view name) const { return home_.path() / name; }
  test_support::TempHome home_;
};

TEST_F(LibraryHash, WorkedValuesPinTheHashedMessage) {
  write_file(file("abc"), "abc");
  write_file(file("empty"), "");

  // The text form is the 64-bit value as 16 lowercase hexadecimal digits, as the comparison with
  // the primitive below shows. An empty file is valid input and has a hash of its own.
  EXPECT_EQ(hash_of(file("abc")), "7645c5de83874959");
  EXPECT_EQ(hash_of(file("empty")), "76be999e3e25b2a0");

  // The same value from the primitive: LE64(N), the bytes, LE64(S).
  const std::vector<unsigned char> message = {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0, 0, 0, 0, 0};
  // The message is 8 + 3 + 8 = 19 bytes. Both numbers are 3 for this file, so this value alone
  // does not tell them apart.
  EXPECT_EQ(library::hash::siphash13(message), 0x7645c5de83874959ULL);
}

// Which edits of a file change its hash: only the first 64 KiB and the size count.
TEST_F(LibraryHash, HashCoversThePrefixAndTheSize) {
  struct Case {
    std::string_view name;
    std::size_t position;  // where one byte is flipped; npos appends one byte instead
    bool changes;
  };
  // The file must reach past the prefix, or there would be no byte whose change goes unnoticed:
  // 65536 + 40000 = 105536 bytes.
  const std::size_t big = kHashedPrefixBytes + 40000;
  // Index 65535 is the last byte that counts, and 65636 lies beyond it. The appended byte is
  // outside the prefix as well, so that case changes the hash through the size alone.
  const Case kCases[] = {
      {"byte flipped beyond the prefix", kHashedPrefixBytes + 100, false},
      {"last byte of the prefix flipped", kHashedPrefixBytes - 1, true},
      {"first byte flipped", 0, true},
      {"one byte appended", std::string::npos, true},
  };
  const std::string original = pattern(big);
  write_file(file("original.wav"), original);
  const std::string original_hash = hash_of(file("original.wav"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string edited = original;
    // npos has to be tested first, as it is no valid index into the text.
    if (c.position == std::string::npos) {
      edited.push_back('x');
    } else {
      // XOR with a nonzero value is certain to change the byte, whatever it was.
      edited[c.position] = static_cast<char>(edited[c.position] ^ 0x5a);
    }
    write_file(file("edited.wav"), edited);
    EXPECT_EQ(hash_of(file("edited.wav")) != original_hash, c.changes);
  }
}

TEST_F(LibraryHash, HashFailsWithTheOsError) {
  auto missing = compute_content_hash(file("missing.wav"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().has_os_errno(ENOENT));

  // On Linux a folder can be opened for reading and only the read fails, so an error after a
  // successful open must be reported too.
  stdfs::create_directory(file("folder"));
  auto folder = compute_content_hash(file("folder"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().has_os_errno(EISDIR)) << folder.error().full_message();
}

TEST_F(LibraryHash, ModifiedTimeIsWholeSecondsSinceTheEpoch) {
  struct Case {
    std::string_view name;
    std::time_t seconds;
    long nanoseconds;
    std::string_view expected;
  };
  // The fraction is cut off and not rounded: 999'999'999 nanoseconds still give 1577836800. Times
  // before 1970 are held at "0" and do not become negative or fail.
  const Case kCases[] = {
      {"whole second", 1577836800, 0, "1577836800"},
      {"fraction dropped", 1577836800, 999'999'999, "1577836800"},
      {"the epoch", 0, 0, "0"},
      {"before the epoch", -86400, 0, "0"},
  };
  write_file(file("k.wav"), "x");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    set_mtime(file("k.wav"), c.seconds, c.nanoseconds);
    EXPECT_EQ(get_modified_time(file("k.wav")), std::string(c.expected));
  }
}

TEST_F(LibraryHash, ModifiedTimeFollowsLinksAndReportsMissingFiles) {
  write_file(file("target.wav"), "x");
  set_mtime(file("target.wav"), 1600000000);
  stdfs::create_symlink(file("target.wav"), file("link.wav"));
  // The link was created just now and has a recent time of its own, so the old value can only come
  // from its target.
  EXPECT_EQ(get_modified_time(file("link.wav")), "1600000000");

  auto missing = get_modified_time(file("missing.wav"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().has_os_errno(ENOENT));
}

// A current entry is returned without reading the file: the content is
// swapped for other bytes of the same size and the old time is put back, so a
// read would show a different hash.
TEST_F(LibraryHash, CacheHitReadsNoBytes) {
  HashCache cache;
  write_file(file("k.wav"), pattern(1000));
  set_mtime(file("k.wav"), 1600000000, 250);
  const auto first = cache.get_or_compute(file("k.wav"));
  ASSERT_TRUE(first.has_value());

  write_file(file("k.wav"), pattern(1000, 0x33));
  // Restores seconds and nanoseconds exactly; the write above moved them, and either difference
  // would turn the hit into a miss.
  set_mtime(file("k.wav"), 1600000000, 250);

  EXPECT_EQ(cache.get_or_compute(file("k.wav")), *first);
  // Proves that the new bytes do hash differently, without which the hit above would show nothing.
  EXPECT_NE(hash_of(file("k.wav")), *first);
}

// A rewrite within the same second keeps the whole-second modification time,
// but must not keep the old hash.
TEST_F(LibraryHash, CacheNoticesChangesWithinTheSameSecond) {
  HashCache cache;
  write_file(file("k.wav"), pattern(1000));
  set_mtime(file("k.wav"), 1600000000, 100);
  const auto first = cache.get_or_compute(file("k.wav"));
  ASSERT_TRUE(first.has_value());

  write_file(file("k.wav"), pattern(1000, 0x33));
  // Only the nanoseconds differ, 100 against 200, so the cache has to compare finer than the text
  // from get_modified_time.
  set_mtime(file("k.wav"), 1600000000, 200);

  const auto second = cache.get_or_compute(file("k.wav"));
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_EQ(*second, hash_of(file("k.wav")));
  EXPECT_EQ(get_modified_time(file("k.wav")), "1600000000");
}

TEST_F(LibraryHash, CacheNoticesASizeChangeAtTheSameTime) {
  HashCache cache;
  write_file(file("k.wav"), pattern(1000));
  set_mtime(file("k.wav"), 1600000000);
  const auto first = cache.get_or_compute(file("k.wav"));

  write_file(file("k.wav"), pattern(1001));
  // With equal times, the length of 1001 against 1000 is the only sign of the change.
  set_mtime(file("k.wav"), 1600000000);

  EXPECT_NE(cache.get_or_compute(file("k.wav")), first);
}

TEST_F(LibraryHash, CacheKeysPathsByComponents) {
  HashCache cache;
  stdfs::create_directory(file("dir"));
  write_file(file("dir/k.wav"), "abc");

  const std::string spelled_plain = (home_.path() / "dir" / "k.wav").native();
  // Joined as plain text to keep the doubled slash and the dot. Comparing std::filesystem paths
  // ignores repeated slashes but still counts "." as a component, so the cache key has to drop it.
  const std::string spelled_doubled = home_.path().native() + "/dir//./k.wav";
  EXPECT_EQ(cache.get_or_compute(spelled_plain), "7645c5de83874959");
  EXPECT_EQ(cache.get_or_compute(spelled_doubled), "7645c5de83874959");
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(LibraryHash, CacheFailureLeavesNoEntry) {
  HashCache cache;
  stdfs::create_directory(file("folder.wav"));

  // The folder exists and has a modification time, so it fails later than the missing file does.
  // Neither failure may be remembered, or a later call could not succeed.
  EXPECT_FALSE(cache.get_or_compute(file("folder.wav")).has_value());
  EXPECT_FALSE(cache.get_or_compute(file("missing.wav")).has_value());
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
