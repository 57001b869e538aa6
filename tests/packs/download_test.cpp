// Fetching the index and downloading packs against a fake storage server on
// 127.0.0.1.

#include "packs/download/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "packs/detect.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_storage_server.hpp"
#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
using packs::PackInfo;
using packs::download::DownloadProgress;
using packs::download::DownloadResult;
using test_support::FakeRoute;
using test_support::FakeStorageServer;
using test_support::ZipEntry;

// The name is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
// wav_bytes sets the length of kick.wav, which tests raise when they need a body that spans
// several pieces.
std::string pack_zip(const std::string& name, std::size_t wav_bytes = 100) {
  return test_support::make_zip(std::vector<ZipEntry>{
      {.name = "manifest.json", .data = R"({"name":")" + name + R"("})"},
      {.name = "kick.wav", .data = std::string(wav_bytes, 'k')},
  });
}

// Each test gets its own home folder and server, and options that point the downloader at that
// server. The limits are a second or two, so a test with a stalled response ends soon.
class PackDownload : public ::testing::Test {
 protected:
  PackDownload() {
    options_.base_url = server_.base_url();
    options_.index_timeout = std::chrono::seconds(2);
    options_.head_timeout = std::chrono::seconds(2);
    options_.low_speed = {.bytes = 1024, .time = std::chrono::seconds(1)};
  }
  // A destructor body runs before the members are destroyed, so responses still held by
  // stall_after are let go before server_ is torn down.
  ~PackDownload() override { server_.release_stalls(); }

  // Everything one call sent over its two channels, progress in order of arrival.
  struct Run {
    std::vector<DownloadProgress> progress;
    DownloadResult result;
  };

  // Nothing is received until the download call has returned, so both channels must hold all
  // messages without a reader, and every message must have been sent by then. That is why try_recv
  // is enough here and no waiting is needed.
  Run run(const std::vector<PackInfo>& packs) {
    auto [progress_tx, progress_rx] = core::channel<DownloadProgress>();
    auto [result_tx, result_rx] = core::channel<DownloadResult>();
    std::vector<std::optional<std::uint32_t>> sizes;
    // sizes runs parallel to packs: one element per pack in the same order, with nullopt where the
    // index gave no size.
    for (const PackInfo& pack : packs) sizes.push_back(packs::size_in_mib(pack.size));
    packs::download::download_selected_packs(progress_tx, result_tx, packs, sizes, options_);
    Run out;
    while (auto message = progress_rx.try_recv()) out.progress.push_back(*message);
    auto result = result_rx.try_recv();
    // ASSERT macros cannot be used in a function that returns a value, so a missing result is
    // recorded as a failure and the caller goes on with an empty one.
    EXPECT_TRUE(result.has_value());
    if (result) out.result = *result;
    EXPECT_FALSE(result_rx.try_recv().has_value()) << "one result only";
    return out;
  }

  stdfs::path packs_folder() const { return *packs::packs_dir(); }

  // Looks for the two traces a run can leave directly in the packs folder: the downloaded archive
  // and the staging folder. A packs folder that was never made counts as having none.
  bool leaves_no_temporary_files() const {
    if (!stdfs::exists(packs_folder())) return true;
    for (const auto& entry : stdfs::directory_iterator(packs_folder())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".zip.tmp") || name == ".incoming") return false;
    }
    return true;
  }

  // Declared first, so it is destroyed last: the temporary home outlives the server and the
  // options.
  test_support::TempHome home_;
  FakeStorageServer server_;
  packs::download::DownloadOptions options_;
};

// No route is set for b, so the server answers 404, and the run must carry on to c. The failure is
// keyed by the id, b, while its text uses the display name, Bee Pack. Installed folders follow the
// name as well, A and not a.
TEST_F(PackDownload, AMissingPackOfThreeFailsAloneAndTheOthersInstall) {
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("A")});
  server_.set("/factory-packs/c-v1.zip", FakeRoute{.body = pack_zip("C")});
  const Run done = run({{"a", "1", "A"}, {"b", "1", "Bee Pack"}, {"c", "1", "C"}});
  EXPECT_EQ(done.result.succeeded, (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(done.result.failed.size(), 1u);
  EXPECT_EQ(done.result.failed[0], (std::pair<std::string, std::string>{"b", "Failed to download pack Bee Pack: HTTP 404 Not Found"}));
  EXPECT_TRUE(stdfs::exists(packs_folder() / "A" / "kick.wav"));
  EXPECT_TRUE(stdfs::exists(packs_folder() / "C" / "manifest.json"));
  EXPECT_FALSE(stdfs::exists(packs_folder() / "Bee Pack"));
  EXPECT_TRUE(leaves_no_temporary_files());
}

// The size from the index and the size of the response are separate figures. 5 << 20 bytes in the
// index give pack_size_mb 5, while total_bytes is the length of the body actually served.
TEST_F(PackDownload, ProgressComesOncePerWrittenPieceWithTheRunsFigures) {
  const std::string body = pack_zip("Big", 30000);
  server_.set("/factory-packs/big-v3.zip", FakeRoute{.body = body});
  const Run done = run({{"big", "3", "Big", std::uint64_t{5} << 20}});
  ASSERT_EQ(done.result.succeeded, std::vector<std::string>{"big"});
  ASSERT_FALSE(done.progress.empty());
  std::uint64_t previous = 0;
  for (const DownloadProgress& p : done.progress) {
    EXPECT_EQ(p.current_pack, "Big");
    EXPECT_EQ(p.pack_size_mb, 5u);
    // Counted from one, so a single pack reads as 1 of 1.
    EXPECT_EQ(p.pack_index, 1u);
    EXPECT_EQ(p.pack_count, 1u);
    EXPECT_EQ(p.total_bytes, body.size());
    // Strictly greater, so a repeated figure or an empty piece fails. The next check caps one step
    // at 8192 bytes, which keeps progress from arriving as one jump at the end.
    EXPECT_GT(p.bytes_downloaded, previous);
    EXPECT_LE(p.bytes_downloaded - previous, 8192u);
    EXPECT_GE(p.elapsed_secs, 0.0);
    previous = p.bytes_downloaded;
  }
  EXPECT_EQ(done.progress.back().bytes_downloaded, body.size());
  EXPECT_FLOAT_EQ(done.progress.back().percent, 100.0f);
}

// With the length unknown there is nothing to divide by, so zero stands for unknown in both
// fields. The download must still succeed and still report its pieces.
TEST_F(PackDownload, WithoutAContentLengthTotalAndPercentStayZero) {
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("A", 20000), .no_length = true});
  const Run done = run({{"a", "1", "A"}});
  EXPECT_EQ(done.result.succeeded, std::vector<std::string>{"a"});
  ASSERT_FALSE(done.progress.empty());
  for (const DownloadProgress& p : done.progress) {
    EXPECT_EQ(p.total_bytes, 0u);
    EXPECT_EQ(p.percent, 0.0f);
  }
}

// One connection ends early and the other stays open without sending more, and both must give the
// same text. The second pack is still tried after the first fails, and the failures keep the order
// of the request.
TEST_F(PackDownload, ACutOrStalledArchiveInstallsNothing) {
  const std::string body = pack_zip("A", 50000);
  server_.set("/factory-packs/cut-v1.zip", FakeRoute{.body = body, .cut_after = 20000});
  server_.set("/factory-packs/stall-v1.zip", FakeRoute{.body = body, .stall_after = 9000});
  const Run done = run({{"cut", "1", "Cut"}, {"stall", "1", "Stall"}});
  EXPECT_TRUE(done.result.succeeded.empty());
  ASSERT_EQ(done.result.failed.size(), 2u);
  EXPECT_EQ(done.result.failed[0].second, "Failed to read from response");
  EXPECT_EQ(done.result.failed[1].second, "Failed to read from response");
  EXPECT_FALSE(stdfs::exists(packs_folder() / "Cut"));
  EXPECT_FALSE(stdfs::exists(packs_folder() / "Stall"));
  EXPECT_TRUE(leaves_no_temporary_files());
}

// An empty body is a complete response, so the download step passes and the zero-byte file is
// refused only when it is opened as an archive. Progress is sent per written piece, and here there
// is none.
TEST_F(PackDownload, AnEmptyBodySendsNoProgressAndFailsAtExtraction) {
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = ""});
  const Run done = run({{"a", "1", "A"}});
  EXPECT_TRUE(done.progress.empty());
  ASSERT_EQ(done.result.failed.size(), 1u);
  EXPECT_EQ(done.result.failed[0].second, "Failed to read ZIP archive");
  EXPECT_TRUE(leaves_no_temporary_files());
}

// The id fails in one case and the name in the other: "..." has nothing left once its dots are
// stripped. The check has to come first, because the id becomes part of both the address and the
// temporary file name.
TEST_F(PackDownload, UnusableIdsFailBeforeAnyRequest) {
  const Run done = run({{"../x", "1", "X"}, {"dots", "1", "..."}});
  ASSERT_EQ(done.result.failed.size(), 2u);
  EXPECT_EQ(done.result.failed[0].second, "Pack ../x has invalid name that cannot be sanitized");
  EXPECT_EQ(done.result.failed[1].second, "Pack dots has invalid name that cannot be sanitized");
  EXPECT_TRUE(server_.requested().empty());
  // Where the temporary file would land if ../x were joined to the packs folder unchecked.
  EXPECT_FALSE(stdfs::exists(packs_folder().parent_path() / "x.zip.tmp"));
}

// The temporary name follows from the id, so something may already sit there. Opening it through
// the link would overwrite target.txt; the pack has to fail instead.
TEST_F(PackDownload, ATemporaryFileThatIsALinkIsNotWrittenThrough) {
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("A")});
  stdfs::create_directories(packs_folder());
  test_support::write_file(home_.path() / "target.txt", "untouched");
  stdfs::create_symlink(home_.path() / "target.txt", packs_folder() / "a.zip.tmp");
  const Run done = run({{"a", "1", "A"}});
  ASSERT_EQ(done.result.failed.size(), 1u);
  // Only the start is compared, because the rest of the text depends on the system error.
  EXPECT_TRUE(done.result.failed[0].second.starts_with("Failed to create temp file: ")) << done.result.failed[0].second;
  EXPECT_EQ(test_support::read_file(home_.path() / "target.txt"), "untouched");
}

// The fake clock is not advanced during the run, so the elapsed time is exactly zero. A reading
// from the real clock would almost surely be slightly above it.
TEST_F(PackDownload, ElapsedTimeComesFromTheClockSeam) {
  auto clock = std::make_shared<test_support::FakeClock>();
  options_.clock = clock;
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("A")});
  const Run done = run({{"a", "1", "A"}});
  ASSERT_FALSE(done.progress.empty());
  EXPECT_EQ(done.progress.front().elapsed_secs, 0.0);
}

// A bad status is reported with its code and reason. Once the status is good, any trouble with the
// body gives the parse text, whether it is malformed, cut off or over the size limit.
TEST_F(PackDownload, IndexFailuresGiveTheirTexts) {
  struct Case {
    std::string what;
    // Empty means that no route is set, which makes the server answer 404.
    std::optional<FakeRoute> route;
    std::string message;
  };
  // The cut case promises 5002 bytes and delivers 100. The too large case is one byte over
  // kMaxIndexBytes. The bad pack has no version, which is enough to reject the index.
  const std::vector<Case> cases{
      {"404", std::nullopt, "Failed to fetch packs index: HTTP 404 Not Found"},
      {"500 with html", FakeRoute{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"},
       "Failed to fetch packs index: HTTP 500 Internal Server Error"},
      {"garbage", FakeRoute{.body = "\x01\x02 not json"}, "Failed to parse packs index JSON"},
      {"a bad pack", FakeRoute{.body = R"({"packs":[{"id":"a","name":"A"}]})"}, "Failed to parse packs index JSON"},
      {"cut", FakeRoute{.body = std::string(5000, ' ') + "{}", .cut_after = 100}, "Failed to parse packs index JSON"},
      {"too large", FakeRoute{.body = std::string(packs::kMaxIndexBytes + 1, ' ')}, "Failed to parse packs index JSON"},
  };
  for (const Case& c : cases) {
    if (c.route) {
      server_.set("/factory-packs/packs.json", *c.route);
    } else {
      server_.remove("/factory-packs/packs.json");
    }
    // A new channel per case, so a message left over from one case cannot be taken for the answer
    // to the next.
    auto [tx, rx] = core::channel<packs::download::IndexMessage>();
    packs::download::fetch_packs_index(tx, options_);
    auto message = rx.try_recv();
    ASSERT_TRUE(message.has_value()) << c.what;
    // The message is a variant, and its string alternative carries a failure. Checking first keeps
    // std::get from throwing.
    ASSERT_TRUE(std::holds_alternative<std::string>(*message)) << c.what;
    EXPECT_EQ(std::get<std::string>(*message), c.message) << c.what;
  }
}

// The body would be a valid, empty index, so only the time limit can make this fail. The limit is
// shortened to half a second to keep the test quick.
TEST_F(PackDownload, AHangingIndexEndsAtItsTimeLimit) {
  options_.index_timeout = std::chrono::milliseconds(500);
  server_.set("/factory-packs/packs.json", FakeRoute{.body = "{\"packs\":[]}", .stall_after = 0});
  auto index = packs::download::fetch_index(options_);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().message(), "Failed to parse packs index JSON");
}

// Without a Content-Length the end of the body has to be found in another way, and the parse
// succeeds only if nothing is lost. The absent sort_order stays nullopt.
TEST_F(PackDownload, TheIndexArrivesWhole) {
  server_.set("/factory-packs/packs.json",
              FakeRoute{.body = R"({"packs":[{"id":"a","version":"1","name":"A","size":10}]})", .no_length = true});
  auto index = packs::download::fetch_index(options_);
  ASSERT_TRUE(index.has_value()) << index.error().full_message();
  EXPECT_EQ(index->packs, (std::vector<PackInfo>{{"a", "1", "A", 10u, std::nullopt}}));
}

// A plain file sits where the parent folder should be, so the packs folder cannot be created. This
// stops the run before any pack, so there is one entry keyed "infrastructure" instead of one per
// pack.
TEST_F(PackDownload, APacksFolderThatCannotBeMadeFailsTheRun) {
  test_support::write_file(packs_folder().parent_path(), "a file where the folder goes");
  const Run done = run({{"a", "1", "A"}});
  EXPECT_TRUE(done.result.succeeded.empty());
  EXPECT_EQ(done.result.failed,
            (std::vector<std::pair<std::string, std::string>>{{"infrastructure", "Failed to ensure packs directory"}}));
}

}  // namespace
