/*
 * Runs the logging start-up against a fake collector and a temporary home, then checks which
 * records reach the export and which reach the log file. Every test goes through run_session,
 * which sets up the outputs, logs one record per level plus one noise record, and shuts the export
 * down before anything is asserted. VELKO_LOG, the analytics switch and the endpoint variable are
 * what differ between tests.
 */
#include "app/log_outputs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "analytics/fake_environment.hpp"
#include "support/fake_collector.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kKey = "vlk_0000000000000000000000000000000000000000007";
constexpr logging::Logger kProbe{"velko_sampler::probe"};

class LogOutputs : public ::testing::Test {
 protected:
  void SetUp() override { console_ = std::tmpfile(); }
  void TearDown() override { std::fclose(console_); }

  // The start-up steps under `variables` (the collector and key added),
  // then one record per level under the probe's target and an error of a
  // noise target, then the quit's shutdown of the export.
  void run_session(bool analytics_enabled, analytics_test::Variables variables) {
    variables.emplace("VELKO_ANALYTICS_BASE_URL", collector_.base_url());
    variables.emplace("VELKO_ANALYTICS_PROJECT_KEY", std::string(kKey));
    app::init::LogOutputs outputs = app::init::set_up_log_outputs(
        analytics_enabled, analytics_test::environment_of(std::move(variables)), log_path_, console_);
    // Runs before the probe's records, so its message comes first in the export when the level
    // admits it.
    app::init::report_log_export(outputs);
    kProbe.error("e");
    kProbe.warn("w");
    kProbe.info("i");
    kProbe.debug("d");
    logging::Logger("velko_sampler::net::http").error("noise");
    // The export has to be shut down before the collector is read, because records may still be
    // waiting to be sent.
    logging::otel::shutdown(outputs.export_provider);
  }

  // A missing file reads as empty text, so a check that something is absent proves little unless
  // another check finds text in the file.
  std::string log_text() const { return test_support::read_file(log_path_).value_or(""); }

  test_support::TempHome home_;
  test_support::FakeCollector collector_;
  stdfs::path log_path_ = home_.path() / "config" / "sampler.log";
  std::FILE* console_ = nullptr;
};

TEST_F(LogOutputs, WithoutTheVariableOnlyWarningsAndErrorsAreExportedAndNoFileIsMade) {
  run_session(true, {});
  // ElementsAre demands the exact list in order, so it also proves that the noise error was held
  // back despite its level.
  EXPECT_THAT(collector_.log_messages(), ElementsAre("e", "w"));
  EXPECT_FALSE(stdfs::exists(log_path_));
}

TEST_F(LogOutputs, TheVariableSetsBothOutputsButNoiseReachesNeither) {
  run_session(true, {{"VELKO_LOG", "debug"}});
  const std::string endpoint = collector_.base_url().substr(std::string("http://").size());
  EXPECT_THAT(collector_.log_messages(),
              ElementsAre("OTLP logging initialized, sending to " + endpoint, "e", "w", "i", "d"));
  const std::string text = log_text();
  EXPECT_THAT(text, HasSubstr("DEBUG velko_sampler::probe: d\n"));
  EXPECT_THAT(text, HasSubstr("OTLP logging initialized"));
  EXPECT_THAT(text, Not(HasSubstr("noise")));
  EXPECT_THAT(text, Not(HasSubstr(std::string(kKey))));
}

TEST_F(LogOutputs, WithAnalyticsDisabledNothingIsExportedAndTheFileStillFollowsTheVariable) {
  run_session(false, {{"VELKO_LOG", "info"}});
  // No request of any kind may arrive, not merely no log record.
  EXPECT_TRUE(collector_.server().requests().empty());
  const std::string text = log_text();
  EXPECT_THAT(text, HasSubstr("INFO velko_sampler::probe: i\n"));
  EXPECT_THAT(text, Not(HasSubstr("OTLP logging initialized")));
}

// Refusing the endpoint turns off the export alone; the file still gets the warning.
TEST_F(LogOutputs, ARefusedEndpointLeavesTheFileAndNoExport) {
  run_session(true, {{"VELKO_LOG", "warn"}, {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://collector.example.com/x"}});
  EXPECT_TRUE(collector_.server().requests().empty());
  EXPECT_THAT(log_text(), HasSubstr("WARN velko_sampler::probe: w\n"));
}

}  // namespace
