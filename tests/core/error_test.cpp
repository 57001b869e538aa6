/*
 * Builds errors from plain text, errno values and std::error_code, wraps them in context, and
 * checks the texts and the errno that come out. An error is a chain with the newest context first
 * and the root cause last: message() gives the front, causes() the rest, full_message() joins all
 * with colons and report() lists the causes on indented lines. An OS code stays searchable through
 * has_os_errno() however much context is put before it.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <string>
#include <system_error>
#include <vector>

namespace {

TEST(CoreError, ContextWrapsOutermostFirst) {
  const core::Error inner("Invalid header");
  // Each context() goes in front of what is there, so the last call in the line supplies
  // message().
  const core::Error error = inner.context("Failed to parse state.json").context("Failed to load session");

  EXPECT_EQ(inner.chain().size(), 1u) << "context() on a const error must leave it as it was";
  EXPECT_EQ(error.message(), "Failed to load session");
  EXPECT_EQ(std::vector<std::string>(error.causes().begin(), error.causes().end()),
            (std::vector<std::string>{"Failed to parse state.json", "Invalid header"}));
  EXPECT_EQ(error.full_message(), "Failed to load session: Failed to parse state.json: Invalid header");
  EXPECT_EQ(error.report(),
            "Failed to load session\n"
            "\n"
            "Caused by:\n"
            "    Failed to parse state.json\n"
            "    Invalid header");
}

TEST(CoreError, ReportWithoutCausesIsTheMessageAlone) {
  const core::Error error("self-update is not available in this build");
  EXPECT_EQ(error.report(), "self-update is not available in this build");
  EXPECT_EQ(error.full_message(), error.message());
  EXPECT_TRUE(error.causes().empty());
  EXPECT_FALSE(error.os_error().has_value());
}

TEST(CoreError, OsCauseKeepsItsTextAndErrno) {
  const core::Error error =
      core::Error::from_errno("Failed to open /tmp/x", ENOENT).context("Failed to load settings");
  EXPECT_EQ(error.report(),
            "Failed to load settings\n\nCaused by:\n    Failed to open /tmp/x\n    "
            "No such file or directory (os error 2)");
  EXPECT_TRUE(error.has_os_errno(ENOENT)) << "the cause must survive added context";
  EXPECT_FALSE(error.has_os_errno(EACCES));

  // Without a message of its own, the OS text becomes the front of the chain. This code is in the
  // generic category, while the next test uses the system one, and errno has to match in both.
  const core::Error denied = core::Error::os(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(denied.message(), "Permission denied (os error 13)");
  EXPECT_TRUE(denied.has_os_errno(EACCES));
}

TEST(CoreError, ErrnoMatchesAcrossCategoriesButNotForeignCodes) {
  const core::Error system =
      core::Error::from_os("Failed to rename", std::error_code(EXDEV, std::system_category()));
  EXPECT_TRUE(system.has_os_errno(EXDEV));

  // A stream error whose value happens to be 1 is not EPERM.
  const std::error_code stream = std::make_error_code(std::io_errc::stream);
  // Checks the premise: only if the foreign value really equals EPERM does the next check show
  // that the category is compared as well as the number.
  ASSERT_EQ(stream.value(), EPERM);
  const core::Error foreign = core::Error::from_os("Failed to write", stream);
  EXPECT_FALSE(foreign.has_os_errno(EPERM));
  EXPECT_EQ(foreign.causes().back(), stream.message()) << "only OS errors carry \"(os error N)\"";
}

TEST(CoreError, FailMakesAnErrorResult) {
  // The return type is spelled out because the two branches return different types, each of which
  // converts to Result<int>.
  const auto parse = [](bool ok) -> core::Result<int> {
    if (!ok) return core::fail("missing field `version`");
    return 3;
  };
  EXPECT_EQ(parse(true).value(), 3);
  const core::Result<int> failed = parse(false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), core::Error("missing field `version`"));
  // Errors compare by content, so a different field name is enough to make them unequal.
  EXPECT_NE(failed.error(), core::Error("missing field `name`"));
}

}  // namespace
