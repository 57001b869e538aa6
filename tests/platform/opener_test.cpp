/*
 * Checks which URLs and folders may reach the system opener, and that they arrive there as a
 * single unchanged argument. The URL rules are tested directly through check_url; the opening
 * tests give SystemOpener a script in place of the real opener. That script reports its arguments
 * through a FIFO, so a test first calls the opener and then reads the report, which also waits for
 * the script to run. The last test covers the errors returned when nothing is opened.
 */
#include "platform/opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PlatformOpener, ChecksUrlsBeforeOpening) {
  struct Case {
    const char* name;
    std::string_view url;
    const char* refusal;  // nullptr: accepted; else a fragment of the error
  };
  // Matching a fragment of the message proves which rule refused the URL, not just that one did.
  constexpr const char* kControl = "space or a control character";
  constexpr const char* kScheme = "only http and https";
  constexpr const char* kHost = "no host";
  const Case cases[] = {
      {"https", "https://example.com", nullptr},
      {"http with path, query and fragment", "http://example.com/a/b?q=1&r=2#top", nullptr},
      {"scheme in capitals", "HTTPS://Example.com/", nullptr},
      {"user and port", "https://user:pw@example.com:8443/x", nullptr},
      {"IPv6 host", "http://[::1]:8080/", nullptr},
      {"query right after the host", "https://example.com?x=1", nullptr},
      {"shell characters are harmless here", "https://example.com/?a=$(id)&b=`id`;c|d", nullptr},
      {"non-ASCII path",
       "https://example.com/k\xc3\xbc"
       "che",
       nullptr},
      {"empty", "", kScheme},
      {"ftp", "ftp://example.com/file", kScheme},
      {"file", "file:///etc/passwd", kScheme},
      {"javascript", "javascript:alert(1)", kScheme},
      {"no scheme", "example.com/path", kScheme},
      {"scheme look-alike", "https-evil://example.com", kScheme},
      {"option-like", "-https://example.com", kScheme},
      {"no slashes", "https:example.com", kHost},
      {"nothing after the slashes", "https://", kHost},
      {"path without host", "https:///etc/passwd", kHost},
      {"port without host", "https://:443/", kHost},
      {"user without host", "https://user@/", kHost},
      {"empty IPv6 host", "https://[]/", kHost},
      {"unclosed IPv6 host", "https://[::1/", kHost},
      {"space", "https://example.com/a b", kControl},
      {"leading space", " https://example.com", kControl},
      {"line feed", "https://example.com/\n--new-window", kControl},
      {"tab", "https://example.com/\t", kControl},
      {"NUL", std::string_view("https://example.com/\0x", 22), kControl},
      {"escape", "https://example.com/\x1b[2J", kControl},
      {"DEL", "https://example.com/\x7f", kControl},
      {"C1 control (NEL)", "https://example.com/\xc2\x85", kControl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = platform::check_url(c.url);
    if (c.refusal == nullptr) {
      // The streamed error() is evaluated only when the expectation fails, which is when there is
      // an error to read.
      EXPECT_TRUE(checked.has_value()) << checked.error().full_message();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_NE(checked.error().message().find(c.refusal), std::string::npos)
        << checked.error().message();
  }
}

// A stand-in for the system opener: a script that writes each argument it got
// on a line of its own, then "END", into a FIFO that the test reads. Reading
// the FIFO waits exactly until the opener has run.
class FakeOpener {
 public:
  // Both paths are built from temp_, which works because temp_ is declared, and so constructed,
  // before them.
  FakeOpener() : fifo_(temp_.path() / "arguments"), program_(temp_.path() / "fake-opener") {
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    test_support::write_file(
        program_,
        "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo END; } > '" +
            fifo_.string() + "'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(program_, fs::perms::owner_all);
    // A blocking open for reading would wait here for a writer that does not exist yet. Having the
    // read end open before the opener starts also means that the script's own open for writing
    // does not block.
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~FakeOpener() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  const fs::path& program() const { return program_; }
  const fs::path& folder() const { return temp_.path(); }

  // The argument lines the opener wrote, or nothing when it did not write them
  // within 10 s.
  std::optional<std::string> arguments() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The script's output may arrive in several pieces, so text grows until the end mark is seen.
    // The time left is worked out anew on each round, which keeps the 10 s a limit for the whole
    // wait.
    while (!text.ends_with("END\n")) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd waiter{.fd = fd_, .events = POLLIN, .revents = 0};
      // Both a poll that ran out of time and one that was interrupted go back to the deadline
      // check.
      if (::poll(&waiter, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // A negative count, such as when no data is ready, is not an error here: the loop tries
      // again until the deadline.
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 && (waiter.revents & POLLHUP) != 0) {
        return std::nullopt;  // the opener closed the FIFO without finishing
      }
    }
    // Removes the 4 characters of "END\n". The line feed after the last argument stays, so one
    // argument x is returned as "[x]\n".
    text.resize(text.size() - 4);
    return text;
  }

 private:
  test_support::TempHome temp_;
  fs::path fifo_;
  fs::path program_;
  int fd_ = -1;
};

TEST(PlatformOpener, OpensAUrlAsTheOpenersOnlyArgument) {
  FakeOpener fake;
  platform::SystemOpener opener(fake.program());
  const std::string url = "https://example.com/?a=$(id)&b=`id`;c|d*";

  auto opened = opener.open_url(url);
  ASSERT_TRUE(opened.has_value()) << opened.error().report();
  // Comparing the whole report also rules out extra arguments, and a missing report (nullopt) does
  // not compare equal. A shell in between would have acted on the $(id), the semicolon and the
  // pipe sign.
  EXPECT_EQ(fake.arguments(), "[" + url + "]\n");
}

TEST(PlatformOpener, OpensAFolderByItsAbsolutePath) {
  FakeOpener fake;
  platform::SystemOpener opener(fake.program());
  // A relative name that looks like an option must reach the opener as a path.
  const fs::path folder = fake.folder() / "-n My Folder";
  fs::create_directory(folder);
  // The working folder belongs to the whole process, so it is put back right after the call,
  // before an assertion can leave the test early.
  const fs::path previous = fs::current_path();
  fs::current_path(fake.folder());
  auto opened = opener.open_folder("-n My Folder");
  fs::current_path(previous);

  ASSERT_TRUE(opened.has_value()) << opened.error().report();
  EXPECT_EQ(fake.arguments(), "[" + folder.string() + "]\n");
}

TEST(PlatformOpener, ReportsWhyNothingWasOpened) {
  test_support::TempHome temp;
  const fs::path missing_program = temp.path() / "no-such-opener";
  test_support::write_file(temp.path() / "file.txt", "not a folder");
  // The opener program does not exist, so a refusal that does not mention a failed start was made
  // before the start was tried.
  platform::SystemOpener opener(missing_program);

  auto refused = opener.open_url("ftp://example.com");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("Refusing to open a URL"))
      << refused.error().report();

  auto not_started = opener.open_url("https://example.com");
  ASSERT_FALSE(not_started.has_value());
  EXPECT_EQ(not_started.error().message(), "Failed to open URL");
  // The URL passes the checks this time, so the error comes from the start and must keep the
  // system's cause.
  EXPECT_TRUE(not_started.error().has_os_errno(ENOENT)) << not_started.error().report();

  // An existing file and a missing path get the same message: what counts is being an existing
  // folder.
  for (const fs::path& not_a_folder : {temp.path() / "file.txt", temp.path() / "missing"}) {
    SCOPED_TRACE(not_a_folder.string());
    auto refused_folder = opener.open_folder(not_a_folder);
    ASSERT_FALSE(refused_folder.has_value());
    EXPECT_EQ(refused_folder.error().full_message(),
              "Failed to open folder \"" + not_a_folder.string() + "\": Not an existing folder");
  }
}

}  // namespace
